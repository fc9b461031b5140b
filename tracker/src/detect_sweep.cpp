// The fused first pass of detection. The pixel loops are plain C++ that the
// vectoriser turns into byte-wise max/min/subtract/compare instructions;
// they are built for the baseline instruction set and for AVX2, and the
// loader picks the one the processor runs. Integer arithmetic only: both
// give the same bytes.
#include "detect_sweep.h"

#include <cstring>
#include <string>

#if defined(__x86_64__)
#define Q2_SWEEP_DISPATCH __attribute__((target_clones("avx2", "default")))
#else
#define Q2_SWEEP_DISPATCH
#endif

namespace tracker {

using fastimage::FastImageSize;

namespace {

// One operand: its first pixel and row step (data null when absent).
template <class T>
struct Plane {
  T* data;
  ptrdiff_t step;
  T* row(int32_t y) const { return data ? data + y * step : nullptr; }
};

struct SweepPlanes {
  Plane<const uint8_t> frame, mean, mask, threshold;
  Plane<uint8_t> diff, work;
};

// What the sweep reads and keeps of DetectionCache, one entry per row.
struct RowFacts {
  uint8_t* threshold_min;
  uint8_t* work_zero;
  bool threshold_known;
};

// max(v - t, 0) as the wrapped difference kept where v >= t. This form and
// the others below keep GCC 12's vectoriser on the loops (max reductions
// included); plainer forms of the same values leave them scalar.
[[gnu::always_inline]] inline uint8_t above(uint8_t v, uint8_t t) {
  return static_cast<uint8_t>(static_cast<uint8_t>(v - t) & static_cast<uint8_t>(-(v >= t)));
}

// One row of diff; returns its largest value.
template <ContrastPolarity P, bool kMask>
[[gnu::always_inline]] inline uint8_t diff_row(const uint8_t* __restrict__ f, const uint8_t* __restrict__ b,
                                               const uint8_t* __restrict__ m, uint8_t* __restrict__ d,
                                               int32_t n) {
  uint8_t best = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t fi = f[i], bi = b[i];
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
      const uint8_t keep = static_cast<uint8_t>((m[i] < 1 ? m[i] : uint8_t{1}) - 1);
      v = static_cast<uint8_t>(v & keep);
    }
    d[i] = v;
    best = best > v ? best : v;
  }
  return best;
}

[[gnu::always_inline]] inline uint8_t min_row(const uint8_t* __restrict__ t, int32_t n) {
  uint8_t least = 255;
  for (int32_t i = 0; i < n; ++i) least = least < t[i] ? least : t[i];
  return least;
}

// The largest value of max(d - t, 0) over a row.
[[gnu::always_inline]] inline uint8_t work_max_row(const uint8_t* __restrict__ d, const uint8_t* __restrict__ t,
                                                   int32_t n) {
  uint8_t best = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t v = above(d[i], t[i]);
    best = best > v ? best : v;
  }
  return best;
}

[[gnu::always_inline]] inline void work_row(const uint8_t* __restrict__ d, const uint8_t* __restrict__ t,
                                            uint8_t* __restrict__ w, int32_t n) {
  for (int32_t i = 0; i < n; ++i) w[i] = above(d[i], t[i]);
}

// The peak-image row y after its diff row (largest value dmax) is written;
// returns its largest value. The threshold row is read only when some
// difference may exceed it, the work row written only when it changes.
[[gnu::always_inline]] inline uint8_t peak_row(const SweepPlanes& p, RowFacts facts, int32_t y, uint8_t dmax,
                                               int32_t width) {
  const uint8_t* d = p.diff.row(y);
  const uint8_t* t = p.threshold.row(y);
  if (!facts.threshold_known) facts.threshold_min[y] = min_row(t, width);
  const uint8_t wmax = dmax > facts.threshold_min[y] ? work_max_row(d, t, width) : uint8_t{0};
  if (wmax != 0) {
    work_row(d, t, p.work.row(y), width);
    facts.work_zero[y] = 0;
  } else if (!facts.work_zero[y]) {
    std::memset(p.work.row(y), 0, static_cast<size_t>(width));
    facts.work_zero[y] = 1;
  }
  return wmax;
}

template <ContrastPolarity P, bool kMask, bool kWork>
[[gnu::always_inline]] inline void sweep_rows(const SweepPlanes& p, RowFacts facts, int32_t width, int32_t height,
                                              uint8_t* row_max) {
  for (int32_t y = 0; y < height; ++y) {
    uint8_t v = diff_row<P, kMask>(p.frame.row(y), p.mean.row(y), p.mask.row(y), p.diff.row(y), width);
    if constexpr (kWork) v = peak_row(p, facts, y, v, width);
    row_max[y] = v;
  }
}

template <ContrastPolarity P>
[[gnu::always_inline]] inline void sweep_polarity(const SweepPlanes& p, RowFacts facts, int32_t width,
                                                  int32_t height, uint8_t* row_max) {
  const bool mask = p.mask.data != nullptr, work = p.threshold.data != nullptr;
  if (mask && work) return sweep_rows<P, true, true>(p, facts, width, height, row_max);
  if (mask) return sweep_rows<P, true, false>(p, facts, width, height, row_max);
  if (work) return sweep_rows<P, false, true>(p, facts, width, height, row_max);
  sweep_rows<P, false, false>(p, facts, width, height, row_max);
}

Q2_SWEEP_DISPATCH void sweep(ContrastPolarity polarity, const SweepPlanes& p, RowFacts facts, int32_t width,
                             int32_t height, uint8_t* row_max) {
  switch (polarity) {
    case ContrastPolarity::DetectLight:
      return sweep_polarity<ContrastPolarity::DetectLight>(p, facts, width, height, row_max);
    case ContrastPolarity::DetectDark:
      return sweep_polarity<ContrastPolarity::DetectDark>(p, facts, width, height, row_max);
    case ContrastPolarity::DetectAbsDiff:
      break;
  }
  sweep_polarity<ContrastPolarity::DetectAbsDiff>(p, facts, width, height, row_max);
}

// Ok when `size` lies inside the view, row by row within its buffer.
template <class V>
TrackerStatus holds(const V& v, FastImageSize size, const char* operand) {
  const uint64_t needed = static_cast<uint64_t>(size.height - 1) * static_cast<uint64_t>(v.stride()) +
                          static_cast<uint64_t>(size.width);
  if (size.width <= v.width() && size.height <= v.height() && v.stride() >= size.width && needed <= v.length())
    return {};
  return q2::Err(ImageTrackerError(fastimage::FastImageError(fastimage::FastImageErrorKind::msg(
      std::string("detection: ") + operand + " (" + std::to_string(v.width()) + "x" + std::to_string(v.height()) +
      ", stride " + std::to_string(v.stride()) + ") cannot hold " + std::to_string(size.width) + "x" +
      std::to_string(size.height) + " pixels"))));
}

Q2_SWEEP_DISPATCH uint8_t largest_of(const uint8_t* p, size_t n) {
  uint8_t best = 0;
  for (size_t i = 0; i < n; ++i) best = best > p[i] ? best : p[i];
  return best;
}

}  // namespace

uint8_t largest(std::span<const uint8_t> pixels) { return largest_of(pixels.data(), pixels.size()); }

TrackerStatus sweep_difference(BackgroundModel& model, fastimage::ImageView<uint8_t> frame,
                               const fastimage::OwnedImageU8* mask, ContrastPolarity polarity, bool make_work) {
  const FastImageSize size = model.roi.size();
  if (size.width < 1 || size.height < 1)
    return q2::Err(ImageTrackerError(fastimage::FastImageError(fastimage::FastImageErrorKind::msg(
        "detection: empty image " + std::to_string(size.width) + "x" + std::to_string(size.height)))));
  Q2_TRY_VOID(holds(frame, size, "frame"));
  Q2_TRY_VOID(holds(model.mean_u8, size, "mean_u8"));
  Q2_TRY_VOID(holds(model.diff, size, "diff"));
  if (mask) Q2_TRY_VOID(holds(*mask, size, "mask"));
  if (make_work) {
    Q2_TRY_VOID(holds(model.threshold, size, "threshold"));
    Q2_TRY_VOID(holds(model.work, size, "work"));
  }

  DetectionCache& cache = model.detection;
  const size_t rows = static_cast<size_t>(size.height);
  cache.row_maxima.resize(rows);
  if (cache.work_zero_rows.size() != rows) cache.work_zero_rows.assign(rows, 0);  // nothing known
  if (cache.threshold_row_min.size() != rows) {
    cache.threshold_row_min.assign(rows, 0);
    cache.threshold_rows_known = false;
  }

  SweepPlanes p{{frame.data(), frame.stride()},
                {model.mean_u8.data(), model.mean_u8.stride()},
                {nullptr, 0},
                {nullptr, 0},
                {model.diff.data(), model.diff.stride()},
                {nullptr, 0}};
  if (mask) p.mask = {mask->data(), mask->stride()};
  if (make_work) {
    p.threshold = {model.threshold.data(), model.threshold.stride()};
    p.work = {model.work.data(), model.work.stride()};
  }
  sweep(polarity, p, {cache.threshold_row_min.data(), cache.work_zero_rows.data(), cache.threshold_rows_known},
        size.width, size.height, cache.row_maxima.data());
  if (make_work) cache.threshold_rows_known = true;
  return {};
}

}  // namespace tracker
