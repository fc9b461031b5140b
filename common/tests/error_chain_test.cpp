/*
 * Checks the text forms of chained errors built on a test kind. The report and the log lines walk
 * from the outer error through each cause, and one error can take over another's cause state.
 * IoError's texts for an errno and for a custom message are checked too.
 */
#include <gtest/gtest.h>

#include "common/debug_text.h"
#include "common/error_chain.h"
#include "common/io_error.h"

namespace {

// The kind supplies the three texts ChainedError uses here; all repeat the message, quoted in
// debug.
struct TestKind {
  std::string text;
  std::string display() const { return text; }
  std::string description() const { return text; }
  std::string debug() const { return "Msg(" + q2::debug_str(text) + ")"; }
};
using TestError = q2::ChainedError<TestKind>;

TEST(ErrorChain, ReportWalksCauses) {
  auto inner = TestError(TestKind{"inner"});
  // boxed() on an rvalue turns the inner error into the cause of the next one.
  auto mid = TestError::with_cause(TestKind{"middle"}, std::move(inner).boxed());
  auto top = TestError::with_cause(TestKind{"top"}, std::move(mid).boxed());
  EXPECT_EQ(q2::error_report(top), "Error: top\nCaused by: middle\nCaused by: inner\n");
  auto lines = q2::error_log_lines(top);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "error: top");
  EXPECT_EQ(lines[2], "caused by: inner");
  // The chain text joins the levels with a colon and a space.
  EXPECT_EQ(q2::error_chain_text(top), "top: middle: inner");
}

TEST(ErrorChain, DebugText) {
  TestError e(TestKind{"x"});
  EXPECT_EQ(e.debug(), "Error(Msg(\"x\"), State { next_error: None, backtrace: None })");
}

TEST(ErrorChain, TakingOverStateKeepsInner) {
  auto wrapped = TestError::with_cause(TestKind{"camera"}, std::make_unique<q2::MessageError>("usb"));
  // take_state carries over the cause chain of wrapped but not its kind, so camera is absent from
  // the report.
  TestError outer(TestKind{"app"}, std::move(wrapped).take_state());
  EXPECT_EQ(q2::error_report(outer), "Error: app\nCaused by: usb\n");
}

TEST(IoError, Display) {
  // The display adds the os code, 2 here for ENOENT, after the system message.
  EXPECT_EQ(q2::IoError::from_errno(ENOENT).display(), "No such file or directory (os error 2)");
  EXPECT_EQ(q2::IoError::custom("bad").display(), "bad");
  EXPECT_EQ(q2::IoError::from_errno(ENOENT).debug(),
            "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
}

}  // namespace
