#pragma once
// Reading fields back out of datagram bytes in tests.
#include <cstdint>
#include <cstring>
#include <vector>

namespace tracker::testing {

// The value of type T at byte offset `off` (native = little-endian order).
template <class T>
T at(const std::vector<uint8_t>& b, size_t off) {
  T v;
  std::memcpy(&v, b.data() + off, sizeof v);
  return v;
}

}  // namespace tracker::testing
