// The ends of the process: each writes out what standard output still
// buffers and keeps its status; the command line's own answers (help,
// version, usage errors) end the run through main's return like any other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/testing/temp_dir.h"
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
  q2::testing::TempDir tmp{"q2-process-end"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const app::testing::ChildStdout out(tmp.path() / c.name);
    EXPECT_EXIT(
        {
          out.leave_buffered_line();
          c.end();
        },
        ::testing::ExitedWithCode(c.status), "");
    EXPECT_EQ(out.text(), kBufferedLine);
  }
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
  q2::testing::TempDir tmp{"q2-parser-end"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const app::testing::ChildStdout out(tmp.path() / (std::string("out") + c.arg));
    EXPECT_EXIT(
        {
          out.leave_buffered_line();
          std::string program = "quillet2-pylon", arg = c.arg;
          char* argv[] = {program.data(), arg.data(), nullptr};
          const int status = app::program_main(2, argv);
          std::fflush(stdout);
          ::_exit(10 + status);
        },
        ::testing::ExitedWithCode(10 + c.status), "");
    const std::string text = out.text();
    EXPECT_EQ(text.rfind(kBufferedLine, 0), 0u) << text;
    EXPECT_NE(text.find(c.on_stdout), std::string::npos) << text;
  }
}

}  // namespace
