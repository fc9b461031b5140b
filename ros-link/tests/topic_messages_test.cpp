/*
 * Checks the decoders of two fixed-size topic bodies, each given the received bytes and the body's
 * announced length, and checks the name of the frame offset topic. An announced length short of
 * the exact size fails with kReadBeyondEnd, and a longer one fails with kBodyTooLong.
 */
#include "ros-link/topic_messages.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace ros_link {
namespace {

// Packs each word low byte first.
std::vector<uint8_t> le64(std::initializer_list<uint64_t> words) {
  std::vector<uint8_t> out;
  for (uint64_t w : words)
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}
// Returns the raw bit pattern, so NaN and the infinities reach the decoder unchanged.
uint64_t bits(double d) { return std::bit_cast<uint64_t>(d); }

TEST(FrameOffsetBody, DecodesExactlyEightBytes) {
  const std::vector<uint8_t> body = {0x2A, 0, 0, 0, 0, 0, 0, 0};
  // 0x2A in the lowest byte decodes as 42.
  EXPECT_EQ(*decode_frame_offset(body, 8), 42u);
  EXPECT_EQ(*decode_frame_offset(le64({~0ull}), 8), ~0ull);

  struct Case {
    size_t length;
    std::string_view error;
  };
  for (auto c : {Case{4, kReadBeyondEnd}, Case{0, kReadBeyondEnd}, Case{12, kBodyTooLong}, Case{16, kBodyTooLong}}) {
    auto head = le64({1, 2});
    // The buffer holds at most the 16 bytes made above, whatever length is announced.
    head.resize(std::min<size_t>(c.length, 16));
    auto r = decode_frame_offset(head, c.length);
    ASSERT_FALSE(r) << c.length;
    EXPECT_EQ(r.error(), c.error) << c.length;
  }
}

TEST(TriggerClockModelBody, DecodesGainThenOffset) {
  // The first eight bytes give the gain and the next eight the offset.
  auto m = decode_trigger_clock_model(le64({bits(1e-6), bits(3.5)}), 16);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (TriggerClockModel{1e-6, 3.5}));

  // Values pass unchanged, NaN and infinities included.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  auto odd = decode_trigger_clock_model(le64({bits(nan), bits(-inf)}), 16);
  ASSERT_TRUE(odd);
  EXPECT_TRUE(std::isnan(odd->gain));
  EXPECT_EQ(odd->offset, -inf);

  struct Case {
    size_t length;
    std::string_view error;
  };
  for (auto c : {Case{8, kReadBeyondEnd}, Case{15, kReadBeyondEnd}, Case{17, kBodyTooLong}, Case{24, kBodyTooLong}}) {
    auto head = le64({1, 2, 3});
    head.resize(std::min<size_t>(c.length, 16));
    auto r = decode_trigger_clock_model(head, c.length);
    ASSERT_FALSE(r) << c.length;
    EXPECT_EQ(r.error(), c.error) << c.length;
  }
}

TEST(TopicNames, FrameOffsetTopicIsAbsolute) { EXPECT_EQ(frame_offset_topic("cam_1"), "/cam_1/frame_offset"); }

}  // namespace
}  // namespace ros_link
