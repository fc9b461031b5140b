// Image moments up to order 3 with exact integer sums.
//
// The sums are gathered per column stripe: walking the rows from the bottom
// up, four running sums per column (R0 += I, R1 += R0, R2 += R1, R3 += R2)
// leave R_k = sum over rows of C(y + k, k) I, from which the power sums
// sum y^k I follow exactly. The inner loop is additions across the columns,
// which vectorise; no multiplication happens per pixel.
#include <algorithm>
#include <cstring>

#include "args.h"
#include "imgprim/imgprim.h"

namespace imgprim {

using namespace detail;

namespace {

using i128 = __int128;

constexpr uint32_t kMagic = 0x4d4f4d33;  // "MOM3"
// Rows and columns beyond this make the order-3 sums leave 128 bits.
constexpr int32_t kMaxSide = 1 << 20;
constexpr int32_t kStripe = 256;      // columns per stripe (its sums stay in L1)
constexpr int32_t kRowBlock = 16384;  // rows per block (R3 stays below 2^64)

struct State {
  uint32_t magic;
  int32_t hint;
  i128 m[4][4];  // m[p][q] = sum x^p y^q I, p + q <= 3
};

constexpr int64_t kBinom[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};

bool load(const void* p, State* s) {
  std::memcpy(s, p, sizeof(State));
  return s->magic == kMagic;
}

// Adds one stripe of rows [y0, y0 + rows) and columns [x0, x0 + cols) to m.
IMGPRIM_DISPATCH void add_stripe(const uint8_t* src, int32_t step, int32_t x0, int32_t cols, int32_t y0, int32_t rows,
                                 i128 m[4][4]) {
  uint64_t r0[kStripe] = {}, r1[kStripe] = {}, r2[kStripe] = {}, r3[kStripe] = {};
  for (int32_t y = y0 + rows - 1; y >= y0; --y) {
    const uint8_t* p = row(src, step, y) + x0;
    for (int32_t j = 0; j < cols; ++j) {
      r0[j] += p[j];
      r1[j] += r0[j];
      r2[j] += r1[j];
      r3[j] += r2[j];
    }
  }
  // Row sums relative to the block's first row: sum dy^k I per column.
  i128 block[4][4] = {};  // block[p][q] = sum x^p dy^q I
  for (int32_t j = 0; j < cols; ++j) {
    const i128 s0 = r0[j];
    const i128 s1 = static_cast<i128>(r1[j]) - s0;
    const i128 s2 = 2 * static_cast<i128>(r2[j]) - 3 * s1 - 2 * s0;
    const i128 s3 = 6 * static_cast<i128>(r3[j]) - 6 * s2 - 11 * s1 - 6 * s0;
    const i128 ys[4] = {s0, s1, s2, s3};
    const i128 x = x0 + j;
    const i128 xp[4] = {1, x, x * x, x * x * x};
    for (int p = 0; p <= 3; ++p)
      for (int q = 0; p + q <= 3; ++q) block[p][q] += xp[p] * ys[q];
  }
  // y = y0 + dy: expand (y0 + dy)^q.
  const i128 yb = y0;
  const i128 ybp[4] = {1, yb, yb * yb, yb * yb * yb};
  for (int p = 0; p <= 3; ++p)
    for (int q = 0; p + q <= 3; ++q)
      for (int k = 0; k <= q; ++k) m[p][q] += kBinom[q][k] * ybp[q - k] * block[p][k];
}

// a * b and a + b on 128 bits, false on overflow.
bool mul(i128 a, i128 b, i128* r) { return !__builtin_mul_overflow(a, b, r); }
bool add(i128 a, i128 b, i128* r) { return !__builtin_add_overflow(a, b, r); }

bool ipow(i128 base, int e, i128* r) {
  i128 acc = 1;
  for (int i = 0; i < e; ++i)
    if (!mul(acc, base, &acc)) return false;
  *r = acc;
  return true;
}

long double lpow(long double base, int e) {
  long double acc = 1;
  for (int i = 0; i < e; ++i) acc *= base;
  return acc;
}

bool order_ok(int32_t m, int32_t n) { return m >= 0 && n >= 0 && m + n <= 3; }

// sum over i <= m, j <= n of C(m,i) C(n,j) a^(m-i) b^(n-j) c^(i+j) M[i][j],
// exactly when it fits 128 bits.
bool expand_exact(const State& s, int32_t m, int32_t n, i128 a, i128 b, i128 c, i128* out) {
  i128 sum = 0;
  for (int i = 0; i <= m; ++i)
    for (int j = 0; j <= n; ++j) {
      i128 pa, pb, pc, t;
      if (!ipow(a, m - i, &pa) || !ipow(b, n - j, &pb) || !ipow(c, i + j, &pc)) return false;
      if (!mul(kBinom[m][i] * kBinom[n][j], pa, &t) || !mul(t, pb, &t) || !mul(t, pc, &t) || !mul(t, s.m[i][j], &t) ||
          !add(sum, t, &sum))
        return false;
    }
  *out = sum;
  return true;
}

long double expand_approx(const State& s, int32_t m, int32_t n, long double a, long double b) {
  long double sum = 0;
  for (int i = 0; i <= m; ++i)
    for (int j = 0; j <= n; ++j)
      sum += static_cast<long double>(kBinom[m][i] * kBinom[n][j]) * lpow(a, m - i) * lpow(b, n - j) *
             static_cast<long double>(s.m[i][j]);
  return sum;
}

}  // namespace

Status moment_state_size(Hint hint, int32_t* size) {
  if (size == nullptr) return kErrNullPointer;
  if (hint != Hint::kNone && hint != Hint::kFast && hint != Hint::kAccurate) return kErrHint;
  *size = static_cast<int32_t>(sizeof(State));
  return kOk;
}

Status moment_init(void* state, Hint hint) {
  if (state == nullptr) return kErrNullPointer;
  if (hint != Hint::kNone && hint != Hint::kFast && hint != Hint::kAccurate) return kErrHint;
  State s{};
  s.magic = kMagic;
  s.hint = static_cast<int32_t>(hint);
  std::memcpy(state, &s, sizeof s);
  return kOk;
}

Status moments_u8(const uint8_t* src, int32_t src_step, Size size, void* state) {
  if (state == nullptr) return kErrNullPointer;
  if (Status st = check_image(src, src_step, size)) return st;
  if (size.width > kMaxSide || size.height > kMaxSide) return kErrSize;
  State s;
  if (!load(state, &s)) return kErrMomentState;
  i128 m[4][4] = {};
  for (int32_t y0 = 0; y0 < size.height; y0 += kRowBlock)
    for (int32_t x0 = 0; x0 < size.width; x0 += kStripe)
      add_stripe(src, src_step, x0, std::min(kStripe, size.width - x0), y0, std::min(kRowBlock, size.height - y0), m);
  std::memcpy(s.m, m, sizeof m);
  std::memcpy(state, &s, sizeof s);
  return kOk;
}

Status spatial_moment(const void* state, int32_t m, int32_t n, int32_t channel, Point offset, double* value) {
  if (state == nullptr || value == nullptr) return kErrNullPointer;
  State s;
  if (!load(state, &s)) return kErrMomentState;
  if (!order_ok(m, n)) return kErrMomentOrder;
  if (channel != 0) return kErrChannel;
  i128 exact;
  if (expand_exact(s, m, n, offset.x, offset.y, 1, &exact)) {
    *value = static_cast<double>(exact);
  } else {
    *value = static_cast<double>(expand_approx(s, m, n, offset.x, offset.y));
  }
  return kOk;
}

Status central_moment(const void* state, int32_t m, int32_t n, int32_t channel, double* value) {
  if (state == nullptr || value == nullptr) return kErrNullPointer;
  State s;
  if (!load(state, &s)) return kErrMomentState;
  if (!order_ok(m, n)) return kErrMomentOrder;
  if (channel != 0) return kErrChannel;
  const i128 m00 = s.m[0][0];
  if (m00 == 0) return kErrDivByZero;
  // M00^(m+n) times the moment is an integer: a symmetric spot gives an
  // exact 0 rather than a rounding residue.
  i128 numerator, denominator;
  if (expand_exact(s, m, n, -s.m[1][0], -s.m[0][1], m00, &numerator) && ipow(m00, m + n, &denominator)) {
    *value = static_cast<double>(static_cast<long double>(numerator) / static_cast<long double>(denominator));
  } else {
    const long double xc = static_cast<long double>(s.m[1][0]) / static_cast<long double>(m00);
    const long double yc = static_cast<long double>(s.m[0][1]) / static_cast<long double>(m00);
    *value = static_cast<double>(expand_approx(s, m, n, -xc, -yc));
  }
  return kOk;
}

}  // namespace imgprim
