/*
 * Checks how TarsioError takes in errors from other sources. Each source type becomes its own
 * kind, with its own display, description and debug texts. A chained error from another component
 * becomes a Ci2Error that keeps its inner kind and its cause. Q2_TRY converts errors as they are
 * returned, and error_report and error_log_lines walk the cause chain. The local CamKind, with its
 * WrappedAs specialization, shows how another component's error type is mapped to a kind.
 */
#include <gtest/gtest.h>

#include "app/error/tarsio_error.h"
#include "common/channel.h"

namespace {

// Another component's error, as a camera backend would define it.
struct CamKind {
  // display shows text after a "camera: " prefix, and debug quotes it inside Msg(...). description
  // ignores it, so every CamKind has the same description.
  std::string text;
  std::string display() const { return "camera: " + text; }
  std::string description() const { return "camera failure"; }
  std::string debug() const { return "Msg(\"" + text + "\")"; }
};
using CamError = q2::ChainedError<CamKind>;

}  // namespace

// This specialization maps CamKind to kind::Ci2Error. Converting a CamError into a TarsioError
// therefore wraps it as a Ci2Error, and the CamKind stays reachable through inner.get<CamKind>().
template <>
struct app::WrappedAs<CamKind> {
  using type = app::kind::Ci2Error;
};

namespace {

using app::TarsioError;
namespace kind = app::kind;

// One error with its three expected texts. The loop below checks display, description and the
// kind's debug text, then the full debug text built around that.
struct KindRow {
  TarsioError error;
  const char* display;
  const char* description;
  const char* debug;
};

TEST(TarsioError, KindTexts) {
  std::vector<KindRow> rows;
  rows.push_back(
      {TarsioError("No cameras found."), "No cameras found.", "No cameras found.", "Msg(\"No cameras found.\")"});
  // display and description come straight from CamKind. Only debug shows the wrapping, as
  // Ci2Error(Msg("unplugged")).
  rows.push_back({TarsioError(CamError(CamKind{"unplugged"})), "camera: unplugged", "camera failure",
                  "Ci2Error(Msg(\"unplugged\"))"});
  rows.push_back({TarsioError(q2::ParseIntError{q2::IntErrorKind::InvalidDigit}), "invalid digit found in string",
                  "invalid digit found in string", "ParseIntError(ParseIntError { kind: InvalidDigit })"});
  rows.push_back({TarsioError(q2::IoError::from_errno(EACCES)), "Permission denied (os error 13)",
                  "Permission denied (os error 13)",
                  "IoError(Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" })"});
  // The length argument 4 keeps the embedded nul, so the string holds a, b, nul and c. Debug lists
  // those bytes, and display reports position 2.
  rows.push_back({TarsioError(app::NulError{2, std::string("ab\0c", 4)}),
                  "nul byte found in provided data at position: 2", "nul byte found in data",
                  "NulError(NulError(2, [97, 98, 0, 99]))"});
  rows.push_back({TarsioError(q2::Utf8Error{3, 1}), "invalid utf-8 sequence of 1 bytes from index 3",
                  "invalid utf-8: corrupt contents", "Utf8Error(Utf8Error { valid_up_to: 3, error_len: Some(1) })"});
  rows.push_back(
      {TarsioError(kind::RecvError{}), "receiving on a closed channel", "receiving on a closed channel", "RecvError"});
  rows.push_back({TarsioError(q2::JsonError{"EOF while parsing a value", 1, 0}),
                  "EOF while parsing a value at line 1 column 0", "EOF while parsing a value at line 1 column 0",
                  "JsonError(Error(\"EOF while parsing a value\", line: 1, column: 0))"});
  // The refused payload 7 is not printed: debug shows only Full(..).
  rows.push_back({TarsioError(q2::TrySendError<int>{q2::SendFailure::Full, 7}), "sending on a full channel",
                  "sending on a full channel", "MpscTrySendFrameError(Full(..))"});
  rows.push_back({TarsioError(q2::TrySendError<int>{q2::SendFailure::Closed, 7}), "sending on a closed channel",
                  "sending on a closed channel", "MpscTrySendFrameError(Disconnected(..))"});
  rows.push_back({TarsioError(app::DotenvError::line_parse("A B", 1)),
                  "Error parsing line: 'A B', error at line index: 1", "Error parsing line",
                  "DotenvError(LineParse(\"A B\", 1))"});
  rows.push_back({TarsioError(kind::LogSetLoggerError{}),
                  "attempted to set a logger after the logging system was already initialized",
                  "attempted to set a logger after the logging system was already initialized", "LogSetLoggerError"});
  // tarsio_error adds the "TarsioError: " prefix to display only. Its description is just
  // "TarsioError".
  rows.push_back({app::tarsio_error("Set --sched-policy if and only if --sched-priority also set."),
                  "TarsioError: Set --sched-policy if and only if --sched-priority also set.", "TarsioError",
                  "TarsioError(\"Set --sched-policy if and only if --sched-priority also set.\")"});
  for (const auto& r : rows) {
    EXPECT_EQ(r.error.display(), r.display);
    EXPECT_EQ(r.error.description(), r.description) << r.display;
    EXPECT_EQ(r.error.kind().debug(), r.debug);
    // No row has a cause or a backtrace, so every full debug text ends in next_error: None,
    // backtrace: None.
    EXPECT_EQ(r.error.debug(), "Error(" + std::string(r.debug) + ", State { next_error: None, backtrace: None })");
  }
}

TEST(TarsioError, WrappedErrorKeepsItsKindAndChain) {
  CamError cam = CamError::with_cause(CamKind{"grab failed"}, std::make_unique<q2::MessageError>("usb reset"));
  // The pointer is taken before the move so it can be compared after it.
  const q2::ErrorBase* inner = cam.cause();
  TarsioError e = std::move(cam);
  const auto* k = e.kind().get<kind::Ci2Error>();
  ASSERT_NE(k, nullptr);
  ASSERT_NE(k->inner.get<CamKind>(), nullptr);
  EXPECT_EQ(k->inner.get<CamKind>()->text, "grab failed");
  // Matching addresses show that the cause moved with the error instead of being copied.
  EXPECT_EQ(e.cause(), inner);  // the same inner error, not a copy
  EXPECT_EQ(q2::error_report(e), "Error: camera: grab failed\nCaused by: usb reset\n");
}

TEST(TarsioError, TakesOverTheOtherComponentsErrors) {
  camera::CameraError cam = camera::CameraError::with_cause(camera::CameraErrorKind("grab failed"),
                                                            std::make_unique<q2::MessageError>("usb"));
  TarsioError c = std::move(cam);
  ASSERT_NE(c.kind().get<kind::Ci2Error>(), nullptr);
  ASSERT_NE(c.kind().get<kind::Ci2Error>()->inner.get<camera::CameraErrorKind>(), nullptr);
  // CameraErrorKind displays its bare text, so this report has no "camera: " prefix, unlike the
  // CamKind case.
  EXPECT_EQ(q2::error_report(c), "Error: grab failed\nCaused by: usb\n");

  TarsioError p = ui_server::from_message("fmf::FMFError: closed");
  ASSERT_NE(p.kind().get<kind::PavoBackendError>(), nullptr);
  EXPECT_EQ(p.display(), "fmf::FMFError: closed");

  TarsioError t = tracker::ImageTrackerError(tracker::ImageTrackerErrorKind(q2::IoError::from_errno(ENOENT)));
  ASSERT_NE(t.kind().get<kind::ImageTracker>(), nullptr);
  EXPECT_EQ(t.display(), "No such file or directory (os error 2)");
  // description passes through to the wrapped tracker kind's own description.
  EXPECT_EQ(t.description(), tracker::ImageTrackerErrorKind(q2::IoError::from_errno(ENOENT)).description());
}

// Always fails, so the Q2_TRY in app_step returns early and converts the CamError into a
// TarsioError.
q2::Result<int, CamError> camera_call() { return q2::Err(CamError(CamKind{"gone"})); }
q2::Result<int, TarsioError> app_step() {
  Q2_TRY(int v, camera_call());
  return v;
}
q2::Result<int, TarsioError> parse_step() {
  // "12x" fails at the 'x' with InvalidDigit. The report is one line because a parse error has no
  // cause.
  Q2_TRY(int v, q2::parse_int<int>("12x"));
  return v;
}

TEST(TarsioError, ConvertsOnTheWayUp) {
  auto r = app_step();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().kind().get<kind::Ci2Error>(), nullptr);
  auto p = parse_step();
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(q2::error_report(p.error()), "Error: invalid digit found in string\n");
}

TEST(TarsioError, ReportAndLogLinesWalkTheChain) {
  TarsioError inner = TarsioError(q2::IoError::from_errno(ENOENT));
  // boxed() turns a TarsioError into a cause for the next level, giving a three-level chain.
  TarsioError mid = TarsioError::with_cause(app::TarsioErrorKind("opening the movie"), std::move(inner).boxed());
  TarsioError top = TarsioError::with_cause(kind::TarsioError{"recording"}, std::move(mid).boxed());
  EXPECT_EQ(q2::error_report(top),
            "Error: TarsioError: recording\n"
            "Caused by: opening the movie\n"
            "Caused by: No such file or directory (os error 2)\n");
  // Same chain as the report, with one entry per level, lowercase prefixes and no newlines.
  EXPECT_EQ(q2::error_log_lines(top),
            (std::vector<std::string>{"error: TarsioError: recording", "caused by: opening the movie",
                                      "caused by: No such file or directory (os error 2)"}));
}

TEST(TarsioError, CauseOfWrappedSystemErrors) {
  // A direct I/O error names no cause.
  EXPECT_EQ(TarsioError(q2::IoError::from_errno(ENOENT)).cause(), nullptr);
  // A .env failure names the I/O error behind it.
  TarsioError e(app::DotenvError::io(q2::IoError::from_errno(EACCES)));
  // A .env I/O failure displays the I/O text and also names that I/O error as its cause, so the
  // report shows the same text twice.
  EXPECT_EQ(q2::error_report(e),
            "Error: Permission denied (os error 13)\nCaused by: Permission denied (os error 13)\n");
  EXPECT_EQ(TarsioError(app::DotenvError::line_parse("x", 0)).cause(), nullptr);
}

TEST(TarsioError, NoStackTraceUnlessAskedFor) {
  // The test environment leaves QUILLET2_BACKTRACE unset (its effect is
  // checked on the program itself).
  ASSERT_EQ(std::getenv("QUILLET2_BACKTRACE"), nullptr);
  // With the variable unset, no backtrace is captured and the report stays at one line.
  TarsioError e("x");
  EXPECT_EQ(e.backtrace(), nullptr);
  EXPECT_EQ(q2::error_report(e), "Error: x\n");
}

TEST(TarsioError, RefusedFrameTravelsWithTheError) {
  TarsioError e(q2::TrySendError<std::string>{q2::SendFailure::Full, "frame"});
  auto* k = e.kind().get<kind::MpscTrySendFrameError>();
  ASSERT_NE(k, nullptr);
  // The frame is stored type-erased inside the kind. Reading it back means casting to the type
  // that was sent, std::string here.
  EXPECT_EQ(*static_cast<std::string*>(k->frame.get()), "frame");
}

}  // namespace
