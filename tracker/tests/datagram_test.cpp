/*
 * Checks the bytes write_detection_datagram produces: a 58-byte header with a length-prefixed name
 * area, a zero u64, the time as a double, the low 32 bits of the frame number and the point count,
 * then one 58-byte record per point. The golden test spells the bytes out in hex, and the others
 * read fields at fixed offsets with at<T>.
 */
#include "tracker/datagram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "datagram_bytes.h"

namespace tracker {
namespace {

// Lower-case hex, high nibble first, for the n bytes starting at offset from.
std::string hex(const std::vector<uint8_t>& b, size_t from, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = from; i < from + n; ++i) {
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

using testing::at;

// Only position, area and orientation vary. The golden bytes show that the peak position and
// peak_diff never reach the record, while peak pixel 99 does.
DetectedPoint point(double x, double y, double area, std::optional<PointOrientation> o) {
  return DetectedPoint{x, y, area, o, 7, 8, 12.5f, 200.25f, 40, 99};
}

TEST(DetectionDatagram, TwoPointsGolden) {
  std::vector<DetectedPoint> pts{point(1.5, 2.0, 3.0, PointOrientation{0.5, 2.0}), point(10.0, 20.0, 4.0, {})};
  std::vector<uint8_t> out;
  ASSERT_TRUE(write_detection_datagram(out, "cam_1", 1.0, 0x1'0000'0007ULL, pts, std::nullopt).ok());
  ASSERT_EQ(out.size(), 58u + 2 * 58u);
  std::string name_field =
      "05"
      "63616d5f31" +
      std::string(24 * 2, '0');
  // Length byte 5, then the five name bytes, then 24 zero bytes that fill the 29-byte name area.
  EXPECT_EQ(hex(out, 0, 30), name_field);
  EXPECT_EQ(hex(out, 30, 28),
            "0000000000000000"  // u64 0
            "000000000000f03f"  // time 1.0
            "07000000"          // low 32 bits of the frame number
            "02000000"          // two points
            "00000000");
  EXPECT_EQ(hex(out, 58, 58),
            "000000000000f83f"    // x 1.5
            "0000000000000040"    // y 2.0
            "0000000000000840"    // area 3.0
            "000000000000e03f"    // slope 0.5
            "0000000000000040"    // eccentricity 2.0
            "01"                  // has orientation
            "63"                  // peak pixel 99
            "0000000000002940"    // bg_mean 12.5
            "0000000000086940");  // bg_mean_sq 200.25
  EXPECT_EQ(hex(out, 116, 58),
            "0000000000002440"
            "0000000000003440"
            "0000000000001040"
            "000000000000f87f"  // the quiet NaN, both fields
            "000000000000f87f"
            "00"
            "63"
            "0000000000002940"
            "0000000000086940");
}

TEST(DetectionDatagram, NoPointsIsHeaderOnly) {
  // The 0xAA fill shows the writer replaces the buffer: exactly 58 bytes remain, and bytes 1 to 45
  // are zero.
  std::vector<uint8_t> out(500, 0xAA);
  ASSERT_TRUE(write_detection_datagram(out, "", 0.0, 3, {}, 1).ok());
  ASSERT_EQ(out.size(), 58u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(at<uint32_t>(out, 50), 0u);
  for (size_t i = 1; i < 46; ++i) EXPECT_EQ(out[i], 0) << i;
}

TEST(DetectionDatagram, BinningScale) {
  struct Row {
    std::optional<uint8_t> bins;
    double s;
  };
  // No binning or a binning of 1 keeps the coordinates. A binning of 2 doubles x and y and
  // quadruples the area, so 6.0 becomes 24.0.
  for (Row r : {Row{std::nullopt, 1.0}, Row{1, 1.0}, Row{2, 2.0}}) {
    std::vector<DetectedPoint> pts{point(3.25, 4.5, 6.0, {})};
    std::vector<uint8_t> out;
    ASSERT_TRUE(write_detection_datagram(out, "c", 0.0, 0, pts, r.bins).ok());
    EXPECT_EQ(at<double>(out, 58), 3.25 * r.s);
    EXPECT_EQ(at<double>(out, 66), 4.5 * r.s);
    EXPECT_EQ(at<double>(out, 74), 6.0 * r.s * r.s);
  }
}

TEST(DetectionDatagram, NameLengthLimit) {
  std::vector<uint8_t> out;
  std::string n29(29, 'a');
  ASSERT_TRUE(write_detection_datagram(out, n29, 0.0, 0, {}, std::nullopt).ok());
  EXPECT_EQ(out[0], 29);
  // Index 29 is the last name byte and index 30 starts the u64, so 29 characters fill the field
  // exactly.
  EXPECT_EQ(out[29], 'a');
  EXPECT_EQ(out[30], 0);

  out.clear();
  auto r = write_detection_datagram(out, std::string(30, 'a'), 0.0, 0, {}, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().kind().is(ImageTrackerErrorKind::Tag::InputTooLong));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace tracker
