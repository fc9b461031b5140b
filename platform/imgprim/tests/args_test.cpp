/*
 * Checks which status the entry points return for bad arguments, including which check wins when
 * several fail together. The first test builds a table of calls with their expected codes, then
 * compares them. The second walks a moment state from uninitialised bytes through moment_init and
 * moments_u8 to the query functions. The third checks the version record and that every status
 * code, listed or not, has a non-empty text.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imgprim/imgprim.h"

namespace imgprim {
namespace {

TEST(Args, SizeStepAndPointerChecks) {
  // The 16 bytes hold the 4x4 byte image with step 4 exactly.
  uint8_t buf[16] = {};
  float fbuf[16] = {};
  struct Case {
    const char* name;
    Status got, want;
  } cases[] = {
      {"zero width", set_u8(1, buf, 4, {0, 4}), kErrSize},
      {"negative height", set_u8(1, buf, 4, {4, -1}), kErrSize},
      {"zero size wins over null", set_u8(1, nullptr, 4, {0, 0}), kErrSize},
      {"null", set_u8(1, nullptr, 4, {4, 4}), kErrNullPointer},
      {"short step", set_u8(1, buf, 3, {4, 4}), kErrStep},
      {"zero step", set_u8(1, buf, 0, {4, 4}), kErrStep},
      {"float step not whole floats", set_f32(1, fbuf, 18, {4, 2}), kErrStep},
      {"float step of bytes", set_f32(1, fbuf, 4, {4, 2}), kErrStep},
      {"second operand null", abs_diff_u8(buf, 4, nullptr, 4, buf, 4, {4, 4}), kErrNullPointer},
      {"round mode", convert_f32_u8(fbuf, 16, buf, 4, {4, 4}, static_cast<RoundMode>(3)), kErrRoundMode},
      {"compare op", compare_c_u8(buf, 4, 0, buf, 4, {4, 4}, static_cast<CompareOp>(5)), kErrCompareOp},
      {"ok", set_u8(1, buf, 4, {4, 4}), kOk},
  };
  // Every call in the table ran, in listed order, when the array was initialised; this loop only
  // compares results.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(Args, MomentStateChecks) {
  int32_t size = 0;
  EXPECT_EQ(moment_state_size(static_cast<Hint>(3), &size), kErrHint);
  ASSERT_EQ(moment_state_size(Hint::kFast, &size), kOk);
  std::vector<unsigned char> state(static_cast<size_t>(size) + 1);
  // The state functions copy the struct in and out with memcpy, so a pointer one byte past the
  // vector's start is acceptable.
  void* odd = state.data() + 1;  // any alignment works
  const uint8_t px[4] = {1, 2, 3, 4};
  double v = 0;
  // The zero-filled bytes lack the marker that moment_init writes, so both calls fail before
  // initialisation.
  EXPECT_EQ(moments_u8(px, 2, {2, 2}, odd), kErrMomentState);
  EXPECT_EQ(spatial_moment(odd, 0, 0, 0, {0, 0}, &v), kErrMomentState);
  ASSERT_EQ(moment_init(odd, Hint::kFast), kOk);
  ASSERT_EQ(moments_u8(px, 2, {2, 2}, odd), kOk);
  EXPECT_EQ(spatial_moment(odd, 0, 0, 0, {0, 0}, &v), kOk);
  // The zeroth moment is the pixel sum, 1 + 2 + 3 + 4 = 10.
  EXPECT_EQ(v, 10);
  EXPECT_EQ(spatial_moment(odd, 2, 2, 0, {0, 0}, &v), kErrMomentOrder);
  EXPECT_EQ(spatial_moment(odd, -1, 0, 0, {0, 0}, &v), kErrMomentOrder);
  EXPECT_EQ(central_moment(odd, 0, 0, 1, &v), kErrChannel);
  // Width 2^21 is over the side limit, which is checked before any pixel is read, so the four-byte
  // px array is never indexed past its end.
  EXPECT_EQ(moments_u8(px, 1 << 21, {1 << 21, 1}, odd), kErrSize);
}

TEST(Library, VersionAndTexts) {
  EXPECT_EQ(init(), kOk);
  const Version* v = version();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->major, 2017);
  EXPECT_EQ(v->minor, 0);
  EXPECT_EQ(v->build, 3);
  EXPECT_STREQ(v->text, "2017.0.3");
  for (Status s = -12; s <= 2; ++s) {
    ASSERT_NE(status_text(s), nullptr);
    EXPECT_GT(std::strlen(status_text(s)), 0u);
  }
  EXPECT_STREQ(status_text(-999), "Unknown error status");
  EXPECT_STREQ(status_text(999), "Unknown warning status");
}

}  // namespace
}  // namespace imgprim
