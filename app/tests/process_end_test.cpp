// The ends of the process: each writes out what standard output still
// buffers and keeps its status; the command line's own answers (help,
// version, usage errors) end the run through main's return like any other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/entry/entry.h"
#include "app/loop/process_exit.h"
#include "child_stdout.h"

namespace {

using app::testing::kBufferedLine;

TEST(ProcessEndDeathTest, EarlyEndsWriteOutStandardOutput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*end)();
    int status;
  } cases[] = {
      {"exit_process_now", [] { app::exit_process_now(3); }, 3},
      // Standard error is gone: the report cannot be written.
      {"report_not_written",
       [] {
         ::close(STDERR_FILENO);
         app::write_report_or_stop("Error: something\n");
       },
       app::kReportWriteFailedStatus},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const app::testing::ChildStdout out(std::string("end-") + c.name);
    EXPECT_EXIT(
        {
          out.leave_buffered_line();
          c.end();
        },
        ::testing::ExitedWithCode(c.status), "");
    EXPECT_EQ(out.text(), kBufferedLine);
  }
}

// Runs main's body with one argument, then ends with 10 + its status.
[[noreturn]] void end_after_main(const char* arg) {
  std::string program = "quillet2-pylon";
  std::string argument = arg;
  char* argv[] = {program.data(), argument.data(), nullptr};
  const int status = app::program_main(2, argv);
  std::fflush(stdout);
  ::_exit(10 + status);
}

// The parser's answer is written and main's body returns its status: the
// run ends the one way every run ends (the status 10 above it shows that
// program_main returned instead of ending the process itself).
TEST(ProcessEndDeathTest, ParserAnswersReturnFromMain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* arg;
    int status;
    const char* on_stdout;
  } cases[] = {
      {"--version", 0, "quillet2-pylon 0.1.11+"},
      {"--help", 0, "USAGE:"},
      {"--no-such-option", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const app::testing::ChildStdout out(std::string("parser") + c.arg);
    EXPECT_EXIT(
        {
          out.leave_buffered_line();
          end_after_main(c.arg);
        },
        ::testing::ExitedWithCode(10 + c.status), "");
    const std::string text = out.text();
    EXPECT_EQ(text.rfind(kBufferedLine, 0), 0u) << text;
    EXPECT_NE(text.find(c.on_stdout), std::string::npos) << text;
  }
}

}  // namespace
