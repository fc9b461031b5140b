// A thread may still log while the process exits (the ROS link thread is
// detached): the logger's filters stay readable after the static destructors.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/log.h"

namespace {

bool g_log_at_exit = false;  // set in the death-test child only

// The loader's finalisers run after every static destructor.
__attribute__((destructor)) void log_after_static_destructors() {
  if (g_log_at_exit) Q2_ERROR("log_at_exit", "written after the static destructors");
}

// "": the default filter; the others install one (the last with a message
// pattern).
class LogAtExit : public ::testing::TestWithParam<const char*> {};

TEST_P(LogAtExit, ARecordAfterTheStaticDestructorsReadsNoFreedFilter) {
  EXPECT_EXIT(
      {
        if (*GetParam() != '\0') q2::log::install(GetParam());
        g_log_at_exit = true;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Filters, LogAtExit, ::testing::Values("", "debug", "info,log_at_exit=trace/after"));

}  // namespace
