/*
 * Serializes plain ROS fields: writers append to a byte vector, and Reader reads them back from a
 * span. Numbers are little-endian whatever the host, so put_u32(0x01020304) appends 04 03 02 01.
 * Each Reader read checks the remaining length first and moves its position only when the whole
 * field fits, so a failed read leaves the Reader where it was.
 */
#pragma once
// ROS serialization of plain fields: little-endian numbers, strings as a
// u32 byte count followed by the bytes.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ros_link::tcpros {

inline void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  out.insert(out.end(), b, b + 4);
}
inline void put_i32(std::vector<uint8_t>& out, int32_t v) { put_u32(out, static_cast<uint32_t>(v)); }
// The float's bit pattern is written unchanged as a u32.
inline void put_f32(std::vector<uint8_t>& out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  put_u32(out, bits);
}
inline void put_bytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
  put_u32(out, static_cast<uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}
// No terminator is written. For example, "ab" becomes 02 00 00 00 'a' 'b'.
inline void put_string(std::vector<uint8_t>& out, std::string_view s) {
  put_bytes(out, {reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}
inline uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
// The low word comes first, matching the little-endian order.
inline uint64_t get_u64(const uint8_t* p) { return get_u32(p) | static_cast<uint64_t>(get_u32(p + 4)) << 32; }

// Reads fields off a body; every read checks what is left.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> body) : body_(body) {}

  bool u32(uint32_t* v) {
    if (left() < 4) return false;
    *v = get_u32(body_.data() + pos_);
    pos_ += 4;
    return true;
  }
  bool u8(uint8_t* v) {
    if (left() < 1) return false;
    *v = body_[pos_++];
    return true;
  }
  bool f64(double* v) {
    if (left() < 8) return false;
    uint64_t bits = get_u64(body_.data() + pos_);
    std::memcpy(v, &bits, 8);
    pos_ += 8;
    return true;
  }
  bool i32(int32_t* v) {
    uint32_t u;
    if (!u32(&u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
  }
  // When the body is too short for the announced count, the Reader steps back over the count so
  // the failed read consumes nothing.
  bool string(std::string* s) {
    uint32_t n;
    if (!u32(&n)) return false;
    if (left() < n) {
      pos_ -= 4;
      return false;
    }
    s->assign(reinterpret_cast<const char*>(body_.data() + pos_), n);
    pos_ += n;
    return true;
  }
  // pos_ never passes the body's size, because every read checks left() before advancing.
  size_t left() const { return body_.size() - pos_; }

 private:
  std::span<const uint8_t> body_;
  size_t pos_ = 0;
};

}  // namespace ros_link::tcpros
