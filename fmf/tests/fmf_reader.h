#pragma once
// A reader of FMF version 3 files written from the byte layout alone, used
// to check what the writer stores.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fmf_test {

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

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class T>
T get_le(const std::vector<uint8_t>& b, size_t& at) {
  T v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(b.at(at + i)) << (8 * i);
  at += sizeof(T);
  return v;
}

inline FmfMovie read_fmf(const std::string& path) {
  auto b = read_file(path);
  FmfMovie m;
  size_t at = 0;
  m.version = get_le<uint32_t>(b, at);
  uint32_t n = get_le<uint32_t>(b, at);
  m.format.assign(b.begin() + at, b.begin() + at + n);
  at += n;
  m.bits_per_pixel = get_le<uint32_t>(b, at);
  m.height = get_le<uint32_t>(b, at);
  m.width = get_le<uint32_t>(b, at);
  m.record_bytes = get_le<uint64_t>(b, at);
  m.n_frames = get_le<uint64_t>(b, at);
  while (b.size() - at >= m.record_bytes) {
    uint64_t bits = get_le<uint64_t>(b, at);
    double ts;
    std::memcpy(&ts, &bits, 8);
    m.timestamps.push_back(ts);
    m.images.emplace_back(b.begin() + at, b.begin() + at + (m.record_bytes - 8));
    at += m.record_bytes - 8;
  }
  m.trailing = b.size() - at;
  return m;
}

}  // namespace fmf_test
