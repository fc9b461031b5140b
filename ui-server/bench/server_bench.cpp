// The UI backend under load on loopback: how long a state change takes to
// reach every open event stream (idle, and while callbacks pour in), a
// callback round trip, inflating embedded files, and the process memory
// before, during and after 200 streams.
#include <utility>  // before any Boost.Asio header

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "../tests/stream_clients.h"
#include "../tests/ui_server_fixture.h"
#include "ui-server/frontend_assets.h"
#include "ui-server/token.h"

namespace {

using namespace ui_server_test;
using Clock = std::chrono::steady_clock;

double rss_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void spin_until(const std::function<bool()>& pred) {
  while (!pred()) std::this_thread::yield();
}

// Commit to all streams received, per change. Arg 0: streams; arg 1: 1 when
// two clients keep posting callbacks meanwhile.
void BM_StateChangeToEveryStream(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const bool flood = state.range(1) != 0;
  UiServer server;
  const std::string cookie = UiServer::client_cookie();
  const double rss_start = rss_mib();
  double rss_open = 0;
  {
    StreamClients streams(server.port(), n, cookie);
    spin_until([&] { return streams.streams_with(1) == n && server.connections->size() == n; });
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    if (flood) {
      for (int i = 0; i < 2; ++i)
        posters.emplace_back([&] {
          while (!stop) post_callbacks(server.port(), cookie, R"({"name":"reset_background","args":null})", 100);
        });
    }
    size_t seen = 1;
    double worst_ms = 0;
    uint32_t width = 0;
    for (auto _ : state) {
      auto t0 = Clock::now();
      server.store->modify([&](wire::SharedState& s) { s.image_width = ++width; });
      ++seen;
      spin_until([&] { return streams.streams_with(seen) == n; });
      std::chrono::duration<double> dt = Clock::now() - t0;
      worst_ms = std::max(worst_ms, dt.count() * 1e3);
      state.SetIterationTime(dt.count());
    }
    rss_open = rss_mib();
    stop = true;
    for (auto& t : posters) t.join();
    state.counters["worst_ms"] = worst_ms;
    state.counters["closed_streams"] = static_cast<double>(streams.ended());
  }
  spin_until([&] { return server.open_connections() == 0; });
  server.store->modify([](wire::SharedState& s) { s.do_quit = !s.do_quit; });
  spin_until([&] { return server.event_streams->size() == 0 && server.connections->size() == 0; });
  state.counters["rss_start_MiB"] = rss_start;
  state.counters["rss_open_MiB"] = rss_open;
  state.counters["rss_after_MiB"] = rss_mib();
  state.counters["queues_left"] = static_cast<double>(ui_server::live_event_stream_queues());
}
BENCHMARK(BM_StateChangeToEveryStream)
    ->Args({200, 0})
    ->Args({200, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

// A state event of Arg MiB (a long file-name template) from commit to its
// arrival on Arg(1) streams that read it as fast as they can: the socket
// writes of big events (live pictures are events too).
void BM_BigStateChangeToStreams(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  const size_t n = static_cast<size_t>(state.range(1));
  UiServer server;
  StreamClients streams(server.port(), n, UiServer::client_cookie());
  spin_until([&] { return streams.streams_with(1) == n && server.connections->size() == n; });
  size_t seen = 1;
  char fill = 'a';
  for (auto _ : state) {
    auto t0 = Clock::now();
    server.store->modify([&](wire::SharedState& s) { s.format_str = std::string(bytes, fill); });
    fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
    ++seen;
    spin_until([&] { return streams.streams_with(seen) == n; });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes * n));
}
BENCHMARK(BM_BigStateChangeToStreams)
    ->Args({1, 1})
    ->Args({16, 1})
    ->Args({16, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A font (300 KB, inflated on every request) asked for again and again over
// one keep-alive connection: answers written as fast as the client reads.
void BM_FontAnswers(benchmark::State& state) {
  UiServer server;
  size_t bytes = 0;
  for (auto _ : state) get_files(server.port(), "/static/media/Roboto-Regular.ttf", 20, bytes);
  state.SetItemsProcessed(state.iterations() * 20);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_FontAnswers)->UseRealTime()->Unit(benchmark::kMillisecond);

// One callback over a keep-alive connection, answered after the command
// sink's queue took it.
void BM_CallbackRoundTrip(benchmark::State& state) {
  UiServer server;
  const std::string cookie = UiServer::client_cookie();
  for (auto _ : state) post_callbacks(server.port(), cookie, R"({"name":"reset_background","args":null})", 100);
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_CallbackRoundTrip)->Unit(benchmark::kMillisecond);

// Memory over repeated rounds of 200 streams that open, get 20 changes and
// leave: the resident size after each round (freed heap handed back first)
// stays where the first round left it.
void BM_StreamRoundsMemory(benchmark::State& state) {
  UiServer server;
  const std::string cookie = UiServer::client_cookie();
  const size_t n = 200;
  ::malloc_trim(0);
  const double rss_start = rss_mib();
  double rss_first = 0, rss_last = 0;
  int round = 0;
  for (auto _ : state) {
    {
      StreamClients streams(server.port(), n, cookie);
      spin_until([&] { return streams.streams_with(1) == n; });
      for (size_t i = 2; i <= 21; ++i) {
        server.store->modify([](wire::SharedState& s) { s.image_height += 1; });
        spin_until([&] { return streams.streams_with(i) == n; });
      }
    }
    spin_until([&] { return server.open_connections() == 0; });
    server.store->modify([](wire::SharedState& s) { s.do_quit = !s.do_quit; });
    spin_until([&] { return server.event_streams->size() == 0 && server.connections->size() == 0; });
    ::malloc_trim(0);
    rss_last = rss_mib();
    if (round++ == 0) rss_first = rss_last;
  }
  state.counters["rss_start_MiB"] = rss_start;
  state.counters["rss_after_first_MiB"] = rss_first;
  state.counters["rss_after_last_MiB"] = rss_last;
}
BENCHMARK(BM_StreamRoundsMemory)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_InflateEmbeddedFile(benchmark::State& state, const char* key) {
  const auto& table = ui_server::frontend_asset_table();
  size_t bytes = 0;
  for (auto _ : state) {
    auto content = table.content(key);
    bytes += content->size();
    benchmark::DoNotOptimize(content);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK_CAPTURE(BM_InflateEmbeddedFile, index_html, "frontend/dist/index.html");
BENCHMARK_CAPTURE(BM_InflateEmbeddedFile, main_js, "frontend/dist/static/js/main.js");
BENCHMARK_CAPTURE(BM_InflateEmbeddedFile, icons_font, "frontend/dist/static/media/MaterialIcons-Regular.ttf");

}  // namespace
