/*
 * Checks the frame queue's byte bound. By default it is an eighth of the machine's memory, kept
 * between 64 MiB and 2 GiB. frame_queue_bytes_from either parses a given byte count or, given
 * none, uses that default, and gives the live queue a quarter of it.
 */
#include "app/frames/frame_queue_bound.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;
constexpr uint64_t GiB = uint64_t{1} << 30;

TEST(FrameQueueBound, DefaultIsAnEighthOfTheMemoryUpTo2GiB) {
  EXPECT_EQ(app::default_frame_queue_bytes(24 * GiB), 2 * GiB);
  EXPECT_EQ(app::default_frame_queue_bytes(16 * GiB), 2 * GiB);
  EXPECT_EQ(app::default_frame_queue_bytes(8 * GiB), 1 * GiB);
  EXPECT_EQ(app::default_frame_queue_bytes(2 * GiB), 256 * MiB);
  // 256 MiB / 8 is 32 MiB, which is below the floor, so the floor of 64 MiB is used.
  EXPECT_EQ(app::default_frame_queue_bytes(256 * MiB), 64 * MiB);  // at least a few large frames
  EXPECT_EQ(app::default_frame_queue_bytes(0), 64 * MiB);          // memory unknown
}

TEST(FrameQueueBound, TheLiveQueueGetsAQuarter) {
  auto b = app::frame_queue_bytes_from("268435456");
  ASSERT_TRUE(b.ok()) << b.error().display();
  EXPECT_EQ(b->frame_queue, 256 * MiB);
  EXPECT_EQ(b->live_queue, 64 * MiB);
  auto machine = app::frame_queue_bytes_from(std::nullopt);
  ASSERT_TRUE(machine.ok());
  EXPECT_GE(machine->frame_queue, 64 * MiB);
  EXPECT_LE(machine->frame_queue, 2 * GiB);
}

TEST(FrameQueueBound, AValueThatIsNoWholeNumberOfBytesIsRefused) {
  // The last value is 2^64, one past what a uint64_t can hold.
  for (const char* bad : {"", "0", "-1", "1e9", "256MiB", " 100", "18446744073709551616"}) {
    SCOPED_TRACE(bad);
    auto b = app::frame_queue_bytes_from(bad);
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error().display(),
              std::string("QUILLET2_FRAME_QUEUE_BYTES must be a whole number of bytes above 0, not \"") + bad + "\"");
  }
}

}  // namespace
