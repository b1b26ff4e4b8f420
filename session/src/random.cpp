#include "random.hpp"

#include <cstdint>
#include <random>

namespace ezu::host {
namespace {

// One source per thread: std::random_device is not safe to share between
// threads, and sessions on different strands may run on different threads.
// Named explicitly: by default the standard library may use the processor's
// instruction instead of the kernel's generator (on Windows, rand_s is the
// system's generator).
std::random_device& source() {
#if defined(_WIN32)
  thread_local std::random_device device("rand_s");
#else
  thread_local std::random_device device("/dev/urandom");
#endif
  return device;
}

}  // namespace

std::vector<unsigned char> random_bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  std::uniform_int_distribution<unsigned> byte(0, 255);
  for (auto& b : bytes) b = static_cast<unsigned char>(byte(source()));
  return bytes;
}

std::string random_uuid() {
  auto bytes = random_bytes(16);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0fU) | 0x40U);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3fU) | 0x80U);  // RFC 4122 variant
  static constexpr char digits[] = "0123456789abcdef";
  std::string uuid;
  uuid.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) uuid += '-';
    uuid += digits[bytes[i] >> 4U];
    uuid += digits[bytes[i] & 0x0fU];
  }
  return uuid;
}

double random_fraction() {
  std::uniform_real_distribution<double> fraction(0.0, 1.0);
  return fraction(source());
}

}  // namespace ezu::host
