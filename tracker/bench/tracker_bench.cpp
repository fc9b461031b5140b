// Frames per second of the tracker's whole per-frame work on the emulated
// spots scene, next to a plain copy of the same frame; and the cost of a
// datagram send when the peer never reads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "../tests/socket_peer.h"
#include "camera/testing/scene_frames.h"
#include "tracker/datagram.h"
#include "tracker/tracker.h"

namespace tracker {
namespace {

constexpr int kFrames = 16;

using camera::testing::scene_frames;

void BM_ProcessFrame(benchmark::State& state) {
  const auto w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  // A UDP peer that never reads: the kernel drops what does not fit.
  auto peer = testing::SocketPeer::udp_peer();
  auto [tx_cmd, rx_cmd] = q2::make_unbounded<TrackerCommand>();
  auto [tx_ros, rx_ros] = q2::make_unbounded<ToRos>();
  auto [tx_cam, rx_cam] = q2::make_bounded<wire::CamArg>(100);
  auto t = Vireon::from_link(RosLink{"cam_bench", peer.address(), std::move(tx_ros), std::move(rx_cmd)}, w, h,
                             TrackingConfig::default_config(), std::move(tx_cam), std::nullopt);
  if (!t.ok()) std::abort();
  Vireon tracker = std::move(t).value();
  for (auto& f : scene_frames(w, h, 0, int(kBackgroundCollectFrames), 0))
    if (!tracker.process_frame(f).ok()) std::abort();
  const auto frames = scene_frames(w, h, 5, kFrames, kBackgroundCollectFrames);
  size_t i = 0, points = 0;
  q2::RecvStatus s;
  std::vector<DisplayPoint> found;
  for (auto _ : state) {
    if (!tracker.process_frame(frames[i++ % kFrames], found).ok()) std::abort();
    points += found.size();
    while (rx_ros.try_recv(&s)) {
    }
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["points/frame"] = double(points) / double(state.iterations());
}

void BM_FrameCopyBaseline(benchmark::State& state) {
  const size_t n = size_t(state.range(0)) * size_t(state.range(1));
  std::vector<uint8_t> src(n, 7), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The peer never reads: after its buffer fills every send is a drop.
void BM_SendToStalledPeer(benchmark::State& state) {
  auto peer = testing::SocketPeer::unix_peer();
  auto sock = OutputSocket::open(peer.address());
  if (!sock.ok()) std::abort();
  std::vector<DetectedPoint> pts(5, DetectedPoint{1, 2, 3, std::nullopt, 0, 0, 1.f, 1.f, 9, 9});
  std::vector<uint8_t> dg;
  if (!write_detection_datagram(dg, "cam_bench", 0.0, 1, pts, std::nullopt).ok()) std::abort();
  for (int i = 0; i < 100'000; ++i)  // fill the peer's queue
    if (!sock.value().send(dg).ok()) std::abort();
  for (auto _ : state)
    if (!sock.value().send(dg).ok()) std::abort();
}

#define FRAME_SIZES Args({640, 480})->Args({1280, 1024})->Args({2048, 2048})
BENCHMARK(BM_ProcessFrame)->FRAME_SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameCopyBaseline)->FRAME_SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendToStalledPeer)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace tracker
