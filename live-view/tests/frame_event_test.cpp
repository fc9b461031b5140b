/*
 * Checks the exact event text FrameEventText builds, and the float-to-u16 conversion of found
 * points.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "live-view/frame_event.h"
#include "live-view/timestamp_text.h"

namespace {

using namespace live_view;

// The smallest "JPEG": start and end markers; Base64 with "/" and padding.
constexpr std::array<uint8_t, 4> kPicture = {0xFF, 0xD8, 0xFF, 0xD9};

// Dereferences the parse result, so the text must be valid.
Timestamp ts(const char* text) { return *parse_rfc3339(text); }

// build reads only the frame number from camera_frame.
FirehoseFrame event_frame(uint64_t fno) {
  FirehoseFrame f;
  f.camera_frame.host_frame_number = fno;
  return f;
}

TEST(FrameEvent, Golden) {
  auto f = event_frame(42);
  // Points truncate to 12,0 and 640,479; the third value of each point is not written.
  f.found_points = {{12.9f, 0.2f, 1.5f}, {640.0f, 479.99f, std::nullopt}};
  f.valid_display = CircleOverlay{320, 240, 100};
  f.name = "cam\"1";
  // 123456000 ns prints six fraction digits, and the quote in the name is escaped in the JSON.
  FrameEventText text(kPicture, f, ts("2021-03-04T05:06:07.123456Z"));
  EXPECT_EQ(text.for_stream(7),
            "event: http-video-streaming\n"
            "data: {\"firehose_frame_data_url\":\"data:image/jpeg;base64,/9j/2Q==\","
            "\"found_points\":[[12,0],[640,479]],"
            "\"valid_display\":{\"Circle\":{\"center_x\":320,\"center_y\":240,\"radius\":100}},"
            "\"fno\":42,\"ts\":\"2021-03-04T05:06:07.123456Z\",\"ck\":7,\"name\":\"cam\\\"1\"}\n\n");
}

TEST(FrameEvent, NoPointsNoRegionNoName) {
  FrameEventText text(kPicture, event_frame(0), ts("2021-03-04T05:06:07Z"));
  // The largest u64 id prints in full; absent points, region and name give [], null and null, and
  // whole seconds print no fraction.
  EXPECT_EQ(text.for_stream(18446744073709551615u),
            "event: http-video-streaming\n"
            "data: {\"firehose_frame_data_url\":\"data:image/jpeg;base64,/9j/2Q==\",\"found_points\":[],"
            "\"valid_display\":null,\"fno\":0,\"ts\":\"2021-03-04T05:06:07Z\",\"ck\":18446744073709551615,"
            "\"name\":null}\n\n");
}

TEST(FrameEvent, EverythingRegionAndOneTextPerStream) {
  auto f = event_frame(3);
  f.valid_display = EverythingOverlay{};
  FrameEventText text(kPicture, f, ts("2021-03-04T05:06:07Z"));
  auto a = text.for_stream(1);
  auto b = text.for_stream(22);
  EXPECT_NE(a.find("\"valid_display\":\"Everything\",\"fno\":3,"), std::string::npos);
  EXPECT_NE(a.find("\"ck\":1,\"name\""), std::string::npos);
  EXPECT_NE(b.find("\"ck\":22,\"name\""), std::string::npos);
  // Both texts share head and tail, so they differ only in the id digits, 1 against 22, which is
  // one char.
  EXPECT_EQ(a.size() + 1, b.size());
}

TEST(FrameEvent, PointsSaturateToU16) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float v;
    uint16_t want;
  } cases[] = {{12.9f, 12},   {0.2f, 0},    {-0.7f, 0}, {-5.0f, 0},         {65535.0f, 65535},
               {1e6f, 65535}, {inf, 65535}, {-inf, 0},  {std::nanf(""), 0}, {65534.99f, 65534}};
  // Cases trace truncation, clamping at 0 and 65535, both infinities and NaN.
  for (const auto& c : cases) EXPECT_EQ(saturating_u16(c.v), c.want) << c.v;
}

}  // namespace
