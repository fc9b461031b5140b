#pragma once
// GoogleTest checks that must hold for a user who is not root (file
// permissions): they run in a child process that has given root up
// (run_without_root), which prints their failures; a failure there fails
// the calling test. False when root could not be given up: the caller
// skips.
//
//   if (!q2::testing::checks_without_root([&] { EXPECT_...; }, {dir}))
//     GTEST_SKIP() << "root could not be given up";
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>

#include "common/testing/without_root.h"

namespace q2::testing {

inline bool checks_without_root(const std::function<void()>& checks,
                                std::initializer_list<std::filesystem::path> give = {}) {
  const int status = run_without_root(
      [&] {
        checks();
        return ::testing::Test::HasFailure() ? 1 : 0;
      },
      give);
  if (status == kRootKept) return false;
  EXPECT_EQ(status, 0) << "the child's failures are above";
  return true;
}

}  // namespace q2::testing
