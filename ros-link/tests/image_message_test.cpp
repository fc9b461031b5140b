/*
 * Tests that a padded mono8 image view becomes a ROS image message with the padding dropped, and
 * checks the body sizes that message writes.
 */
#include "ros-link/image_message.h"

#include <gtest/gtest.h>

#include <vector>

#include "tcpros.h"

namespace ros_link {
namespace {

TEST(MonoToRosImage, CopiesRowsBackToBackWithoutThePadding) {
  // 3 x 2 pixels in rows of 5 bytes; the padding must never show.
  const std::vector<uint8_t> pixels = {1, 2, 3, 0xEE, 0xEE, 4, 5, 6, 0xEE, 0xEE};
  // The arguments are the data, its size, the row stride of 5, then width 3 and height 2.
  fastimage::ImageView<uint8_t> view(pixels.data(), pixels.size(), 5, 3, 2);
  RosImage m = mono_to_ros_image(view);
  EXPECT_EQ(m.data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // Once the padding is dropped, step equals the width.
  EXPECT_EQ((std::tuple{m.width, m.height, m.step, m.encoding, m.is_bigendian}),
            (std::tuple{3u, 2u, 3u, std::string("mono8"), uint8_t{0}}));
  // Seq, stamp and frame_id are left zero or empty.
  EXPECT_EQ((std::tuple{m.seq, m.stamp_sec, m.stamp_nsec, m.frame_id}), (std::tuple{0u, 0u, 0u, std::string()}));
}

TEST(MonoToRosImage, BodySizes) {
  struct Case {
    int32_t width, height;
    size_t body;
  };
  // An empty image gives the 42-byte fixed part, and each pixel adds one byte: 640 x 480 adds
  // 307,200.
  for (auto c : {Case{640, 0, 42}, Case{640, 480, 307'242}, Case{1, 1, 43}}) {
    std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height, 9);
    fastimage::ImageView<uint8_t> view(pixels.data(), pixels.size(), c.width, c.width, c.height);
    std::vector<uint8_t> body;
    write_image_msg(mono_to_ros_image(view), body);
    ASSERT_EQ(body.size(), c.body) << c.width << "x" << c.height;
    // The step sits at offset 34 and the data length at 38: 16 header bytes, height and width, 4 +
    // 5 for "mono8", then the is_bigendian byte.
    EXPECT_EQ(tcpros::get_u32(body.data() + 38), c.body - 42);                     // data length
    EXPECT_EQ(tcpros::get_u32(body.data() + 34), static_cast<uint32_t>(c.width));  // step
  }
}

}  // namespace
}  // namespace ros_link
