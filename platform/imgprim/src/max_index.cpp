// Maximum with the position of its first occurrence.
#include <cstring>

#include "args.h"
#include "imgprim/imgprim.h"

namespace imgprim {

using namespace detail;

namespace {

// A plain max reduction, which the vectoriser turns into byte-wise maxima.
IMGPRIM_DISPATCH uint8_t row_max(const uint8_t* p, int32_t n) {
  uint8_t m = 0;
  for (int32_t x = 0; x < n; ++x) m = p[x] > m ? p[x] : m;
  return m;
}

}  // namespace

Status max_index_u8(const uint8_t* src, int32_t src_step, Size size, uint8_t* max, int32_t* x, int32_t* y) {
  if (max == nullptr || x == nullptr || y == nullptr) return kErrNullPointer;
  if (Status st = check_image(src, src_step, size)) return st;
  // The first row whose maximum beats every earlier row holds the first
  // occurrence; only that row is searched again.
  uint8_t best = 0;
  int32_t best_row = 0;
  for (int32_t r = 0; r < size.height; ++r) {
    uint8_t m = row_max(row(src, src_step, r), size.width);
    if (m > best) {
      best = m;
      best_row = r;
      if (best == 255) break;
    }
  }
  const uint8_t* p = row(src, src_step, best_row);
  const void* hit = std::memchr(p, best, static_cast<size_t>(size.width));
  *max = best;
  *x = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - p);
  *y = best_row;
  return kOk;
}

}  // namespace imgprim
