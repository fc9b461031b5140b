/*
 * Checks how a directives text becomes a log filter and how the logger applies it. Filter::parse
 * splits the text at commas into target=level pieces, with an optional /regex for messages, and
 * optionally collects warnings for pieces it ignores. A record is written when allows(level,
 * target) and allows_message(message) both pass. The logger tests install directives through
 * q2::log::install or a scoped Capture, which keeps the records it lets through. They also check
 * that ignored pieces are reported on standard output, that disabled records are not formatted,
 * and the line format on standard error.
 */
#include <gtest/gtest.h>

#include <regex>

#include "common/log.h"
#include "common/log_filter.h"

namespace {

using q2::log::Filter;
using q2::log::Level;

// One case for Filter::parse: whether a record of this target, level and message would be written
// under spec.
struct MatchRow {
  const char* spec;
  const char* target;
  Level level;
  const char* message;
  bool written;
};

// The rows depend on the matching rules: the target with the longest matching prefix picks the
// level, and a later directive wins a tie. A message regex applies to every target, and an ignored
// piece leaves the rest of the spec in effect.
const MatchRow kMatchRows[] = {
    // no directive: errors and worse only
    {"", "tarsio", Level::Error, "m", true},
    {"", "tarsio", Level::Critical, "m", true},
    {"", "tarsio", Level::Warn, "m", false},
    // a bare level covers every target
    {"info", "ci2_pylon", Level::Info, "m", true},
    {"info", "ci2_pylon", Level::Debug, "m", false},
    {"INFO", "tarsio", Level::Info, "m", true},
    {"Trace", "tarsio", Level::Trace, "m", true},
    {"off", "tarsio", Level::Critical, "m", false},
    // a bare target allows every level for it, and nothing for the others
    {"tarsio", "tarsio", Level::Trace, "m", true},
    {"tarsio", "ci2_pylon", Level::Error, "m", false},
    {"tarsio=", "tarsio", Level::Trace, "m", true},
    // the longest matching target decides
    {"warn,image_tracker=trace", "image_tracker::ros", Level::Trace, "m", true},
    {"warn,image_tracker=trace", "tarsio", Level::Info, "m", false},
    {"warn,image_tracker=trace", "tarsio", Level::Warn, "m", true},
    {"image_tracker=debug,image_tracker::ros=off", "image_tracker::ros", Level::Error, "m", false},
    {"image_tracker=debug,image_tracker::ros=off", "image_tracker::background_model", Level::Debug, "m", true},
    {"image_tracker::ros=off,image_tracker=debug", "image_tracker::ros", Level::Critical, "m", false},
    {"trace,tarsio=error", "tarsio", Level::Warn, "m", false},
    // targets match as plain text prefixes
    {"image=info", "image_tracker", Level::Info, "m", true},
    {"image_tracker::ros=info", "image_tracker", Level::Error, "m", false},
    // equal lengths: the later directive wins
    {"info,debug", "tarsio", Level::Debug, "m", true},
    {"debug,info", "tarsio", Level::Debug, "m", false},
    // the level part is trimmed, the target is not
    {"tarsio= debug ", "tarsio", Level::Debug, "m", true},
    {"info, ci2_pylon=trace", "ci2_pylon", Level::Trace, "m", false},
    {"=info", "anything", Level::Info, "m", true},
    // the message filter
    {"info/frame \\d+", "tarsio", Level::Info, "got frame 12", true},
    {"info/frame \\d+", "tarsio", Level::Info, "got camera", false},
    {"/^cam", "tarsio", Level::Error, "camera lost", true},
    {"/^cam", "tarsio", Level::Error, "no camera", false},
    {"info/", "tarsio", Level::Info, "anything", true},
    // malformed values
    {"a/b/c", "a", Level::Error, "b", true},
    {"a/b/c", "a", Level::Warn, "b", false},
    {"tarsio=loud", "tarsio", Level::Info, "m", false},
    {"tarsio=loud,info", "tarsio", Level::Info, "m", true},
    {"a=b=c,debug", "a", Level::Debug, "m", true},
    {"error/(", "tarsio", Level::Error, "no match needed", true},
};

TEST(LogFilter, Matching) {
  for (const auto& row : kMatchRows) {
    // No warning list is passed, since this test checks only matching.
    Filter f = Filter::parse(row.spec, nullptr);
    // Target/level and message are checked separately, so both must pass for a row to count as
    // written.
    bool written = f.allows(row.level, row.target) && f.allows_message(row.message);
    EXPECT_EQ(written, row.written) << "spec '" << row.spec << "' target " << row.target << " level "
                                    << q2::log::tag(row.level) << " message '" << row.message << "'";
  }
}

struct WarningRow {
  const char* spec;
  std::vector<std::string> warnings;
};

// Empty pieces from extra commas give no warning. A piece with a second '/' is reported whole with
// the "too many" note. "critical" is not accepted as a directive level even though Level::Critical
// exists. In "a=b=c,x=1" the whole first piece is named but only the bad level '1' of the second,
// and regex errors quote the text after the slash.
TEST(LogFilter, MalformedWarnings) {
  const WarningRow rows[] = {
      {"info", {}},
      {",,info,", {}},
      {"a/b/c", {"warning: invalid logging spec 'a/b/c', ignoring it (too many '/'s)"}},
      {"info=x/y/z=1", {"warning: invalid logging spec 'info=x/y/z=1', ignoring it (too many '/'s)"}},
      {"tarsio=loud,info", {"warning: invalid logging spec 'loud', ignoring it"}},
      {"tarsio= verbose ", {"warning: invalid logging spec 'verbose', ignoring it"}},
      {"tarsio=critical", {"warning: invalid logging spec 'critical', ignoring it"}},
      {"a=b=c,x=1",
       {"warning: invalid logging spec 'a=b=c', ignoring it", "warning: invalid logging spec '1', ignoring it"}},
      {"info/(", {"warning: invalid regex filter - missing ): ("}},
      {"a=b=c/[z",
       {"warning: invalid logging spec 'a=b=c', ignoring it", "warning: invalid regex filter - missing ]: [z"}},
  };
  for (const auto& row : rows) {
    std::vector<std::string> warnings;
    Filter::parse(row.spec, &warnings);
    EXPECT_EQ(warnings, row.warnings) << "spec '" << row.spec << "'";
  }
}

// The whole spec is ignored, so the errors-only default applies: the error is captured and the
// warning is not. The parse warning appears on standard output, and standard error stays empty.
TEST(Logger, InstallPrintsWarningsOnStandardOutput) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    q2::log::Capture cap("x/y/z");
    Q2_ERROR("tarsio", "still written {}", 1);
    Q2_WARN("tarsio", "not written");
    EXPECT_EQ(cap.messages(), std::vector<std::string>{"still written 1"});
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "warning: invalid logging spec 'x/y/z', ignoring it (too many '/'s)\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The ^keep regex applies to every target, so "drop" is lost. ci2_pylon's info is below warn.
// "pylon" is not a prefix of any listed target and no bare level is given, so its error is dropped
// too.
TEST(Logger, CaptureAppliesTargetsAndMessageFilter) {
  q2::log::Capture cap("tarsio=debug,ci2_pylon=warn/^keep");
  Q2_DEBUG("tarsio", "keep {}", "a");
  Q2_DEBUG("tarsio", "drop");
  Q2_INFO("ci2_pylon", "keep b");
  Q2_WARN("ci2_pylon", "keep c");
  Q2_ERROR("pylon", "keep d");
  auto recs = cap.records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].target, "tarsio");
  EXPECT_EQ(recs[0].level, Level::Debug);
  EXPECT_EQ(recs[0].message, "keep a");
  EXPECT_EQ(recs[1].target, "ci2_pylon");
  EXPECT_EQ(recs[1].message, "keep c");
}

// Counting calls of arg shows that a disabled record does not even evaluate its format arguments.
TEST(Logger, DisabledRecordsAreNotFormatted) {
  q2::log::Capture cap("error");
  int formatted = 0;
  auto arg = [&] {
    ++formatted;
    return 1;
  };
  Q2_DEBUG("tarsio", "{}", arg());
  EXPECT_EQ(formatted, 0);
  Q2_ERROR("tarsio", "{}", arg());
  EXPECT_EQ(formatted, 1);
}

// Install "info" before capturing so the info line is written and the debug line is not.
TEST(Logger, LineFormatOnStandardError) {
  q2::log::install("info");
  testing::internal::CaptureStderr();
  Q2_INFO("tarsio", "  got camera {}", "Emulated-1");
  Q2_DEBUG("tarsio", "hidden");
  std::string out = testing::internal::GetCapturedStderr();
  // Restores the default so later tests do not inherit the info level.
  q2::log::install("");
  // Standard error is a file here, so no colour codes.
  std::regex line(
      R"(^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-3]\d [0-2]\d:[0-5]\d:[0-6]\d\.\d{3} INFO   got camera Emulated-1\n$)");
  EXPECT_TRUE(std::regex_match(out, line)) << out;
}

}  // namespace
