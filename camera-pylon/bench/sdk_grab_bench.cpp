// Cost of the binding on the frame path (trace off): one frame taken,
// copied and its buffer queued again; and a feature read by name.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "pylon/pylon.h"

namespace {

template <class T>
T must(pylon::PylonResult<T> r) {
  if (!r.ok()) std::abort();
  return std::move(r).value();
}
void must(pylon::PylonStatus s) {
  if (!s.ok()) std::abort();
}

struct Session {
  explicit Session(const char* devices) {
    setenv("CAMERA_EMULATOR_DEVICES", devices, 1);
    must(pylon::Pylon_initialize());
    factory = must(pylon::CPylon_new_tl_factory());
    auto infos = must(pylon::CTlFactory_enumerate_devices(factory));
    device.emplace(must(pylon::CTlFactory_create_device(factory, infos.at(0))));
    must(pylon::IPylonDevice_open(*device, {pylon::DeviceAccessMode::Control, pylon::DeviceAccessMode::Stream}));
  }
  ~Session() {
    device.reset();
    pylon::pylon_terminate();
  }
  pylon::TlFactory factory{nullptr};
  std::optional<pylon::PylonDevice> device;
};

void BM_GrabCopyRequeue(benchmark::State& state) {
  Session s("scene=ramp,fps=0");
  pylon::NodeMap map = must(pylon::IPylonDevice_node_map(*s.device));
  const int64_t payload = must(pylon::IInteger_get_value(must(pylon::integer_node(map, "PayloadSize"))));
  pylon::StreamGrabber g = must(pylon::IPylonDevice_stream_grabber(*s.device, 0));
  must(pylon::IStreamGrabber_open(g));
  pylon::WaitObjectHandle w = must(pylon::IStreamGrabber_get_wait_object(g));
  must(pylon::set_integer_value(g, "MaxNumBuffer", 10));
  must(pylon::set_integer_value(g, "MaxBufferSize", payload));
  must(pylon::IStreamGrabber_prepare_grab(g));
  for (int i = 0; i < 10; ++i) {
    auto h = must(pylon::IStreamGrabber_register_buffer(g, std::vector<uint8_t>(size_t(payload))));
    must(pylon::IStreamGrabber_queue_buffer(g, h));
  }
  must(pylon::ICommand_execute(must(pylon::command_node(map, "AcquisitionStart"))));
  for (auto _ : state) {
    if (!must(pylon::WaitObject_wait(w, 10000))) std::abort();
    auto r = must(pylon::IStreamGrabber_retrieve_result(g));
    auto bytes = pylon::GrabResult_get_buffer(*r);
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    benchmark::DoNotOptimize(copy.data());
    must(pylon::IStreamGrabber_queue_buffer(g, pylon::GrabResult_handle(std::move(*r))));
  }
  must(pylon::ICommand_execute(must(pylon::command_node(map, "AcquisitionStop"))));
  must(pylon::IStreamGrabber_cancel_grab(g));
  while (must(pylon::IStreamGrabber_retrieve_result(g))) {
  }
  while (must(g.pop_buffer())) {
  }
  must(pylon::IStreamGrabber_finish_grab(g));
}
BENCHMARK(BM_GrabCopyRequeue)->UseRealTime();

void BM_ReadFloatFeatureByName(benchmark::State& state) {
  Session s("default");
  pylon::NodeMap map = must(pylon::IPylonDevice_node_map(*s.device));
  for (auto _ : state) benchmark::DoNotOptimize(must(pylon::IFloat_get_value(must(pylon::float_node(map, "Gain")))));
}
BENCHMARK(BM_ReadFloatFeatureByName);

void BM_ReadEnumerationText(benchmark::State& state) {
  Session s("default");
  pylon::NodeMap map = must(pylon::IPylonDevice_node_map(*s.device));
  pylon::EnumerationNode n = must(pylon::enumeration_node(map, "PixelFormat"));
  for (auto _ : state) benchmark::DoNotOptimize(must(pylon::IEnumeration_get_value(n)));
}
BENCHMARK(BM_ReadEnumerationText);

}  // namespace
