/*
 * Checks how each FirehoseError kind prints, and that a backend error carries its cause through.
 */
#include <gtest/gtest.h>

#include "live-view/firehose_error.h"

namespace {

using namespace live_view;

TEST(FirehoseError, Forms) {
  // For every kind, display and description agree, debug wraps the kind in Error(..., State
  // {...}), and there is no cause.
  struct Case {
    FirehoseError e;
    const char* display;
    const char* debug;
  };
  Case cases[] = {
      {FirehoseError(FirehoseErrorKind::Msg{"firehose_callback_tx lost"}), "firehose_callback_tx lost",
       "Msg(\"firehose_callback_tx lost\")"},
      {FirehoseError(FirehoseErrorKind::RecvError{}), "receiving on a closed channel", "RecvError(RecvError)"},
      {FirehoseError(FirehoseErrorKind::UnknownPath{}), "UnknownPath", "UnknownPath"},
      {FirehoseError(ui_server::from_message("convert_image::Error: x")), "convert_image::Error: x",
       "PavoBackendError(Msg(\"convert_image::Error: x\"))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.display(), c.display);
    EXPECT_EQ(c.e.description(), c.display);
    EXPECT_EQ(c.e.debug(), std::string("Error(") + c.debug + ", State { next_error: None, backtrace: None })");
    EXPECT_EQ(c.e.cause(), nullptr);
  }
}

TEST(FirehoseError, BackendErrorKeepsItsCause) {
  // The inner backend error's cause becomes the FirehoseError's cause, and error_log_lines lists
  // the outer message first, then each cause.
  auto inner = ui_server::PavoBackendError::with_cause(ui_server::PavoBackendErrorKind::message("outer"),
                                                       std::make_unique<q2::MessageError>("root"));
  FirehoseError e(std::move(inner));
  // Wrapping keeps the PavoBackendError kind tag.
  EXPECT_EQ(e.kind().tag(), FirehoseErrorKind::Tag::PavoBackendError);
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->display(), "root");
  EXPECT_EQ(q2::error_log_lines(e), (std::vector<std::string>{"error: outer", "caused by: root"}));
}

}  // namespace
