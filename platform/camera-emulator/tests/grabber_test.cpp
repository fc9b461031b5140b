/*
 * Tests the stream grabber end to end against emulated cameras. It checks result order and block
 * ids, the wait object's descriptor, frame spacing, the buffer lifecycle and cancelling. It also
 * checks injected failures, stalls and unplugs, single-frame and triggered acquisition,
 * timestamps, a poll-based readiness thread and spot positions in a region. Most tests configure a
 * small camera, open it through the fixture, then cycle buffers by retrieving a result and
 * queueing its handle again.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "camera-emulator/exception.h"
#include "camera-emulator/scene.h"
#include "emu_fixture.h"

namespace camemu::testing {
namespace {

// True only when every pixel matches ramp_value for its position and block id, so a frame from
// another block or with shifted rows fails.
bool is_ramp(const GrabResult& r) {
  const uint8_t* p = static_cast<const uint8_t*>(r.buffer);
  for (int32_t y = 0; y < r.size_y; ++y)
    for (int32_t x = 0; x < r.size_x; ++x)
      if (p[size_t(y) * r.size_x + x] != ramp_value(x, y, r.block_id)) return false;
  return true;
}

TEST_F(EmuTest, RampFramesArriveInQueueOrderWithConsecutiveBlockIds) {
  use_devices("scene=ramp,fps=0,width=64,height=48");
  Device& d = open_first();
  Grab g = start_grab(d, 3);
  // Three buffers are queued in order and each is requeued right after its result, so block b
  // lands in buffer (b - 1) % 3: blocks 1, 4 and 7 use the first.
  for (uint64_t block = 1; block <= 30; ++block) {
    GrabResult r = next_result(*g.grabber);
    ASSERT_EQ(r.status, GrabStatus::Grabbed);
    EXPECT_EQ(r.block_id, block);
    EXPECT_EQ(r.handle, g.handles[(block - 1) % 3]);
    EXPECT_EQ(r.buffer, g.buffers[(block - 1) % 3].data());
    EXPECT_EQ(r.payload_size, 64u * 48u);
    EXPECT_EQ(r.size_x, 64);
    EXPECT_EQ(r.size_y, 48);
    // The stamp must be an absolute clock value in nanoseconds rather than a count from zero.
    EXPECT_GT(r.time_stamp, 1600000000ull * 1000000000ull);
    EXPECT_TRUE(is_ramp(r)) << block;
    g.grabber->queue_buffer(r.handle);
  }
  EXPECT_EQ(d.stats().buffers_registered, 3u);
  d.close();  // waits for a frame in flight
  const DeviceStats s = d.stats();
  // Every started block was delivered, so no block id was skipped; closing also deregisters all
  // buffers.
  EXPECT_EQ(s.frames_grabbed, s.last_block_id);
  EXPECT_EQ(s.buffers_registered, 0u);
}

TEST_F(EmuTest, DescriptorIsReadableExactlyWhileResultsArePending) {
  use_devices("scene=ramp,fps=0,width=32,height=16");
  Device& d = open_first();
  Grab g = start_grab(d, 3);
  const int fd = g.grabber->get_wait_object().get_fd();
  // With three buffers and no re-queueing, three results come and no more.
  while (d.stats().results_pending < 3) ASSERT_TRUE(g.grabber->get_wait_object().wait(10000));
  EXPECT_TRUE(readable(fd));
  GrabResult r;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(readable(fd));
    ASSERT_TRUE(g.grabber->retrieve_result(r));
  }
  // Once the last pending result is taken, the descriptor stops being readable and a zero wait
  // fails.
  EXPECT_FALSE(readable(fd));
  EXPECT_FALSE(g.grabber->get_wait_object().wait(0));
  EXPECT_FALSE(g.grabber->retrieve_result(r));
  // Queueing one buffer again yields one more frame and makes the descriptor readable again.
  g.grabber->queue_buffer(r.handle);
  EXPECT_TRUE(g.grabber->get_wait_object().wait(10000));
  EXPECT_TRUE(readable(fd));
}

TEST_F(EmuTest, FrameRateSpacesTheFrames) {
  use_devices("scene=ramp,fps=50,width=32,height=16");
  Device& d = open_first();
  Grab g = start_grab(d, 4);
  GrabResult first = next_result(*g.grabber);
  g.grabber->queue_buffer(first.handle);
  GrabResult last;
  for (int i = 0; i < 5; ++i) {
    last = next_result(*g.grabber);
    g.grabber->queue_buffer(last.handle);
  }
  // Frames are due every 20 ms and stamped once done: five periods, less at
  // most one period by which the first frame may have been late.
  EXPECT_GE(last.time_stamp - first.time_stamp, 4 * 20000000ull - 1000000ull);
}

TEST_F(EmuTest, BufferRulesFollowTheGrabLifecycle) {
  use_devices("fps=0,width=32,height=16");
  Device& d = open_first();
  StreamGrabber& s = *d.stream_grabber(0);
  std::vector<uint8_t> buf(512), big(1 << 20);
  // Each call that fails here for the wrong state leaves no entry in the call log checked at the
  // end.
  EXPECT_THROW(s.prepare_grab(), LogicalErrorException);  // not open
  s.open();
  EXPECT_THROW(s.register_buffer(buf.data(), buf.size()), LogicalErrorException);  // not prepared
  node<IntegerNode>(s.node_map(), "MaxNumBuffer").set_value(1);
  s.prepare_grab();
  EXPECT_THROW(s.register_buffer(big.data(), big.size()), OutOfRangeException);  // > MaxBufferSize
  BufferHandle h = s.register_buffer(buf.data(), buf.size());
  // Size 100 fits, but a second buffer exceeds MaxNumBuffer 1.
  EXPECT_THROW(s.register_buffer(big.data(), 100), LogicalErrorException);  // > MaxNumBuffer
  s.queue_buffer(h);
  EXPECT_THROW(s.queue_buffer(h), LogicalErrorException);
  EXPECT_THROW(s.deregister_buffer(h), LogicalErrorException);  // queued
  EXPECT_THROW(s.finish_grab(), LogicalErrorException);         // registered
  EXPECT_THROW(s.close(), LogicalErrorException);               // prepared
  // Cancelling turns the queued buffer into a Canceled result. After that the buffer can be
  // deregistered, which returns its original pointer.
  s.cancel_grab();
  GrabResult r;
  ASSERT_TRUE(s.retrieve_result(r));
  EXPECT_EQ(r.status, GrabStatus::Canceled);
  EXPECT_EQ(r.handle, h);
  EXPECT_EQ(s.deregister_buffer(h), buf.data());
  s.finish_grab();
  s.close();
  // 0xa is the open mask from kControlAndStream, and each successful call appears once, in order.
  EXPECT_EQ(d.call_log(),
            (std::vector<std::string>{"open 0xa", "grabber.open", "set MaxNumBuffer 1", "grabber.prepare_grab",
                                      "grabber.register_buffer 512", "grabber.cancel_grab", "grabber.deregister_buffer",
                                      "grabber.finish_grab", "grabber.close"}));
}

TEST_F(EmuTest, CancelDuringStreamingReturnsEveryQueuedBuffer) {
  use_devices("fps=0,width=320,height=240");
  Device& d = open_first();
  Grab g = start_grab(d, 8);
  GrabResult r = next_result(*g.grabber);
  g.grabber->queue_buffer(r.handle);
  // Acquisition is stopped before cancelling, so every buffer still queued comes back as a result.
  node<CommandNode>(d.node_map(), "AcquisitionStop").execute();
  g.grabber->cancel_grab();
  size_t results = 0;
  while (g.grabber->retrieve_result(r)) ++results;
  EXPECT_EQ(d.stats().buffers_queued, 0u);
  for (BufferHandle h : g.handles) g.grabber->deregister_buffer(h);
  EXPECT_GT(results, 0u);
  g.grabber->finish_grab();
  g.grabber->close();
  EXPECT_EQ(d.stats().buffers_registered, 0u);
}

TEST_F(EmuTest, InjectedFailedAndCancelledGrabs) {
  use_devices("fps=0,width=32,height=16,fail_every=3,cancel_every=5");
  Device& d = open_first();
  Grab g = start_grab(d, 2);
  for (uint64_t block = 1; block <= 10; ++block) {
    GrabResult r = next_result(*g.grabber);
    ASSERT_EQ(r.block_id, block);
    // With fail_every 3 and cancel_every 5, blocks 3, 6 and 9 fail and blocks 5 and 10 are
    // cancelled. A block divisible by both, such as 15, is never reached.
    if (block % 3 == 0) {
      EXPECT_EQ(r.status, GrabStatus::Failed);
      EXPECT_EQ(r.error_code, kErrorInjectedFailure);
      EXPECT_EQ(r.error_description, "injected grab failure of frame " + std::to_string(block));
    } else if (block % 5 == 0) {
      EXPECT_EQ(r.status, GrabStatus::Canceled);
    } else {
      EXPECT_EQ(r.status, GrabStatus::Grabbed);
    }
    if (block < 10) g.grabber->queue_buffer(r.handle);  // at most frame 11 follows
  }
  // The count is three, for blocks 3, 6 and 9; cancelled grabs are not counted.
  EXPECT_EQ(node<IntegerNode>(g.grabber->node_map(), "Statistic_Failed_Buffer_Count").get_value(), 3);
}

TEST_F(EmuTest, TooSmallBufferGivesAFailedGrab) {
  use_devices("fps=0,width=32,height=16");
  Device& d = open_first();
  StreamGrabber& s = *d.stream_grabber(0);
  s.open();
  // start_grab is not used here, because it sizes each buffer to the payload.
  s.prepare_grab();
  std::vector<uint8_t> buf(100);
  s.queue_buffer(s.register_buffer(buf.data(), buf.size()));
  node<CommandNode>(d.node_map(), "AcquisitionStart").execute();
  GrabResult r = next_result(s);
  EXPECT_EQ(r.status, GrabStatus::Failed);
  EXPECT_EQ(r.error_code, kErrorBufferTooSmall);
  // The payload is 32 * 16 = 512 bytes.
  EXPECT_EQ(r.error_description, "the buffer of 100 bytes is smaller than the payload of 512 bytes");
  // Closed before buf goes out of scope, since the device may still write into it.
  d.close();
}

TEST_F(EmuTest, StallStopsFramesAndUnplugFailsTheQueuedBuffers) {
  // Camera 0 stalls after two frames; camera 1 is unplugged after two frames.
  use_devices("fps=0,width=32,height=16,stall_after=2;fps=0,width=32,height=16,unplug_after=2");
  DeviceInfoList list;
  TlFactory::instance().enumerate_devices(list);
  for (int which = 0; which < 2; ++which) {
    Device& d = *TlFactory::instance().create_device(list[which]);
    d.open(kControlAndStream);
    Grab g = start_grab(d, 4);
    GrabResult r = next_result(*g.grabber);
    r = next_result(*g.grabber);
    EXPECT_EQ(r.status, GrabStatus::Grabbed);
    if (which == 0) {
      // The stalled camera sends nothing more, and two of the four buffers stay queued.
      EXPECT_FALSE(g.grabber->get_wait_object().wait(100));
      EXPECT_EQ(d.stats().buffers_queued, 2u);
    } else {
      // The unplugged camera returns each remaining queued buffer as a failed result.
      for (int i = 0; i < 2; ++i) {
        r = next_result(*g.grabber);
        EXPECT_EQ(r.status, GrabStatus::Failed);
        EXPECT_EQ(r.error_code, kErrorDeviceRemoved);
      }
      // A removed device refuses new buffers and no longer gives out its descriptor.
      EXPECT_THROW(g.grabber->queue_buffer(r.handle), RuntimeException);
      EXPECT_THROW(g.grabber->get_wait_object().get_fd(), RuntimeException);
      // Cleaning up still works on a removed device.
      g.grabber->cancel_grab();
      for (BufferHandle h : g.handles) g.grabber->deregister_buffer(h);
      g.grabber->finish_grab();
      g.grabber->close();
    }
  }
}

TEST_F(EmuTest, SingleFrameModeAndSoftwareTrigger) {
  use_devices("fps=0,width=32,height=16");
  Device& d = open_first();
  NodeMap& m = d.node_map();
  // In SingleFrame mode one frame is sent and acquisition then stops by itself.
  node<EnumerationNode>(m, "AcquisitionMode").set_value("SingleFrame");
  Grab g = start_grab(d, 3);
  GrabResult r = next_result(*g.grabber);
  EXPECT_EQ(r.status, GrabStatus::Grabbed);
  EXPECT_FALSE(g.grabber->get_wait_object().wait(100));
  EXPECT_FALSE(d.stats().acquiring);

  node<EnumerationNode>(m, "AcquisitionMode").set_value("Continuous");
  node<EnumerationNode>(m, "TriggerMode").set_value("On");
  node<EnumerationNode>(m, "TriggerSource").set_value("Software");
  node<CommandNode>(m, "AcquisitionStart").execute();
  // With software triggering nothing arrives until TriggerSoftware runs, and then exactly one
  // frame.
  EXPECT_FALSE(g.grabber->get_wait_object().wait(100));
  node<CommandNode>(m, "TriggerSoftware").execute();
  r = next_result(*g.grabber);
  // Block ids continue across acquisition starts; the single frame was block 1.
  EXPECT_EQ(r.block_id, 2u);
  EXPECT_FALSE(g.grabber->get_wait_object().wait(100));
}

TEST_F(EmuTest, TimestampsCanBeSwitchedOff) {
  use_devices("fps=0,width=32,height=16,timestamps=off");
  Device& d = open_first();
  Grab g = start_grab(d, 1);
  EXPECT_EQ(next_result(*g.grabber).time_stamp, 0u);
}

// A waiting thread wakes the grabbing thread whenever the descriptor is
// readable, as a readiness thread does; each wake-up finds a result.
TEST_F(EmuTest, ReadinessThreadHandshake) {
  use_devices("fps=0,width=64,height=48");
  Device& d = open_first();
  Grab g = start_grab(d, 4);
  const int fd = g.grabber->get_wait_object().get_fd();
  std::mutex m;
  std::condition_variable cv;
  // tokens counts wake-up requests from the main thread and wakes counts finished polls; both
  // change only under m.
  int tokens = 0, wakes = 0;
  bool done = false;
  std::thread waiter([&] {
    std::unique_lock lk(m);
    for (;;) {
      cv.wait(lk, [&] { return tokens > 0 || done; });
      if (done) return;
      --tokens;
      lk.unlock();
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 10000);
      lk.lock();
      ++wakes;
      cv.notify_all();
    }
  });
  for (int i = 1; i <= 200; ++i) {
    std::unique_lock lk(m);
    ++tokens;
    cv.notify_all();
    // The main thread waits until the waiter has finished its poll for this round, and then a
    // result must be ready.
    cv.wait(lk, [&] { return wakes == i; });
    lk.unlock();
    GrabResult r;
    ASSERT_TRUE(g.grabber->retrieve_result(r)) << i;
    // Block ids stay consecutive over 200 rounds with four buffers cycling.
    ASSERT_EQ(r.block_id, uint64_t(i));
    g.grabber->queue_buffer(r.handle);
  }
  {
    std::lock_guard lk(m);
    // done is set under the lock so the waiter cannot miss it between its check and its wait.
    done = true;
  }
  cv.notify_all();
  waiter.join();
}

TEST_F(EmuTest, SpotsInImageFollowTheRegion) {
  Device& d = open_first();
  NodeMap& m = d.node_map();
  node<IntegerNode>(m, "Width").set_value(320);
  node<IntegerNode>(m, "OffsetX").set_value(100);
  // spots_at gives sensor coordinates; spots_in_image shifts them by the region offset, 100 in x
  // and 0 in y.
  auto full = spots_at(d.scene_params(), 5);
  auto image = d.spots_in_image(5);
  ASSERT_EQ(full.size(), image.size());
  EXPECT_DOUBLE_EQ(image[0].x, full[0].x - 100);
  EXPECT_DOUBLE_EQ(image[0].y, full[0].y);
}

}  // namespace
}  // namespace camemu::testing
