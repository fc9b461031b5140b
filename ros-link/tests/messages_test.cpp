/*
 * Tests the debug text of each tracker command, the byte layout and size of the mono8 image body,
 * and the wire reader's refusal of a string longer than its body.
 */
#include "ros-link/messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tcpros.h"

namespace ros_link {
namespace {

TEST(TrackerCommandDebug, NamesVariantAndPayload) {
  // Floats always print with a decimal point. 29.97f prints as 29.97 rather than its widened
  // double digits. The largest u64 prints in full, and NaN and negative infinity print as NaN and
  // -inf.
  const std::pair<TrackerCommand, const char*> cases[] = {
      {cmd::GetImage{}, "GetImage"},
      {cmd::TakeBackground{}, "TakeBackground"},
      {cmd::SetCollectingBackground{false}, "SetCollectingBackground(false)"},
      {cmd::SetExpectedTriggerFramerate{100.0f}, "SetExpectedTriggerFramerate(100.0)"},
      {cmd::SetExpectedTriggerFramerate{29.97f}, "SetExpectedTriggerFramerate(29.97)"},
      {cmd::SetGainDb{6.0}, "SetGainDb(6.0)"},
      {cmd::SetGainDb{-0.5}, "SetGainDb(-0.5)"},
      {cmd::SetExposureUsec{-5000}, "SetExposureUsec(-5000)"},
      {cmd::SetExternalTrigger{true}, "SetExternalTrigger(true)"},
      {cmd::SetTriggerClockModel{{2.5, 3.0}}, "SetTriggerClockModel(TriggerClockModel { gain: 2.5, offset: 3.0 })"},
      {cmd::SetFrameOffset{18446744073709551615ull}, "SetFrameOffset(18446744073709551615)"},
      {cmd::Quit{}, "Quit"},
      {cmd::SetGainDb{std::numeric_limits<double>::quiet_NaN()}, "SetGainDb(NaN)"},
      {cmd::SetGainDb{-std::numeric_limits<double>::infinity()}, "SetGainDb(-inf)"},
  };
  for (const auto& [c, text] : cases) EXPECT_EQ(debug(c), text);
}

// Builds a w x h mono8 image whose pixels count up from 0, so their order is visible in the body.
RosImage mono(uint32_t w, uint32_t h) {
  RosImage m;
  m.width = w;
  m.height = h;
  m.step = w;
  m.encoding = "mono8";
  m.data.resize(size_t{w} * h);
  for (size_t i = 0; i < m.data.size(); ++i) m.data[i] = static_cast<uint8_t>(i);
  return m;
}

TEST(WriteImageMsg, Mono8BodyLayout) {
  auto m = mono(3, 2);
  std::vector<uint8_t> out = {0xAA};  // appends after what is there
  write_image_msg(m, out);
  // The fixed part, field by field in wire order, is followed by the data length 6 and the six
  // pixels.
  const std::vector<uint8_t> expected = {
      0xAA, 0, 0, 0, 0,                 // seq
      0,    0, 0, 0, 0,   0,   0,   0,  // stamp
      0,    0, 0, 0,                    // frame_id ""
      2,    0, 0, 0,                    // height
      3,    0, 0, 0,                    // width
      5,    0, 0, 0, 'm', 'o', 'n', 'o', '8',
      0,              // is_bigendian
      3,    0, 0, 0,  // step
      6,    0, 0, 0, 0,   1,   2,   3,   4,   5,
  };
  EXPECT_EQ(out, expected);
  // image_msg_size gives the same count without writing anything: 42 fixed bytes plus one per
  // pixel.
  EXPECT_EQ(image_msg_size(m), 42u + 6u);
}

TEST(WriteImageMsg, SizesOfEmptyAndVgaImages) {
  std::vector<uint8_t> out;
  write_image_msg(mono(640, 0), out);
  EXPECT_EQ(out.size(), 42u);
  out.clear();
  write_image_msg(mono(640, 480), out);
  EXPECT_EQ(out.size(), 307'242u);
  // The data length is 640 x 480 = 307,200, and the body is that plus 42.
  EXPECT_EQ(tcpros::get_u32(out.data() + 38), 307'200u);
}

TEST(WireReader, RefusesStringsLongerThanTheBody) {
  const uint8_t body[] = {5, 0, 0, 0, 'a', 'b'};
  tcpros::Reader r(body);
  std::string s;
  EXPECT_FALSE(r.string(&s));
  // The prefix 5 exceeds the 2 bytes after it, and even the 4-byte prefix is left unread.
  EXPECT_EQ(r.left(), 6u);  // nothing consumed
}

}  // namespace
}  // namespace ros_link
