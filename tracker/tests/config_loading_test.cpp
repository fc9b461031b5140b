/*
 * Tests the --tracker-config option: its single argument definition and the defaults when it is
 * absent. It also reads a file written by serialize_tracking_config using both spellings of the
 * option. Other cases check the error kind and display text for a missing path, a directory,
 * invalid UTF-8, empty or comment-only input, two documents, a missing field, a scalar in place of
 * the struct, and a scan error. Each TrackerConfigFile test writes its files into its own
 * temporary directory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <variant>

#include "common/testing/temp_dir.h"
#include "tracker/config_arg.h"
#include "tracker/config_yaml.h"

namespace {

using namespace tracker;
using Tag = ImageTrackerErrorKind::Tag;

class TrackerConfigFile : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    // Binary mode writes bytes such as \xe9 unchanged.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Parses `args` with the tracker's option, as the program's parser does.
  TrackerResult<TrackingConfig> from_args(const std::vector<std::string>& args) {
    q2::cli::Command cmd{"prog", "1", add_tracker_config_arg()};
    auto parsed = q2::cli::parse(cmd, args);
    // EXPECT, not ASSERT, because a helper that returns a value cannot use ASSERT.
    EXPECT_TRUE(std::holds_alternative<q2::cli::Matches>(parsed));
    return tracking_config_from_matches(std::get<q2::cli::Matches>(parsed));
  }

  q2::testing::TempDir tmp_{"tracker-config"};
  const std::string dir_ = tmp_.path().string();
};

TEST(TrackerConfigArg, OneOptionalOptionWithAValue) {
  auto args = add_tracker_config_arg();
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0].id, "tracker_config");
  EXPECT_EQ(args[0].long_name, "tracker-config");
  EXPECT_TRUE(args[0].takes_value);
  EXPECT_FALSE(args[0].default_value.has_value());
  EXPECT_EQ(args[0].help, "Filename of .yaml file with tracker configuration.");
}

TEST_F(TrackerConfigFile, AbsentOptionGivesTheDefaults) {
  auto cfg = from_args({});
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(*cfg, TrackingConfig{});
}

TEST_F(TrackerConfigFile, GoodFileIsRead) {
  TrackingConfig want;
  // A circle and an alpha that differ from the defaults, so the comparison shows the file was
  // read.
  want.valid_region = CircleParams{320, 240, 200};
  want.alpha = 0.1f;
  std::string path = write("good.yaml", serialize_tracking_config(want));
  // The value is given both as a separate argument and joined with "=".
  for (auto args : {std::vector<std::string>{"--tracker-config", path}, {"--tracker-config=" + path}}) {
    auto cfg = from_args(args);
    ASSERT_TRUE(cfg.ok()) << cfg.error().display();
    EXPECT_EQ(*cfg, want);
  }
}

TEST_F(TrackerConfigFile, Failures) {
  std::string defaults = serialize_tracking_config(TrackingConfig{});
  std::string no_alpha = defaults;
  // Erases the text from the "alpha:" key up to the "n_sigma" key, leaving the file without alpha.
  no_alpha.erase(no_alpha.find("alpha:"), no_alpha.find("n_sigma") - no_alpha.find("alpha:"));
  struct Row {
    std::string path;
    Tag tag;
    std::string display;
  };
  // Empty and comment-only files both end before any value, so both report EndOfStream.
  const Row rows[] = {
      {dir_ + "/missing.yaml", Tag::IoError, "No such file or directory (os error 2)"},
      {dir_, Tag::IoError, "Is a directory (os error 21)"},
      {write("latin1.yaml", "name: caf\xe9\n"), Tag::IoError, "stream did not contain valid UTF-8"},
      {write("empty.yaml", ""), Tag::ParseConfigError, "ParseConfigError: 'EndOfStream'"},
      {write("comments.yaml", "# nothing\n"), Tag::ParseConfigError, "ParseConfigError: 'EndOfStream'"},
      {write("two.yaml", defaults + "\n---\n" + defaults), Tag::ParseConfigError,
       "ParseConfigError: 'MoreThanOneDocument'"},
      {write("no_alpha.yaml", no_alpha), Tag::ParseConfigError,
       "ParseConfigError: 'Message(\"missing field `alpha`\", Some(Pos { marker: Marker { index: 4, line: 2, col: 1 },"
       " path: \".\" }))'"},
      {write("scalar.yaml", "5"), Tag::ParseConfigError,
       "ParseConfigError: 'Message(\"invalid type: integer `5`, expected struct TrackingConfig\", Some(Pos { marker: "
       "Marker { index: 0, line: 1, col: 1 }, path: \".\" }))'"},
  };
  for (const auto& r : rows) {
    auto cfg = from_args({"--tracker-config", r.path});
    ASSERT_FALSE(cfg.ok()) << r.path;
    EXPECT_EQ(cfg.error().kind().tag(), r.tag) << r.path;
    EXPECT_EQ(cfg.error().display(), r.display) << r.path;
  }
  // An unclosed flow sequence gives a scan error; only the prefix is checked, because the rest
  // holds the parser's text and position.
  auto scan = from_args({"--tracker-config", write("broken.yaml", "alpha: [1, 2")});
  ASSERT_FALSE(scan.ok());
  EXPECT_TRUE(scan.error().display().starts_with("ParseConfigError: 'Scan(ScanError { mark: Marker { index: "))
      << scan.error().display();
}

}  // namespace
