#pragma once

// Randomness for the host, from the kernel's generator (/dev/urandom):
// message ids and pairing secrets must not be guessable, unlike a
// time-seeded PRNG.
#include <string>
#include <vector>

namespace ezu::host {

std::vector<unsigned char> random_bytes(std::size_t count);

// A version 4 UUID in the lower-case hyphenated form, a fresh one per call.
std::string random_uuid();

// A number in [0, 1), for jitter.
double random_fraction();

}  // namespace ezu::host
