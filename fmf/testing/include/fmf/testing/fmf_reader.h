#pragma once
// A reader of FMF version 3 files written from the byte layout alone, not
// with this library, for tests that check what a writer stored (the
// writer's own tests, and the program's frame-thread tests).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fmf::testing {

struct FmfMovie {
  uint32_t version = 0;
  std::string format;
  uint32_t bits_per_pixel = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  uint64_t record_bytes = 0;
  uint64_t n_frames = 0;  // as the header says
  std::vector<double> timestamps;
  std::vector<std::vector<uint8_t>> images;  // width x height bytes each
  size_t trailing = 0;                       // bytes after the last whole record
};

// The movie as far as the file goes: one still being written reads up to its
// last whole record. A missing file, or one that ends inside the header,
// reads as an empty movie (all its bytes trailing).
FmfMovie read_fmf(const std::filesystem::path& path);

}  // namespace fmf::testing
