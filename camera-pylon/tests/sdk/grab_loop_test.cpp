// Streaming through the binding as the camera backend does: start with ten
// buffers, take every frame, stop with deregistration; and the wait
// object's descriptor under select.
#include <gtest/gtest.h>
#include <sys/select.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "binding_fixture.h"
#include "camera-emulator/scene.h"
#include "camera-emulator/stream_grabber.h"

namespace camera_pylon::sdk::testing {
namespace {

// Holds what stop needs to end a grab. handles keeps the buffer handles in the order they were
// registered.
struct Streaming {
  StreamGrabber grabber;
  WaitObjectHandle wait;
  std::vector<BufferHandle> handles;
};

// Sizes each buffer from PayloadSize and sets the grabber's limits before prepare_grab. Then it
// registers and queues every buffer and only after that starts acquisition. Registering needs the
// grab prepared, and starting last means no frame is produced before a buffer is waiting.
Streaming start(PylonDevice& device, size_t buffers) {
  NodeMap map = ok(IPylonDevice_node_map(device));
  const int64_t payload = ok(IInteger_get_value(ok(integer_node(map, "PayloadSize"))));
  EXPECT_EQ(ok(IPylonDevice_num_stream_grabber_channels(device)), 1u);
  StreamGrabber g = ok(IPylonDevice_stream_grabber(device, 0));
  ok(IStreamGrabber_open(g));
  WaitObjectHandle w = ok(IStreamGrabber_get_wait_object(g));
  // These go through the grabber's own node map, not the device's.
  ok(set_integer_value(g, "MaxNumBuffer", int64_t(buffers)));
  ok(set_integer_value(g, "MaxBufferSize", payload));
  ok(IStreamGrabber_prepare_grab(g));
  std::vector<BufferHandle> handles;
  for (size_t i = 0; i < buffers; ++i)
    handles.push_back(ok(IStreamGrabber_register_buffer(g, std::vector<uint8_t>(size_t(payload)))));
  for (BufferHandle h : handles) ok(IStreamGrabber_queue_buffer(g, h));
  ok(ICommand_execute(ok(command_node(map, "AcquisitionStart"))));
  return Streaming{std::move(g), w, std::move(handles)};
}

// Stops acquisition, cancels, drains every result and pops every buffer before finishing and
// closing. A buffer still queued cannot be popped, so the draining has to come first.
void stop(PylonDevice& device, Streaming& s) {
  NodeMap map = ok(IPylonDevice_node_map(device));
  ok(ICommand_execute(ok(command_node(map, "AcquisitionStop"))));
  ok(IStreamGrabber_cancel_grab(s.grabber));
  // Each cancelled or pending result is fetched and discarded until none is left.
  while (auto r = ok(IStreamGrabber_retrieve_result(s.grabber))) {
  }
  // Each pop deregisters one buffer, and the loop ends when the grabber has none left.
  while (ok(s.grabber.pop_buffer())) {
  }
  ok(IStreamGrabber_finish_grab(s.grabber));
  ok(IStreamGrabber_close(s.grabber));
}

// One byte per pixel, stored row by row. A 640x480 frame must be exactly 307200 bytes, and byte
// y*w+x must equal ramp_value(x, y, block).
bool is_ramp(std::span<const uint8_t> bytes, int32_t w, int32_t h, uint64_t block) {
  if (bytes.size() != size_t(w) * size_t(h)) return false;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (bytes[size_t(y) * w + x] != camemu::ramp_value(x, y, block)) return false;
  return true;
}

TEST_F(BindingTest, StreamsThreeHundredRampFramesAt200FpsByteExact) {
  use_devices("scene=ramp,fps=200");
  PylonDevice device = open_first();
  Streaming s = start(device, 10);
  uint64_t first_block = 0;
  for (int i = 0; i < 300; ++i) {
    // The limit is generous: at 200 fps a frame is due about every 5 ms.
    ASSERT_TRUE(ok(WaitObject_wait(s.wait, 10000))) << "frame " << i;
    auto r = ok(IStreamGrabber_retrieve_result(s.grabber));
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(GrabResult_status(*r), GrabStatus::Grabbed);
    const uint64_t block = GrabResult_block_id(*r);
    if (i == 0) first_block = block;
    // Block ids must climb by one per frame from the first one seen, so a dropped or repeated
    // frame fails here.
    ASSERT_EQ(block, first_block + uint64_t(i));
    ASSERT_EQ(GrabResult_size_x(*r), 640);
    ASSERT_EQ(GrabResult_size_y(*r), 480);
    ASSERT_NE(GrabResult_time_stamp(*r), 0u);
    ASSERT_TRUE(is_ramp(GrabResult_get_buffer(*r), 640, 480, block)) << "block " << block;
    // Requeueing each buffer keeps the 10 buffers cycling through all 300 frames.
    ok(IStreamGrabber_queue_buffer(s.grabber, GrabResult_handle(std::move(*r))));
  }
  camemu::Device& emu = emulated(device);
  // Clearing the log leaves only the calls that stop makes for the comparison below.
  emu.clear_call_log();
  stop(device, s);
  const camemu::DeviceStats stats = emu.stats();
  EXPECT_EQ(stats.buffers_registered, 0u);
  EXPECT_EQ(stats.buffers_registered_max, 10u);
  EXPECT_FALSE(stats.grab_prepared);
  // Buffers go back to the program only after the grab was cancelled and
  // every result retrieved, and before the grab is finished.
  std::vector<std::string> log = emu.call_log();
  std::vector<std::string> expected = {"execute AcquisitionStop", "grabber.cancel_grab"};
  // One deregistration for each of the 10 buffers that start registered.
  expected.insert(expected.end(), 10, "grabber.deregister_buffer");
  expected.push_back("grabber.finish_grab");
  expected.push_back("grabber.close");
  EXPECT_EQ(log, expected);
}

// The zero timeout makes select a poll. It returns true only when it reports this one descriptor
// as readable.
bool select_readable(int fd) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval zero{0, 0};
  return ::select(fd + 1, &set, nullptr, nullptr, &zero) == 1;
}

TEST_F(BindingTest, DescriptorIsReadableExactlyWhileResultsArePending) {
  use_devices("scene=ramp,fps=0,width=64,height=48");
  PylonDevice device = open_first();
  NodeMap map = ok(IPylonDevice_node_map(device));
  // Frames come only on a software trigger, so the test decides when.
  ok(set_enumeration_value(device, "TriggerMode", "On"));
  ok(set_enumeration_value(device, "TriggerSource", "Software"));
  Streaming s = start(device, 3);
  const int fd = ok(WaitObject_get_fd(s.wait));
  // FD_SET only works for descriptors below FD_SETSIZE.
  ASSERT_LT(fd, FD_SETSIZE);
  EXPECT_FALSE(select_readable(fd));

  // A thread blocked in select without a time limit wakes for the frame.
  std::mutex m;
  std::condition_variable cv;
  bool woke = false;
  // The thread blocks in select with no time limit, and only the software trigger below can wake
  // it.
  std::thread waiter([&] {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    int n = ::select(fd + 1, &set, nullptr, nullptr, nullptr);
    std::lock_guard lk(m);
    woke = n == 1;
    cv.notify_all();
  });
  CommandNode trigger = ok(command_node(map, "TriggerSoftware"));
  ok(ICommand_execute(trigger));
  {
    std::unique_lock lk(m);
    // The condition variable bounds how long the main thread waits for the waiter to report.
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(30), [&] { return woke; }));
  }
  waiter.join();

  // Two more frames pending: readable until the last is retrieved.
  ok(ICommand_execute(trigger));
  ok(ICommand_execute(trigger));
  while (emulated(device).stats().results_pending < 3) ASSERT_TRUE(ok(WaitObject_wait(s.wait, 10000)));
  for (int i = 0; i < 3; ++i) {
    // The descriptor stays readable before each retrieval, including the last one.
    EXPECT_TRUE(select_readable(fd)) << i;
    auto r = ok(IStreamGrabber_retrieve_result(s.grabber));
    ASSERT_TRUE(r.has_value());
    ok(IStreamGrabber_queue_buffer(s.grabber, GrabResult_handle(std::move(*r))));
  }
  EXPECT_FALSE(select_readable(fd));
  // Once nothing is pending, the descriptor is not readable and a zero-time wait returns false.
  EXPECT_FALSE(ok(WaitObject_wait(s.wait, 0)));
  stop(device, s);
}

TEST_F(BindingTest, FailedGrabsAndUnplugReachTheBinding) {
  // fail_every=2 makes the second frame fail, and unplug_after=3 removes the device after its
  // third frame. With a single buffer, each frame needs the previous one requeued first.
  use_devices("scene=ramp,fps=0,width=64,height=48,fail_every=2,unplug_after=3");
  PylonDevice device = open_first();
  Streaming s = start(device, 1);
  std::vector<GrabStatus> statuses;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ok(WaitObject_wait(s.wait, 10000)));
    auto r = ok(IStreamGrabber_retrieve_result(s.grabber));
    statuses.push_back(GrabResult_status(*r));
    if (i == 1) {
      // Frames are counted from 1 in the description, so the second iteration reports frame 2.
      EXPECT_EQ(GrabResult_error_code(*r), camemu::kErrorInjectedFailure);
      EXPECT_EQ(GrabResult_error_description(*r), "injected grab failure of frame 2");
    }
    BufferHandle h = GrabResult_handle(std::move(*r));
    if (i < 2) {
      ok(IStreamGrabber_queue_buffer(s.grabber, h));
    } else {
      // The device is gone after its third frame.
      ::testing::internal::CaptureStderr();
      EXPECT_FALSE(IStreamGrabber_queue_buffer(s.grabber, h).ok());
      ::testing::internal::GetCapturedStderr();
    }
  }
  EXPECT_EQ(statuses, (std::vector<GrabStatus>{GrabStatus::Grabbed, GrabStatus::Failed, GrabStatus::Grabbed}));
  NodeMap map = ok(IPylonDevice_node_map(device));
  IntegerNode width = ok(integer_node(map, "Width"));
  ::testing::internal::CaptureStderr();
  auto gone = IInteger_get_value(width);
  // Reading a node of the removed device prints one exception line and returns PylonException.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "GenericException during call to Pylon: Emulated-10000001: the device has been removed\n");
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.error().kind().is<PylonErrorKind::PylonException>());
  // Clean-up still works.
  ok(IStreamGrabber_cancel_grab(s.grabber));
  // No result is drained here: the last buffer was never requeued, so it can be popped straight
  // away.
  while (ok(s.grabber.pop_buffer())) {
  }
  ok(IStreamGrabber_finish_grab(s.grabber));
}

}  // namespace
}  // namespace camera_pylon::sdk::testing
