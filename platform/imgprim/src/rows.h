#pragma once
// Row loops of the element-wise kernels. The per-pixel work is a lambda with
// no branches the vectoriser cannot turn into selects; images without row
// padding run as one long row.
#include <cstddef>
#include <cstdint>

#include "args.h"

namespace imgprim::detail {

template <class T>
bool dense(int32_t step, Size s) {
  return static_cast<int64_t>(step) == static_cast<int64_t>(s.width) * int64_t{sizeof(T)};
}

// d[x] = f(d[x]) over the image.
template <class D, class F>
[[gnu::always_inline]] inline void map_inplace(D* d, int32_t ds, Size s, F f) {
  auto line = [&](D* __restrict__ p, ptrdiff_t n) {
    for (ptrdiff_t x = 0; x < n; ++x) p[x] = f(p[x]);
  };
  if (dense<D>(ds, s)) return line(d, ptrdiff_t{s.width} * s.height);
  for (int32_t y = 0; y < s.height; ++y) line(row(d, ds, y), s.width);
}

// d[x] = f(a[x]) over the image. Source and destination may be the same
// image (the loop reads each pixel before it writes it).
template <class A, class D, class F>
[[gnu::always_inline]] inline void map1(const A* a, int32_t as, D* d, int32_t ds, Size s, F f) {
  auto line = [&](const A* pa, D* pd, ptrdiff_t n) {
    for (ptrdiff_t x = 0; x < n; ++x) pd[x] = f(pa[x]);
  };
  if (dense<A>(as, s) && dense<D>(ds, s)) return line(a, d, ptrdiff_t{s.width} * s.height);
  for (int32_t y = 0; y < s.height; ++y) line(row(a, as, y), row(d, ds, y), s.width);
}

// d[x] = f(a[x], b[x]) over the image.
template <class A, class B, class D, class F>
[[gnu::always_inline]] inline void map2(const A* a, int32_t as, const B* b, int32_t bs, D* d, int32_t ds, Size s, F f) {
  auto line = [&](const A* pa, const B* pb, D* pd, ptrdiff_t n) {
    for (ptrdiff_t x = 0; x < n; ++x) pd[x] = f(pa[x], pb[x]);
  };
  if (dense<A>(as, s) && dense<B>(bs, s) && dense<D>(ds, s)) return line(a, b, d, ptrdiff_t{s.width} * s.height);
  for (int32_t y = 0; y < s.height; ++y) line(row(a, as, y), row(b, bs, y), row(d, ds, y), s.width);
}

}  // namespace imgprim::detail

namespace imgprim::detail {

// d[x] = f(d[x], a[x]) over the image: in place with a second source.
template <class D, class A, class F>
[[gnu::always_inline]] inline void map_inplace_with(D* d, int32_t ds, const A* a, int32_t as, Size s, F f) {
  auto line = [&](D* pd, const A* pa, ptrdiff_t n) {
    for (ptrdiff_t x = 0; x < n; ++x) pd[x] = f(pd[x], pa[x]);
  };
  if (dense<D>(ds, s) && dense<A>(as, s)) return line(d, a, ptrdiff_t{s.width} * s.height);
  for (int32_t y = 0; y < s.height; ++y) line(row(d, ds, y), row(a, as, y), s.width);
}

}  // namespace imgprim::detail
