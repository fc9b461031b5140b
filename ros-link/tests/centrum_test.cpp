/*
 * Tests the centrum services' fixed data: the service specs, the exact request bodies, answer
 * decoding that must consume every byte, and narrowing a wall-clock time to the float that log
 * messages carry.
 */
#include "ros-link/centrum.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ros_link::centrum {
namespace {

// Builds bytes from int literals, so characters and numbers can be mixed in one list.
std::vector<uint8_t> bytes(std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); }

TEST(CentrumServices, NamesTypesAndMd5sums) {
  const ServiceSpec all[] = {kGetVersion, kRegisterNewCamera, kGetAndClearCommands,
                             kSetImage,   kLogMessage,        kGetListenAddress};
  for (const auto& s : all) {
    // Every listed service shares the same name and type prefixes, and every md5sum is 32
    // characters long.
    EXPECT_TRUE(s.name.starts_with("/volant_centrum/")) << s.name;
    EXPECT_TRUE(s.type.starts_with("ros_volant/Centrum")) << s.type;
    EXPECT_EQ(s.md5sum.size(), 32u);
  }
  EXPECT_EQ(kSetImage.md5sum, "6aaa9c13a8bfe9ee858a749b7b7bafc7");
  EXPECT_EQ(kGetAndClearCommands.type, "ros_volant/CentrumGetAndClearCommands");
}

TEST(CentrumRequests, ExactBodies) {
  EXPECT_TRUE(empty_request().empty());
  // Each string is a 4-byte length followed by its bytes, and four zero bytes end this body.
  EXPECT_EQ(register_new_camera_request("c1", "{}", "/n", "h"),
            bytes({2, 0, 0, 0, 'c', '1', 2, 0, 0, 0, '{', '}', 2, 0, 0, 0, '/', 'n', 1, 0, 0, 0, 'h', 0, 0, 0, 0}));
  float t = 1.5f;
  uint8_t tb[4];
  // The expected float bytes are copied from memory, so the test matches whatever byte order the
  // float has there.
  std::memcpy(tb, &t, 4);
  EXPECT_EQ(log_message_request("c1", 1.5f, "hi"),
            bytes({2, 0, 0, 0, 'c', '1', tb[0], tb[1], tb[2], tb[3], 2, 0, 0, 0, 'h', 'i'}));
  EXPECT_EQ(get_and_clear_commands_request("cam"), bytes({3, 0, 0, 0, 'c', 'a', 'm'}));

  RosImage img;
  img.width = 2;
  img.height = 1;
  img.step = 2;
  img.encoding = "mono8";
  img.data = {7, 9};
  auto req = set_image_request("c1", img);
  ASSERT_EQ(req.size(), 54u + 2u + 2u);  // 54 + n + w*h
  EXPECT_EQ(std::vector<uint8_t>(req.begin(), req.begin() + 14), bytes({2, 0, 0, 0, 'c', '1', 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(req.end() - 2, req.end()), bytes({7, 9}));
}

TEST(CentrumAnswers, MustBeFilledExactly) {
  EXPECT_EQ(*decode_string_answer(bytes({2, 0, 0, 0, 'o', 'k'})), "ok");
  // A length of 3 with only 2 bytes after it is too short, while a length of 1 leaves one byte
  // over and is also refused.
  EXPECT_EQ(decode_string_answer(bytes({3, 0, 0, 0, 'o', 'k'})).error(), "answer too short");
  EXPECT_EQ(decode_string_answer(bytes({})).error(), "answer too short");
  EXPECT_EQ(decode_string_answer(bytes({1, 0, 0, 0, 'o', 'k'})).error(), "answer has 1 bytes left over");
  // The port is read as a signed 32-bit value, so four 0xff bytes give -1.
  EXPECT_EQ(*decode_port_answer(bytes({0xff, 0xff, 0xff, 0xff})), -1);
  EXPECT_EQ(decode_port_answer(bytes({0, 0, 0})).error(), "answer too short");
  EXPECT_EQ(decode_port_answer(bytes({0, 0, 0, 0, 0})).error(), "answer has 1 bytes left over");
  // An empty answer must have no bytes at all.
  EXPECT_TRUE(decode_empty_answer(bytes({})).ok());
  EXPECT_EQ(decode_empty_answer(bytes({0, 0, 0, 0})).error(), "answer has 4 bytes left over");
}

TEST(LogMessageTime, NarrowsSecondsAndNanosecondsToFloat) {
  using namespace std::chrono;
  auto t = system_clock::time_point(seconds(1'797'263'744) + nanoseconds(999'999'999));
  // A float keeps 24 significant bits, so near 1.8e9 neighbouring values are 128 apart and the
  // 999999999 ns disappear.
  EXPECT_EQ(log_message_time(t), 1797263744.0f);  // whole multiples of 128 s at this magnitude
  // Small times keep their fraction exactly, so 1500 ms gives 1.5.
  EXPECT_EQ(log_message_time(system_clock::time_point(milliseconds(1500))), 1.5f);
  EXPECT_EQ(static_cast<int64_t>(log_message_time(system_clock::time_point(seconds(1'797'263'800)))) % 128, 0);
}

}  // namespace
}  // namespace ros_link::centrum
