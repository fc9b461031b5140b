// Frames per second of the FMF writer into a temporary folder, beside two
// baselines over the same bytes: one plain write(2) per record from one
// contiguous buffer (what `dd` does), and a memcpy into memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "camera/testing/test_frames.h"
#include "common/testing/temp_dir.h"
#include "fmf/fmf_writer.h"

namespace {

namespace fs = std::filesystem;

// Files are started anew after this many bytes to bound the disk used.
constexpr uint64_t kFileLimit = 512ull << 20;

// Bytes of one FMF record: one byte per pixel plus the 8-byte time stamp. For example, 640x480
// gives 307208.
uint64_t record_bytes(const benchmark::State& s) { return uint64_t(s.range(0)) * s.range(1) + 8; }

void BM_FmfWrite(benchmark::State& state) {
  const auto w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  const q2::testing::TempDir dir("fmf-bench");
  auto frame = camera::testing::make_frame(w, h);
  int file_no = 0;
  // Each file gets a new name because create refuses an existing path.
  auto open = [&] {
    fs::path p = dir / ("movie" + std::to_string(file_no++) + ".fmf");
    auto r = fmf::FMFWriter::create(p, w, h, camera::PixelFormat::MONO8, fmf::TimestampSource::HostTimestamps);
    // Without a writer the benchmark cannot run at all.
    if (!r.ok()) std::abort();
    return std::move(r).value();
  };
  auto writer = open();
  uint64_t in_file = 0;
  for (auto _ : state) {
    if (!writer.write(frame).ok()) state.SkipWithError("write failed");
    in_file += record_bytes(state);
    // Past the limit the file is closed, the folder emptied and a new file started. Timing is
    // paused so that only the writes are measured.
    if (in_file > kFileLimit) {
      state.PauseTiming();
      writer.close();
      fs::remove_all(dir.path());
      fs::create_directory(dir.path());
      writer = open();
      in_file = 0;
      state.ResumeTiming();
    }
  }
  // One item per frame and one record's bytes per iteration, so all three benchmarks report
  // comparable rates.
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * record_bytes(state));
}

void BM_PlainWriteBaseline(benchmark::State& state) {
  const q2::testing::TempDir dir("fmf-bench");
  // The same record size as the FMF writer, filled with a constant byte.
  std::vector<uint8_t> record(record_bytes(state), 0x5A);
  int file_no = 0;
  auto open = [&] {
    auto p = dir / ("plain" + std::to_string(file_no++) + ".bin");
    // O_EXCL matches the writer, which also refuses an existing file.
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  };
  int fd = open();
  uint64_t in_file = 0;
  for (auto _ : state) {
    size_t done = 0;
    // write(2) may write fewer bytes than asked, so the loop continues from where it stopped.
    while (done < record.size()) {
      ssize_t n = ::write(fd, record.data() + done, record.size() - done);
      if (n <= 0) {
        state.SkipWithError("write failed");
        break;
      }
      done += size_t(n);
    }
    in_file += record.size();
    if (in_file > kFileLimit) {
      state.PauseTiming();
      ::close(fd);
      fs::remove_all(dir.path());
      fs::create_directory(dir.path());
      fd = open();
      in_file = 0;
      state.ResumeTiming();
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * record_bytes(state));
}

void BM_MemcpyBaseline(benchmark::State& state) {
  std::vector<uint8_t> src(record_bytes(state), 0x5A), dst(record_bytes(state));
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    // These keep the compiler from dropping a copy whose result is never read.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * record_bytes(state));
}

void Sizes(benchmark::internal::Benchmark* b) {
  // Three image sizes, each given as width and height, reported in microseconds.
  b->Args({640, 480})->Args({1280, 1024})->Args({2448, 2048})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_FmfWrite)->Apply(Sizes);
BENCHMARK(BM_PlainWriteBaseline)->Apply(Sizes);
BENCHMARK(BM_MemcpyBaseline)->Apply(Sizes);

}  // namespace
