// Detection's difference and peak images, computed on demand. The pixel
// loops are plain C++ that the vectoriser turns into byte-wise
// max/min/subtract/compare instructions; they are built for the baseline
// instruction set and for AVX2, and the loader picks the one the processor
// runs. Integer arithmetic only: both give the same bytes.
#include "detect_sweep.h"

#include <algorithm>
#include <cstring>
#include <string>

// With Q2_NO_TARGET_CLONES (sanitizer builds) only the baseline is built.
#if defined(__x86_64__) && !defined(Q2_NO_TARGET_CLONES)
#define Q2_SWEEP_DISPATCH __attribute__((target_clones("avx2", "default")))
#else
#define Q2_SWEEP_DISPATCH
#endif

namespace tracker {

using fastimage::FastImageSize;
using Plane = PeakImage::Plane;

namespace {

// One row of every operand (mask and threshold null when not used).
struct Row {
  const uint8_t* f;  // frame
  const uint8_t* b;  // background, mean_u8
  const uint8_t* m;  // valid-region mask
  const uint8_t* t;  // threshold
};

// max(v - t, 0) as max(v, t) - t: two byte-vector instructions. This form
// and the others below keep GCC 12's vectoriser on the loops (max
// reductions included); plainer forms of the same values leave them scalar.
[[gnu::always_inline]] inline uint8_t above(uint8_t v, uint8_t t) {
  const uint8_t hi = v > t ? v : t;
  return static_cast<uint8_t>(hi - t);
}

// The difference of one pixel by polarity, 0 where the mask is set.
template <ContrastPolarity P, bool kMask>
[[gnu::always_inline]] inline uint8_t diff_px(uint8_t fi, uint8_t bi, uint8_t mi) {
  const uint8_t hi = fi > bi ? fi : bi;
  uint8_t v;
  if constexpr (P == ContrastPolarity::DetectLight) {
    v = static_cast<uint8_t>(hi - bi);  // max(f - b, 0)
  } else if constexpr (P == ContrastPolarity::DetectDark) {
    v = static_cast<uint8_t>(hi - fi);  // max(b - f, 0)
  } else {
    const uint8_t lo = fi > bi ? bi : fi;
    v = static_cast<uint8_t>(hi - lo);  // |f - b|
  }
  if constexpr (kMask) {
    // All ones where the mask is 0, else 0.
    const uint8_t keep = static_cast<uint8_t>((mi < 1 ? mi : uint8_t{1}) - 1);
    v = static_cast<uint8_t>(v & keep);
  }
  return v;
}

template <ContrastPolarity P, bool kMask>
[[gnu::always_inline]] inline uint8_t max_diff(Row r, int32_t n) {
  const uint8_t* __restrict__ f = r.f;
  const uint8_t* __restrict__ b = r.b;
  const uint8_t* __restrict__ m = r.m;
  uint8_t best = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t v = diff_px<P, kMask>(f[i], b[i], kMask ? m[i] : uint8_t{0});
    best = best > v ? best : v;
  }
  return best;
}

// Writes the peak-image values of a span to `w`; returns their largest.
template <ContrastPolarity P, bool kMask>
[[gnu::always_inline]] inline uint8_t peak_row(Row r, int32_t n, uint8_t* __restrict__ w) {
  const uint8_t* __restrict__ f = r.f;
  const uint8_t* __restrict__ b = r.b;
  const uint8_t* __restrict__ m = r.m;
  const uint8_t* __restrict__ t = r.t;
  uint8_t best = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t v = above(diff_px<P, kMask>(f[i], b[i], kMask ? m[i] : uint8_t{0}), t[i]);
    w[i] = v;
    best = best > v ? best : v;
  }
  return best;
}

// The difference of a span.
template <ContrastPolarity P, bool kMask>
[[gnu::always_inline]] inline void diff_span(Row r, int32_t n, uint8_t* __restrict__ out) {
  const uint8_t* __restrict__ f = r.f;
  const uint8_t* __restrict__ b = r.b;
  const uint8_t* __restrict__ m = r.m;
  for (int32_t i = 0; i < n; ++i) out[i] = diff_px<P, kMask>(f[i], b[i], kMask ? m[i] : uint8_t{0});
}

[[gnu::always_inline]] inline uint8_t min_row(const uint8_t* __restrict__ t, int32_t n) {
  uint8_t least = 255;
  for (int32_t i = 0; i < n; ++i) least = least < t[i] ? least : t[i];
  return least;
}

struct Planes {
  Plane frame, mean, mask, threshold;
  uint8_t* work;
  ptrdiff_t work_step;
  Row row(int32_t y) const { return {frame.row(y), mean.row(y), mask.row(y), threshold.row(y)}; }
};

// What the sweep reads and keeps per row.
struct RowFacts {
  uint8_t* row_max;
  uint8_t* threshold_min;
  uint8_t* work_zero;
  bool threshold_known;
};

template <ContrastPolarity P, bool kMask, bool kCmp>
[[gnu::always_inline]] inline void sweep_rows(const Planes& p, int32_t width, int32_t height, RowFacts facts) {
  for (int32_t y = 0; y < height; ++y) {
    const Row r = p.row(y);
    if constexpr (kCmp) {
      if (!facts.threshold_known) facts.threshold_min[y] = min_row(r.t, width);
      // A peak-image row that was not all 0 in the last frame most likely
      // is not now: it is made at once, without the test. An all-0 row
      // stays 0 unless its difference exceeds its smallest threshold.
      uint8_t v = 0;
      if (!facts.work_zero[y] || max_diff<P, kMask>(r, width) > facts.threshold_min[y]) {
        v = peak_row<P, kMask>(r, width, p.work + y * p.work_step);
        facts.work_zero[y] = v == 0;
      }
      facts.row_max[y] = v;
    } else {
      facts.row_max[y] = max_diff<P, kMask>(r, width);
    }
  }
}

template <ContrastPolarity P>
[[gnu::always_inline]] inline void sweep_polarity(const Planes& p, int32_t width, int32_t height, RowFacts facts) {
  const bool mask = p.mask.data != nullptr, cmp = p.threshold.data != nullptr;
  if (mask && cmp) return sweep_rows<P, true, true>(p, width, height, facts);
  if (mask) return sweep_rows<P, true, false>(p, width, height, facts);
  if (cmp) return sweep_rows<P, false, true>(p, width, height, facts);
  sweep_rows<P, false, false>(p, width, height, facts);
}

Q2_SWEEP_DISPATCH void sweep(ContrastPolarity polarity, const Planes& p, int32_t width, int32_t height,
                             RowFacts facts) {
  switch (polarity) {
    case ContrastPolarity::DetectLight:
      return sweep_polarity<ContrastPolarity::DetectLight>(p, width, height, facts);
    case ContrastPolarity::DetectDark:
      return sweep_polarity<ContrastPolarity::DetectDark>(p, width, height, facts);
    case ContrastPolarity::DetectAbsDiff:
      break;
  }
  sweep_polarity<ContrastPolarity::DetectAbsDiff>(p, width, height, facts);
}

template <ContrastPolarity P>
[[gnu::always_inline]] inline void span_polarity(Row r, int32_t n, uint8_t* out) {
  if (r.m) return diff_span<P, true>(r, n, out);
  diff_span<P, false>(r, n, out);
}

Q2_SWEEP_DISPATCH void span(ContrastPolarity polarity, Row r, int32_t n, uint8_t* out) {
  switch (polarity) {
    case ContrastPolarity::DetectLight:
      return span_polarity<ContrastPolarity::DetectLight>(r, n, out);
    case ContrastPolarity::DetectDark:
      return span_polarity<ContrastPolarity::DetectDark>(r, n, out);
    case ContrastPolarity::DetectAbsDiff:
      break;
  }
  span_polarity<ContrastPolarity::DetectAbsDiff>(r, n, out);
}

// Blocks of this many pixels: a whole number of vectors of every clone.
constexpr int32_t kBlock = 64;

// A window's rows, each over the blocks that hold it (but not past the row).
struct WindowRows {
  Row first;  // the window's first pixel in every operand
  ptrdiff_t frame_step, mean_step, mask_step;
  int32_t lead;  // pixels of the first block left of the window
  int32_t n;     // the window's width
  int32_t span;  // pixels computed per row, from the first block's start
  int32_t rows;
};

template <ContrastPolarity P>
[[gnu::always_inline]] inline void window_polarity(const WindowRows& w, uint8_t* out, ptrdiff_t out_step,
                                                   uint8_t* scratch) {
  Row r{w.first.f - w.lead, w.first.b - w.lead, w.first.m ? w.first.m - w.lead : nullptr, nullptr};
  for (int32_t i = 0; i < w.rows; ++i) {
    if (r.m) {
      diff_span<P, true>(r, w.span, scratch);
      r.m += w.mask_step;
    } else {
      diff_span<P, false>(r, w.span, scratch);
    }
    std::memcpy(out + i * out_step, scratch + w.lead, static_cast<size_t>(w.n));
    r.f += w.frame_step;
    r.b += w.mean_step;
  }
}

Q2_SWEEP_DISPATCH void window(ContrastPolarity polarity, const WindowRows& w, uint8_t* out, ptrdiff_t out_step,
                              uint8_t* scratch) {
  switch (polarity) {
    case ContrastPolarity::DetectLight:
      return window_polarity<ContrastPolarity::DetectLight>(w, out, out_step, scratch);
    case ContrastPolarity::DetectDark:
      return window_polarity<ContrastPolarity::DetectDark>(w, out, out_step, scratch);
    case ContrastPolarity::DetectAbsDiff:
      break;
  }
  window_polarity<ContrastPolarity::DetectAbsDiff>(w, out, out_step, scratch);
}

Q2_SWEEP_DISPATCH uint8_t largest_of(const uint8_t* p, size_t n) {
  uint8_t best = 0;
  for (size_t i = 0; i < n; ++i) best = best > p[i] ? best : p[i];
  return best;
}

// Ok when `size` lies inside the view, row by row within its buffer.
template <class V>
TrackerStatus holds(const V& v, FastImageSize size, const char* operand) {
  const uint64_t needed =
      static_cast<uint64_t>(size.height - 1) * static_cast<uint64_t>(v.stride()) + static_cast<uint64_t>(size.width);
  if (size.width <= v.width() && size.height <= v.height() && v.stride() >= size.width && needed <= v.length())
    return {};
  return q2::Err(ImageTrackerError(fastimage::FastImageError(fastimage::FastImageErrorKind::msg(
      std::string("detection: ") + operand + " (" + std::to_string(v.width()) + "x" + std::to_string(v.height()) +
      ", stride " + std::to_string(v.stride()) + ") cannot hold " + std::to_string(size.width) + "x" +
      std::to_string(size.height) + " pixels"))));
}

template <class V>
Plane plane(const V& v) {
  return {v.data(), v.stride()};
}

}  // namespace

uint8_t largest(std::span<const uint8_t> pixels) { return largest_of(pixels.data(), pixels.size()); }

TrackerResult<PeakImage> PeakImage::over(BackgroundModel& model, fastimage::ImageView<uint8_t> frame,
                                         const fastimage::OwnedImageU8* mask, ContrastPolarity polarity, bool use_cmp) {
  const FastImageSize size = model.roi.size();
  if (size.width < 1 || size.height < 1)
    return q2::Err(ImageTrackerError(fastimage::FastImageError(fastimage::FastImageErrorKind::msg(
        "detection: empty image " + std::to_string(size.width) + "x" + std::to_string(size.height)))));
  Q2_TRY_VOID(holds(frame, size, "frame"));
  Q2_TRY_VOID(holds(model.mean_u8, size, "mean_u8"));
  if (mask) Q2_TRY_VOID(holds(*mask, size, "mask"));
  if (use_cmp) {
    Q2_TRY_VOID(holds(model.threshold, size, "threshold"));
    Q2_TRY_VOID(holds(model.work, size, "work"));
  }
  return PeakImage(plane(frame), plane(model.mean_u8), mask ? plane(*mask) : Plane{nullptr, 0},
                   use_cmp ? plane(model.threshold) : Plane{nullptr, 0}, use_cmp ? model.work.data() : nullptr,
                   model.work.stride(), polarity, size.width, size.height);
}

void PeakImage::row_maxima(DetectionCache& cache) const {
  const size_t rows = static_cast<size_t>(height_);
  cache.row_maxima.resize(rows);
  if (cache.work_zero_rows.size() != rows) cache.work_zero_rows.assign(rows, 0);  // nothing known
  if (cache.threshold_row_min.size() != rows) {
    cache.threshold_row_min.assign(rows, 0);
    cache.threshold_rows_known = false;
  }
  sweep(polarity_, {frame_, mean_, mask_, threshold_, work_, work_step_}, width_, height_,
        {cache.row_maxima.data(), cache.threshold_row_min.data(), cache.work_zero_rows.data(),
         cache.threshold_rows_known});
  if (threshold_.data) cache.threshold_rows_known = true;
}

void PeakImage::difference(int32_t x, int32_t y, int32_t n, int32_t rows, uint8_t* out, ptrdiff_t out_step,
                           uint8_t* scratch) const {
  const int32_t lead = x % kBlock, end = lead + n;
  const int32_t span = std::min(end + (kBlock - end % kBlock) % kBlock, lead + width_ - x);
  window(polarity_,
         {{frame_.row(y) + x, mean_.row(y) + x, mask_.data ? mask_.row(y) + x : nullptr, nullptr},
          frame_.step,
          mean_.step,
          mask_.step,
          lead,
          n,
          span,
          rows},
         out, out_step, scratch);
}

void PeakImage::difference(int32_t x, int32_t y, int32_t n, uint8_t* out) const {
  span(polarity_, {frame_.row(y) + x, mean_.row(y) + x, mask_.data ? mask_.row(y) + x : nullptr, nullptr}, n, out);
}

}  // namespace tracker
