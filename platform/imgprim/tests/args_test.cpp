#include <gtest/gtest.h>

#include "imgprim/imgprim.h"

namespace imgprim {
namespace {

TEST(Args, SizeStepAndPointerChecks) {
  uint8_t buf[16] = {};
  EXPECT_EQ(set_u8(1, buf, 4, {0, 4}), kErrSize);
  EXPECT_EQ(set_u8(1, buf, 4, {4, -1}), kErrSize);
  EXPECT_EQ(set_u8(1, nullptr, 4, {4, 4}), kErrNullPointer);
  EXPECT_EQ(set_u8(1, buf, 3, {4, 4}), kErrStep);
  EXPECT_EQ(set_u8(1, buf, 0, {4, 4}), kErrStep);
  EXPECT_EQ(set_u8(1, buf, 4, {4, 4}), kOk);
}

}  // namespace
}  // namespace imgprim
