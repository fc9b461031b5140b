// Bodies of the trigger-clock and frame-offset messages: 8-byte fields read
// against the body's length, which they must fill exactly.
#include "ros-link/topic_messages.h"

#include <array>
#include <bit>

#include "tcpros.h"

namespace ros_link {
namespace {

// Reads N consecutive 8-byte fields from the start of head. `length` is the body length the
// message declares and `head` holds the bytes actually present, so a field is refused when either
// one runs out. For N = 2 and length 16, both fields are read and left ends at 0. With length 24,
// 8 bytes stay left over, which gives kBodyTooLong.
template <size_t N>
q2::Result<std::array<uint64_t, N>, std::string_view> read_u64_fields(std::span<const uint8_t> head, size_t length) {
  std::array<uint64_t, N> fields{};
  size_t left = length;
  for (size_t i = 0; i < N; ++i) {
    // Both bounds are needed because they can differ: with length 16 but only 8 bytes in head, the
    // second field fails.
    if (left < 8 || head.size() < 8 * (i + 1)) return q2::Err(kReadBeyondEnd);
    fields[i] = tcpros::get_u64(head.data() + 8 * i);
    left -= 8;
  }
  if (left != 0) return q2::Err(kBodyTooLong);
  return fields;
}

}  // namespace

std::string frame_offset_topic(std::string_view ros_name) { return "/" + std::string(ros_name) + "/frame_offset"; }

q2::Result<TriggerClockModel, std::string_view> decode_trigger_clock_model(std::span<const uint8_t> head,
                                                                           size_t length) {
  // The two fields carry the bit patterns of the two doubles and are reinterpreted without any
  // numeric conversion.
  Q2_TRY(auto f, read_u64_fields<2>(head, length));
  return TriggerClockModel{std::bit_cast<double>(f[0]), std::bit_cast<double>(f[1])};
}

q2::Result<uint64_t, std::string_view> decode_frame_offset(std::span<const uint8_t> head, size_t length) {
  Q2_TRY(auto f, read_u64_fields<1>(head, length));
  return f[0];
}

}  // namespace ros_link
