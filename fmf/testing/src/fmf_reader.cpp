/*
 * Reads a movie from the file's bytes alone. A Bytes cursor takes the header fields in order, then
 * read_fmf cuts the rest into whole records of a timestamp and an image, and counts any tail as
 * trailing bytes.
 */
#include "fmf/testing/fmf_reader.h"

#include <cstring>

#include "common/testing/files.h"

namespace fmf::testing {
namespace {

// Little-endian values read one after the other; false once the bytes end.
class Bytes {
 public:
  // Only a reference is held, so the vector must outlive the cursor; read_fmf keeps it local for
  // the whole read.
  explicit Bytes(const std::vector<uint8_t>& b) : b_(b) {}

  size_t at() const { return at_; }
  size_t left() const { return b_.size() - at_; }

  template <class T>
  bool get(T& v) {
    if (left() < sizeof(T)) return false;
    v = 0;
    // Byte i lands at bits 8i, so E0 01 00 00 reads as 480.
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(b_[at_ + i]) << (8 * i);
    at_ += sizeof(T);
    return true;
  }
  bool get(std::string& s, size_t n) {
    if (left() < n) return false;
    s.assign(b_.begin() + at_, b_.begin() + at_ + n);
    at_ += n;
    return true;
  }
  void skip(size_t n) { at_ += n; }

 private:
  const std::vector<uint8_t>& b_;
  size_t at_ = 0;
};

}  // namespace

FmfMovie read_fmf(const std::filesystem::path& path) {
  const std::vector<uint8_t> b = q2::testing::read_bytes(path);
  Bytes in(b);
  FmfMovie m;
  uint32_t format_len = 0;
  const bool header = in.get(m.version) && in.get(format_len) && in.get(m.format, format_len) &&
                      in.get(m.bits_per_pixel) && in.get(m.height) && in.get(m.width) && in.get(m.record_bytes) &&
                      in.get(m.n_frames);
  if (!header) {
    FmfMovie empty;
    empty.trailing = b.size();
    return empty;
  }
  // A record: the timestamp (a little-endian double), then the image.
  while (m.record_bytes >= 8 && in.left() >= m.record_bytes) {
    // Each pass takes one record: 8 timestamp bytes, then record_bytes - 8 image bytes, skipped
    // without a check because the loop already saw that many left. Requiring at least 8 keeps that
    // length from wrapping, and a partial record ends the loop with its bytes left as trailing.
    uint64_t bits = 0;
    in.get(bits);
    double ts;
    std::memcpy(&ts, &bits, sizeof ts);
    m.timestamps.push_back(ts);
    m.images.emplace_back(b.begin() + in.at(), b.begin() + in.at() + (m.record_bytes - 8));
    in.skip(m.record_bytes - 8);
  }
  m.trailing = in.left();
  return m;
}

}  // namespace fmf::testing
