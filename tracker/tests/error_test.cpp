/*
 * Checks the tracker's error type end to end: the display, description and debug text of every
 * kind from one table, the order of kind names by tag index, the lifting of a failing fastimage
 * call into a tracker error through Q2_TRY_VOID, and how causes are chained and reported. Each
 * case builds its kind through a lambda, so every loop pass gets a fresh error, and all texts are
 * compared exactly.
 */
#include "tracker/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/json_read.h"

namespace tracker {
namespace {

using Tag = ImageTrackerErrorKind::Tag;

// One expected set of texts per kind. name labels a failure through SCOPED_TRACE, make builds the
// kind anew for each use, and debug_kind holds only the kind's part of the debug text, because the
// test adds the surrounding Error(... State ...) wrapper itself.
struct Texts {
  const char* name;
  ImageTrackerErrorKind (*make)();
  const char* display;
  const char* description;
  const char* debug_kind;
};

// The three texts differ only for kinds that carry data. Plain tags print their name in all three.
// RosClientError and ParseConfigError put their payload in display but only the kind name in
// description. Msg and the wrapped library errors use the inner text for both.
const Texts kCases[] = {
    {"Msg", [] { return ImageTrackerErrorKind::msg("received not unicode env var"); }, "received not unicode env var",
     "received not unicode env var", "Msg(\"received not unicode env var\")"},
    {"FastImageError",
     [] {
       return ImageTrackerErrorKind(
           fastimage::FastImageError(fastimage::FastImageErrorKind::Tag::MomentStateNotInitialized));
     },
     "MomentStateNotInitialized", "MomentStateNotInitialized",
     "FastImageError(Error(MomentStateNotInitialized, State { next_error: None, backtrace: None }))"},
    {"IoError", [] { return ImageTrackerErrorKind(q2::IoError::from_errno(ENOENT)); },
     "No such file or directory (os error 2)", "No such file or directory (os error 2)",
     "IoError(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })"},
    {"JsonError",
     [] {
       return ImageTrackerErrorKind(q2::JsonError{"expected value", 1, 1});
     },
     "expected value at line 1 column 1", "expected value at line 1 column 1",
     "JsonError(Error(\"expected value\", line: 1, column: 1))"},
    {"TryRecvEmpty", [] { return ImageTrackerErrorKind(TryRecvError::Empty); }, "receiving on an empty channel",
     "receiving on an empty channel", "TryRecvError(Empty)"},
    {"TryRecvClosed", [] { return ImageTrackerErrorKind(TryRecvError::Disconnected); }, "receiving on a closed channel",
     "receiving on a closed channel", "TryRecvError(Disconnected)"},
    {"RecvTimeout", [] { return ImageTrackerErrorKind(RecvTimeoutError::Timeout); }, "timed out waiting on channel",
     "timed out waiting on channel", "RecvTimeoutError(Timeout)"},
    {"ParseIntError", [] { return ImageTrackerErrorKind(q2::ParseIntError{q2::IntErrorKind::InvalidDigit}); },
     "invalid digit found in string", "invalid digit found in string",
     "ParseIntError(ParseIntError { kind: InvalidDigit })"},
    {"DivideByZero", [] { return ImageTrackerErrorKind(Tag::DivideByZero); }, "DivideByZero", "DivideByZero",
     "DivideByZero"},
    {"ImageSizeChanged", [] { return ImageTrackerErrorKind(Tag::ImageSizeChanged); }, "ImageSizeChanged",
     "ImageSizeChanged", "ImageSizeChanged"},
    {"IncompleteSend", [] { return ImageTrackerErrorKind(Tag::IncompleteSend); }, "IncompleteSend", "IncompleteSend",
     "IncompleteSend"},
    {"InputTooLong", [] { return ImageTrackerErrorKind(Tag::InputTooLong); }, "InputTooLong", "InputTooLong",
     "InputTooLong"},
    {"LongStringNotImplemented", [] { return ImageTrackerErrorKind(Tag::LongStringNotImplemented); },
     "LongStringNotImplemented", "LongStringNotImplemented", "LongStringNotImplemented"},
    {"ExpectedObject", [] { return ImageTrackerErrorKind(Tag::ExpectedObject); }, "ExpectedObject", "ExpectedObject",
     "ExpectedObject"},
    {"ExpectedNull", [] { return ImageTrackerErrorKind(Tag::ExpectedNull); }, "ExpectedNull", "ExpectedNull",
     "ExpectedNull"},
    {"ExpectedBool", [] { return ImageTrackerErrorKind(Tag::ExpectedBool); }, "ExpectedBool", "ExpectedBool",
     "ExpectedBool"},
    {"RosClientError", [] { return ImageTrackerErrorKind::ros_client_error("SendError(..)"); },
     "RosClientError: 'SendError(..)'", "RosClientError", "RosClientError(\"SendError(..)\")"},
    {"ParseConfigError", [] { return ImageTrackerErrorKind::parse_config_error("missing field `alpha`"); },
     "ParseConfigError: 'missing field `alpha`'", "ParseConfigError", "ParseConfigError(\"missing field `alpha`\")"},
};

TEST(ImageTrackerError, TextsOfEveryKind) {
  for (const Texts& c : kCases) {
    SCOPED_TRACE(c.name);
    ImageTrackerError e(c.make());
    EXPECT_EQ(e.display(), c.display);
    EXPECT_EQ(e.description(), c.description);
    // For an error built without a cause, the debug text ends with a State block that has no next
    // error and no backtrace. This is the same shape the wrapped FastImageError case shows inside
    // its kind.
    EXPECT_EQ(e.debug(), std::string("Error(") + c.debug_kind + ", State { next_error: None, backtrace: None })");
  }
}

TEST(ImageTrackerError, KindNamesInOrder) {
  const char* names[] = {"Msg",
                         "FastImageError",
                         "IoError",
                         "JsonError",
                         "TryRecvError",
                         "RecvTimeoutError",
                         "ParseIntError",
                         "DivideByZero",
                         "ImageSizeChanged",
                         "IncompleteSend",
                         "InputTooLong",
                         "LongStringNotImplemented",
                         "ExpectedObject",
                         "ExpectedNull",
                         "ExpectedBool",
                         "RosClientError",
                         "ParseConfigError"};
  // Casting each index to Tag means this test passes only while the tags are numbered from 0 in
  // exactly this order with no gaps, so reordering or inserting a kind makes it fail.
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_STREQ(kind_name(static_cast<Tag>(i)), names[i]);
}

// A fastimage call that always fails with IPP status -2, so tracker_step can exercise the
// conversion into TrackerStatus.
fastimage::FastImageStatus failing_image_call() {
  return q2::Err(fastimage::FastImageError(fastimage::FastImageErrorKind::ipp_status(-2)));
}

TrackerStatus tracker_step() {
  // Q2_TRY_VOID returns early with the error converted to the tracker's error type, so the success
  // return below is not reached in this test.
  Q2_TRY_VOID(failing_image_call());
  return {};
}

TEST(ImageTrackerError, WrappedErrorsConvertWithoutInnerError) {
  auto r = tracker_step();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind().tag(), Tag::FastImageError);
  ASSERT_NE(r.error().kind().fast_image_error(), nullptr);
  EXPECT_EQ(r.error().kind().fast_image_error()->kind().status(), -2);
  // The converted error holds the fastimage error inside its kind rather than as a cause, so
  // cause() stays null.
  EXPECT_EQ(r.error().cause(), nullptr);
  // rfind with start position 0 checks only that display begins with the prefix, whatever status
  // text follows.
  EXPECT_EQ(r.error().display().rfind("IppStatusError: ", 0), 0u);
  EXPECT_EQ(r.error().description(), "IppStatusError");
}

TEST(ImageTrackerError, WrappedErrorKeepsItsOwnCause) {
  // The inner fastimage error carries its own cause. After wrapping, the report still lists that
  // cause, so the chain is followed through the error held in the kind.
  auto inner = fastimage::FastImageError::with_cause(fastimage::FastImageErrorKind::msg("outer"),
                                                     std::make_unique<q2::MessageError>("root cause"));
  ImageTrackerError e(std::move(inner));
  EXPECT_EQ(q2::error_report(e), "Error: outer\nCaused by: root cause\n");
}

TEST(ImageTrackerError, InnerErrorIsTheCauseNotPartOfTheText) {
  // Here the inner tracker error is passed explicitly as the cause. display shows only the outer
  // message, and only error_report adds the "Caused by" line.
  auto e = ImageTrackerError::with_cause(ImageTrackerErrorKind::msg("building the tracker"),
                                         ImageTrackerError(Tag::InputTooLong).boxed());
  EXPECT_EQ(e.display(), "building the tracker");
  EXPECT_EQ(q2::error_report(e), "Error: building the tracker\nCaused by: InputTooLong\n");
}

}  // namespace
}  // namespace tracker
