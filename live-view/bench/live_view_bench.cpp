// The live view's cost per frame at 1280x1024 with 0, 1 and 8 ready
// streams: the picture is encoded once per pass, whatever the number of
// streams; each stream adds only its own copy of the event text. And the
// cost of bringing its records up to date with the open streams, which it
// does on every frame under the stream table's lock: linear in the streams.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/testing/test_frames.h"
#include "live-view/live_view.h"
#include "ui-server/event_stream.h"

namespace {

using namespace live_view;

// Takes every event as the stream's queue would (one chunk) and drops it.
class DiscardingSink final : public EventSink {
 public:
  explicit DiscardingSink(size_t* last_size) : last_size_(last_size) {}
  SendOutcome try_send(q2::SharedText event) override {
    *last_size_ = event.size();
    ui_server::Chunk chunk(std::move(event));
    benchmark::DoNotOptimize(chunk);
    return SendOutcome::Queued;
  }

 private:
  size_t* last_size_;
};

// A textured grey scene with sensor-like noise, so the encoder has real work.
FirehoseFrame scene(uint32_t w, uint32_t h) {
  FirehoseFrame f;
  f.camera_frame = camera::testing::make_frame(w, h, camera::PixelFormat::MONO8);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      int v = 64 + int((x / 16 + y / 16) % 2) * 96 + int(seed >> 28);
      f.camera_frame.image_data[size_t(y) * w + x] = static_cast<uint8_t>(v);
    }
  f.found_points = {{100.5f, 200.25f, 0.5f}, {640.0f, 512.0f, std::nullopt}};
  f.valid_display = CircleOverlay{640, 512, 400};
  return f;
}

// Brings the records up to date with streams 0 to n-1, as the live view
// does with the stream table on every frame.
void sync_streams(LiveView& view, ConnectionId n, size_t* event_bytes) {
  view.begin_sync();
  for (ConnectionId id = 0; id < n; ++id)
    (void)view.sync_stream(id, "/tarsio-events", [&] { return std::make_unique<DiscardingSink>(event_bytes); });
  view.end_sync();
}

void BM_LiveViewPass(benchmark::State& state) {
  const auto streams = static_cast<ConnectionId>(state.range(0));
  const FirehoseFrame frame = scene(1280, 1024);
  LiveView view(false, "/tarsio-events");
  auto [ack_tx, ack_rx] = q2::make_unbounded<FirehoseCallback>();
  size_t event_bytes = 0;
  for (auto _ : state) {
    sync_streams(view, streams, &event_bytes);
    // Every browser has acknowledged its previous picture.
    for (ConnectionId id = 0; id < streams; ++id) (void)ack_tx.try_send({{}, {id, 0, {}, std::nullopt}});
    if (!view.pass(frame, ack_rx).ok()) state.SkipWithError("pass failed");
  }
  state.counters["encoded_per_pass"] = double(view.stats().encoded) / double(view.stats().passes);
  state.counters["events_per_pass"] = double(view.stats().sent) / double(view.stats().passes);
  state.counters["event_bytes"] = double(event_bytes);
}

BENCHMARK(BM_LiveViewPass)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

// One sync with N open streams, all known already (a frame's usual case);
// N runs from 16 to 16,384 by fours, past the connection cap (256).
void BM_LiveViewSync(benchmark::State& state) {
  const auto streams = static_cast<ConnectionId>(state.range(0));
  LiveView view(false, "/tarsio-events");
  size_t event_bytes = 0;
  sync_streams(view, streams, &event_bytes);
  for (auto _ : state) sync_streams(view, streams, &event_bytes);
  state.SetComplexityN(state.range(0));
  state.counters["per_stream"] = benchmark::Counter(double(streams) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_LiveViewSync)->RangeMultiplier(4)->Range(16, 16384)->Complexity()->Unit(benchmark::kMicrosecond);

}  // namespace
