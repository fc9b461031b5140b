/*
 * Tests the dotenv loader. A table drives parse_dotenv_line through blank lines, comments, export
 * prefixes, quoting, escapes and malformed lines, checking either the parsed pair or the exact
 * error text. File fixtures then cover find_dotenv's upward search, how load_dotenv_file treats
 * existing variables and bad lines, load_dotenv from the working directory, and failure reports.
 * Variables go into the real process environment, so each test first unsets the names it checks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/entry/dotenv.h"
#include "common/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A row with a non-empty error expects a failure with exactly that display text; otherwise it
// expects success, with no pair for blank and comment lines.
struct LineRow {
  std::string line;
  std::optional<std::pair<std::string, std::string>> assignment;
  std::string error;  // display text when the line does not parse
};

TEST(Dotenv, LineGrammar) {
  using P = std::pair<std::string, std::string>;
  // Error indexes point at the offending character: 2 is the B after the space in "A B", 5 is the
  // q of the unknown escape, and 7 for an unclosed quote is one past the seven-character line.
  const LineRow rows[] = {
      {"", std::nullopt, ""},
      {"   ", std::nullopt, ""},
      {"# JWT_SECRET=x", std::nullopt, ""},
      {"  # indented comment", std::nullopt, ""},
      {"JWT_SECRET=abc", P{"JWT_SECRET", "abc"}, ""},
      {"JWT_SECRET=abc\r", P{"JWT_SECRET", "abc"}, ""},
      {"  A = spaced value   ", P{"A", "spaced value"}, ""},
      {"export QUILLET2_LOG=info", P{"QUILLET2_LOG", "info"}, ""},
      {"A=x#not-a-comment # comment", P{"A", "x#not-a-comment"}, ""},
      {"A=", P{"A", ""}, ""},
      {"a.b_1=v=w", P{"a.b_1", "v=w"}, ""},
      {"A='lit $x \\n' # c", P{"A", "lit $x \\n"}, ""},
      {"A=\"tab\\tq\\\"nl\\n\\\\\\$\"", P{"A", "tab\tq\"nl\n\\$"}, ""},
      {"A=\"\"", P{"A", ""}, ""},
      {"A B", std::nullopt, "Error parsing line: 'A B', error at line index: 2"},
      {"=x", std::nullopt, "Error parsing line: '=x', error at line index: 0"},
      {"1A=x", std::nullopt, "Error parsing line: '1A=x', error at line index: 0"},
      {"A='open", std::nullopt, "Error parsing line: 'A='open', error at line index: 7"},
      {"A=\"open", std::nullopt, "Error parsing line: 'A=\"open', error at line index: 7"},
      {"A=\"x\\q\"", std::nullopt, "Error parsing line: 'A=\"x\\q\"', error at line index: 5"},
      {"A='x' y", std::nullopt, "Error parsing line: 'A='x' y', error at line index: 6"},
      {std::string("A=x\0y", 5), std::nullopt,
       "Error parsing line: '" + std::string("A=x\0y", 5) + "', error at line index: 3"},
  };
  for (const auto& row : rows) {
    auto r = app::parse_dotenv_line(row.line);
    // The error is checked first, so a row that sets error never reaches the assignment
    // comparison.
    if (!row.error.empty()) {
      ASSERT_FALSE(r.ok()) << row.line;
      EXPECT_EQ(r.error().display(), row.error);
      continue;
    }
    // The streamed message is built only when the assertion fails, so r.error() is read only on a
    // failed parse.
    ASSERT_TRUE(r.ok()) << row.line << ": " << r.error().display();
    EXPECT_EQ(*r, row.assignment) << row.line;
  }
}

class DotenvFiles : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_ / "a" / "b" / "c"); }
  void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  q2::testing::TempDir tmp_{"tarsio-dotenv"};
  // A reference into tmp_, which is declared first and so already holds its path.
  const fs::path& root_ = tmp_.path();
};

TEST_F(DotenvFiles, FoundInTheNearestParent) {
  write(root_ / ".env", "X=1\n");
  write(root_ / "a" / ".env", "X=2\n");
  fs::create_directories(root_ / "a" / "b" / ".env");  // a folder named .env does not count
  auto found = app::find_dotenv((root_ / "a" / "b" / "c").string());
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, (root_ / "a" / ".env").string());
  // A start directory that itself holds .env finds that file, not a parent's.
  auto here = app::find_dotenv((root_ / "a").string());
  ASSERT_TRUE(here.ok());
  EXPECT_EQ(*here, (root_ / "a" / ".env").string());
}

TEST_F(DotenvFiles, EnvironmentWinsAndBadLineStopsLoading) {
  ::setenv("TARSIO_DOTENV_KEPT", "from-environment", 1);
  ::unsetenv("TARSIO_DOTENV_NEW");
  ::unsetenv("TARSIO_DOTENV_AFTER");
  // Loading stops at "not a line": the variable before it is set, the existing one keeps its
  // environment value, and the one after is never set.
  write(root_ / "a" / ".env",
        "# settings\n"
        "TARSIO_DOTENV_KEPT=from-file\n"
        "TARSIO_DOTENV_NEW=\"new value\"\n"
        "not a line\n"
        "TARSIO_DOTENV_AFTER=never\n");
  auto r = app::load_dotenv_file((root_ / "a" / ".env").string());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_line_parse());
  EXPECT_STREQ(std::getenv("TARSIO_DOTENV_KEPT"), "from-environment");
  EXPECT_STREQ(std::getenv("TARSIO_DOTENV_NEW"), "new value");
  EXPECT_EQ(std::getenv("TARSIO_DOTENV_AFTER"), nullptr);
}

TEST_F(DotenvFiles, LoadFromWorkingDirectory) {
  ::unsetenv("TARSIO_DOTENV_CWD");
  // No trailing newline: the last line is still read.
  write(root_ / ".env", "TARSIO_DOTENV_CWD=up-there");
  auto old = fs::current_path();
  fs::current_path(root_ / "a" / "b");
  auto r = app::load_dotenv();
  // The old directory is restored before any assertion, which could return early and leave the
  // process inside the temporary directory.
  fs::current_path(old);
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_STREQ(std::getenv("TARSIO_DOTENV_CWD"), "up-there");
}

TEST_F(DotenvFiles, Failures) {
  auto missing = app::load_dotenv_file((root_ / "nothing").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
  ASSERT_NE(missing.error().source(), nullptr);
  // The valid first line is applied before the 0xff byte on the second line fails the load.
  write(root_ / "bad.env", "TARSIO_DOTENV_UTF=ok\nX=\xff\n");
  ::unsetenv("TARSIO_DOTENV_UTF");
  auto bad = app::load_dotenv_file((root_ / "bad.env").string());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display(), "stream did not contain valid UTF-8");
  EXPECT_STREQ(std::getenv("TARSIO_DOTENV_UTF"), "ok");
}

}  // namespace
