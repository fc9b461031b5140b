/*
 * Table-driven checks of the command-line parser. Each row gives arguments and either the values
 * and flags expected in the matches or the exact exit status and text. The demo command has two
 * flags that exclude each other, an option without a default and one with default 3. Error texts
 * end with the short usage block in kUsage. Separate tests check the help text's layout and the
 * UTF-8 checker's error positions, lengths and texts.
 */
#include <gtest/gtest.h>

#include "common/cli.h"
#include "common/utf8_error.h"

namespace {

using q2::cli::Exit;
using q2::cli::Matches;

q2::cli::Command demo() {
  // Each argument reads: id, long name, whether it takes a value, default, help text, and the ids
  // it cannot be used with.
  return {"prog",
          "1.0",
          {{"no_b", "no-b", false, std::nullopt, "No b", {"b"}},
           {"b", "b", false, std::nullopt, "B", {"no_b"}},
           {"NAME", "name", true, std::nullopt, "A name.", {}},
           {"level", "level", true, "3", "The level.", {}}}};
}

// Appended to every error message. It starts with two newlines, so a blank line follows the
// message line.
const char kUsage[] = "\n\nUSAGE:\n    prog [FLAGS] [OPTIONS]\n\nFor more information try --help\n";

struct Row {
  std::vector<std::string> args;
  // Expected: values of NAME and level, presence of b and no_b; or an exit.
  std::optional<std::string> name, level;
  bool b = false, no_b = false;
  // When exit is set, parse must stop with exactly this status and text, and the other fields are
  // not checked.
  std::optional<Exit> exit;
};

// For example, err("x") is "error: x" followed by kUsage.
std::string err(const std::string& m) { return "error: " + m + kUsage; }

TEST(Cli, Parse) {
  // An empty value, whether after = or as the next argument, is kept as empty. Only the first =
  // splits, so --name=a=b gives a=b. -1 and - are taken as values. A lone -- is accepted, but
  // anything after it is a stray argument. For two conflicting flags, the later one is reported as
  // not usable with the earlier. An option followed by a flag lacks its value.
  const Row rows[] = {
      {{}, std::nullopt, "3", false, false, std::nullopt},
      {{"--name", "x", "--level=7"}, "x", "7", false, false, std::nullopt},
      {{"--name=", "--level", ""}, "", "", false, false, std::nullopt},
      {{"--name=a=b"}, "a=b", "3", false, false, std::nullopt},
      {{"--level", "-1"}, std::nullopt, "-1", false, false, std::nullopt},
      {{"--level", "-"}, std::nullopt, "-", false, false, std::nullopt},
      {{"--b"}, std::nullopt, "3", true, false, std::nullopt},
      {{"--no-b"}, std::nullopt, "3", false, true, std::nullopt},
      {{"--"}, std::nullopt, "3", false, false, std::nullopt},
      {{"--b", "--no-b"}, {}, {}, false, false, Exit{1, err("The argument '--no-b' cannot be used with '--b'")}},
      {{"--no-b", "--name", "n", "--b"},
       {},
       {},
       false,
       false,
       Exit{1, err("The argument '--b' cannot be used with '--no-b'")}},
      {{"--name"},
       {},
       {},
       false,
       false,
       Exit{1, err("The argument '--name <NAME>' requires a value but none was supplied")}},
      {{"--name", "--b"},
       {},
       {},
       false,
       false,
       Exit{1, err("The argument '--name <NAME>' requires a value but none was supplied")}},
      {{"--name", "a", "--name", "b"},
       {},
       {},
       false,
       false,
       Exit{1, err("The argument '--name <NAME>' was provided more than once, but cannot be used multiple times")}},
      {{"--other"},
       {},
       {},
       false,
       false,
       Exit{1, err("Found argument '--other' which wasn't expected, or isn't valid in this context")}},
      {{"--b=1"},
       {},
       {},
       false,
       false,
       Exit{1, err("Found argument '--b=1' which wasn't expected, or isn't valid in this context")}},
      {{"stray"},
       {},
       {},
       false,
       false,
       Exit{1, err("Found argument 'stray' which wasn't expected, or isn't valid in this context")}},
      {{"--", "--b"},
       {},
       {},
       false,
       false,
       Exit{1, err("Found argument '--b' which wasn't expected, or isn't valid in this context")}},
      {{"-n"},
       {},
       {},
       false,
       false,
       Exit{1, err("Found argument '-n' which wasn't expected, or isn't valid in this context")}},
      {{"--name", "\xff"}, {}, {}, false, false, Exit{1, err("Invalid UTF-8 was detected in one or more arguments")}},
      {{"-V", "--other"}, {}, {}, false, false, Exit{0, "prog 1.0\n"}},
      {{"--other", "--version"},
       {},
       {},
       false,
       false,
       Exit{1, err("Found argument '--other' which wasn't expected, or isn't valid in this context")}},
  };
  // -V answers before a later unknown argument, but an unknown argument before --version fails
  // first, so arguments are handled in order.
  for (const Row& row : rows) {
    std::string label;
    // The label wraps each argument in brackets, e.g. [--name][x], so an empty argument still
    // shows as [].
    for (auto& a : row.args) label += "[" + a + "]";
    auto out = q2::cli::parse(demo(), row.args);
    if (row.exit) {
      ASSERT_TRUE(std::holds_alternative<Exit>(out)) << label;
      EXPECT_EQ(std::get<Exit>(out), *row.exit) << label;
      continue;
    }
    // The streamed text is evaluated only when the assertion fails, that is when out holds an
    // Exit, so std::get cannot throw here.
    ASSERT_TRUE(std::holds_alternative<Matches>(out)) << label << " " << std::get<Exit>(out).text;
    const Matches& m = std::get<Matches>(out);
    EXPECT_EQ(m.value_of("NAME"), row.name) << label;
    // NAME has no default, so it is present only when given, while level's default makes value_of
    // return 3 even when it is absent.
    EXPECT_EQ(m.is_present("NAME"), row.name.has_value()) << label;
    EXPECT_EQ(m.value_of("level"), row.level) << label;
    EXPECT_EQ(m.is_present("b"), row.b) << label;
    EXPECT_EQ(m.is_present("no_b"), row.no_b) << label;
  }
}

TEST(Cli, HelpText) {
  // --help exits with status 0 even after an option that parsed correctly.
  auto out = q2::cli::parse(demo(), {"--level", "1", "--help"});
  ASSERT_TRUE(std::holds_alternative<Exit>(out));
  EXPECT_EQ(std::get<Exit>(out).status, 0);
  // Declared flags and options are listed in declaration order, with help and version after the
  // declared flags. Descriptions start in one column, and a default is appended as [default: 3].
  EXPECT_EQ(std::get<Exit>(out).text,
            "prog 1.0\n"
            "\n"
            "USAGE:\n"
            "    prog [FLAGS] [OPTIONS]\n"
            "\n"
            "FLAGS:\n"
            "        --no-b             No b\n"
            "        --b                B\n"
            "    -h, --help             Prints help information\n"
            "    -V, --version          Prints version information\n"
            "\n"
            "OPTIONS:\n"
            "        --name <NAME>      A name.\n"
            "        --level <level>    The level. [default: 3]\n");
}

TEST(Utf8Error, Validation) {
  struct R {
    std::string bytes;
    std::optional<q2::Utf8Error> error;
    std::string display;
  };
  // An invalid sequence gives its start index and a length. An input ending inside a sequence
  // gives its start index and no length, e.g. ok followed by two bytes gives index 2 and none. A
  // sequence cut short by a plain byte reports the bytes before that byte, e.g. index 1, length 2
  // in the x ... y row.
  const R rows[] = {
      {"plain \xce\xbcsec \xf0\x9f\x98\x80", std::nullopt, ""},
      {"ab\xff", q2::Utf8Error{2, 1}, "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xc0\x80", q2::Utf8Error{0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xe0\x80\x80", q2::Utf8Error{0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xed\xa0\x80", q2::Utf8Error{0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"x\xe2\x82y", q2::Utf8Error{1, 2}, "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xf0\x9f\x98y", q2::Utf8Error{0, 3}, "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xf4\x90\x80\x80", q2::Utf8Error{0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ok\xe2\x82", q2::Utf8Error{2, std::nullopt}, "incomplete utf-8 byte sequence from index 2"},
      {"\xce", q2::Utf8Error{0, std::nullopt}, "incomplete utf-8 byte sequence from index 0"},
  };
  for (const R& r : rows) {
    auto res = q2::check_utf8(r.bytes);
    if (!r.error) {
      EXPECT_TRUE(res.ok()) << r.bytes;
      continue;
    }
    // The display text serves as the label, since the raw bytes may not print.
    ASSERT_FALSE(res.ok()) << r.display;
    EXPECT_EQ(res.error(), *r.error) << r.display;
    EXPECT_EQ(res.error().display(), r.display);
  }
  // debug() writes error_len in a Some/None form.
  EXPECT_EQ((q2::Utf8Error{2, 1}).debug(), "Utf8Error { valid_up_to: 2, error_len: Some(1) }");
  EXPECT_EQ((q2::Utf8Error{2, std::nullopt}).debug(), "Utf8Error { valid_up_to: 2, error_len: None }");
}

}  // namespace
