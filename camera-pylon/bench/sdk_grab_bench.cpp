// Cost of the binding on the frame path (trace off): one frame taken,
// copied and its buffer queued again; and a feature read by name.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "camera-pylon/sdk/pylon.h"

namespace {

// Aborts on any failure, so a benchmark only times paths that worked. On success it moves the
// value out of the result.
template <class T>
T must(camera_pylon::sdk::PylonResult<T> r) {
  if (!r.ok()) std::abort();
  return std::move(r).value();
}
void must(camera_pylon::sdk::PylonStatus s) {
  if (!s.ok()) std::abort();
}

// Sets the emulator's device list before initializing the SDK, then opens the first enumerated
// device for both control and streaming.
struct Session {
  explicit Session(const char* devices) {
    setenv("CAMERA_EMULATOR_DEVICES", devices, 1);
    must(camera_pylon::sdk::Pylon_initialize());
    factory = must(camera_pylon::sdk::CPylon_new_tl_factory());
    auto infos = must(camera_pylon::sdk::CTlFactory_enumerate_devices(factory));
    device.emplace(must(camera_pylon::sdk::CTlFactory_create_device(factory, infos.at(0))));
    must(camera_pylon::sdk::IPylonDevice_open(
        *device, {camera_pylon::sdk::DeviceAccessMode::Control, camera_pylon::sdk::DeviceAccessMode::Stream}));
  }
  // Drops the device before the SDK is terminated.
  ~Session() {
    device.reset();
    camera_pylon::sdk::pylon_terminate();
  }
  camera_pylon::sdk::TlFactory factory{nullptr};
  std::optional<camera_pylon::sdk::PylonDevice> device;
};

void BM_GrabCopyRequeue(benchmark::State& state) {
  Session s("scene=ramp,fps=0");
  camera_pylon::sdk::NodeMap map = must(camera_pylon::sdk::IPylonDevice_node_map(*s.device));
  // Each registered buffer must hold one whole frame, so the payload size is read before any
  // buffer is made.
  const int64_t payload =
      must(camera_pylon::sdk::IInteger_get_value(must(camera_pylon::sdk::integer_node(map, "PayloadSize"))));
  camera_pylon::sdk::StreamGrabber g = must(camera_pylon::sdk::IPylonDevice_stream_grabber(*s.device, 0));
  must(camera_pylon::sdk::IStreamGrabber_open(g));
  camera_pylon::sdk::WaitObjectHandle w = must(camera_pylon::sdk::IStreamGrabber_get_wait_object(g));
  // Ten buffers of payload size each, matching the ten registered below.
  must(camera_pylon::sdk::set_integer_value(g, "MaxNumBuffer", 10));
  must(camera_pylon::sdk::set_integer_value(g, "MaxBufferSize", payload));
  must(camera_pylon::sdk::IStreamGrabber_prepare_grab(g));
  for (int i = 0; i < 10; ++i) {
    // Every buffer is queued at once, so the camera can fill up to ten frames ahead of the loop.
    auto h = must(camera_pylon::sdk::IStreamGrabber_register_buffer(g, std::vector<uint8_t>(size_t(payload))));
    must(camera_pylon::sdk::IStreamGrabber_queue_buffer(g, h));
  }
  must(camera_pylon::sdk::ICommand_execute(must(camera_pylon::sdk::command_node(map, "AcquisitionStart"))));
  for (auto _ : state) {
    // Blocks for up to 10000 ms; a false result means no frame arrived in that time, and the run
    // aborts.
    if (!must(camera_pylon::sdk::WaitObject_wait(w, 10000))) std::abort();
    auto r = must(camera_pylon::sdk::IStreamGrabber_retrieve_result(g));
    auto bytes = camera_pylon::sdk::GrabResult_get_buffer(*r);
    // The span is valid only while the result lives, so the bytes are copied before the buffer is
    // given back.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    benchmark::DoNotOptimize(copy.data());
    // Taking the handle releases the result, and the buffer then goes back in the queue to keep
    // the ring of ten going.
    must(camera_pylon::sdk::IStreamGrabber_queue_buffer(g, camera_pylon::sdk::GrabResult_handle(std::move(*r))));
  }
  must(camera_pylon::sdk::ICommand_execute(must(camera_pylon::sdk::command_node(map, "AcquisitionStop"))));
  // Teardown order: cancel, retrieve and drop every pending result, deregister every buffer, then
  // finish, which needs all buffers deregistered.
  must(camera_pylon::sdk::IStreamGrabber_cancel_grab(g));
  while (must(camera_pylon::sdk::IStreamGrabber_retrieve_result(g))) {
  }
  while (must(g.pop_buffer())) {
  }
  must(camera_pylon::sdk::IStreamGrabber_finish_grab(g));
}
// Wall-clock time, so the wait for each emulated frame is part of the measured cost.
BENCHMARK(BM_GrabCopyRequeue)->UseRealTime();

// Each iteration looks up the node by name and reads its value, so the lookup is part of the timed
// cost.
void BM_ReadFloatFeatureByName(benchmark::State& state) {
  Session s("default");
  camera_pylon::sdk::NodeMap map = must(camera_pylon::sdk::IPylonDevice_node_map(*s.device));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        must(camera_pylon::sdk::IFloat_get_value(must(camera_pylon::sdk::float_node(map, "Gain")))));
}
BENCHMARK(BM_ReadFloatFeatureByName);

// The node is looked up once, outside the loop, so only the value read is timed.
void BM_ReadEnumerationText(benchmark::State& state) {
  Session s("default");
  camera_pylon::sdk::NodeMap map = must(camera_pylon::sdk::IPylonDevice_node_map(*s.device));
  camera_pylon::sdk::EnumerationNode n = must(camera_pylon::sdk::enumeration_node(map, "PixelFormat"));
  for (auto _ : state) benchmark::DoNotOptimize(must(camera_pylon::sdk::IEnumeration_get_value(n)));
}
BENCHMARK(BM_ReadEnumerationText);

}  // namespace
