#pragma once

// The secret of a pairing and its public challenge: the service hands the
// token only to the one who can show the verifier behind the challenge.
#include <cstddef>
#include <string>

namespace ezu::host {

// RFC 4648 base64url, without padding.
std::string base64url(const unsigned char* data, std::size_t size);

// 32 random bytes, in base64url.
std::string make_verifier();

// base64url(SHA-256(verifier)).
std::string challenge_for(const std::string& verifier);

}  // namespace ezu::host
