#pragma once
// A small command-line parser for long options: flags and options with one
// value ("--name value" or "--name=value"), defaults, conflicting flags, and
// the help (-h, --help) and version (-V, --version) requests.
//
// Components may contribute options to the program's command line: they
// return an `Arg` and read their value back from the `Matches`.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace q2::cli {

struct Arg {
  std::string id;         // identifier the value is looked up by; also the value name in texts
  std::string long_name;  // without the leading "--"
  bool takes_value = false;
  std::optional<std::string> default_value;
  std::string help;
  std::vector<std::string> conflicts_with;  // identifiers
};

struct Command {
  std::string name;
  std::string version;
  std::vector<Arg> args;
};

class Matches {
 public:
  // True when the argument was given on the command line.
  bool is_present(std::string_view id) const { return present_.count(std::string(id)) > 0; }
  // The value given on the command line, else the default, else none.
  std::optional<std::string> value_of(std::string_view id) const;

 private:
  friend class Parser;
  std::set<std::string> present_;
  std::map<std::string, std::string, std::less<>> values_;
};

// The parser answers the command line itself: help or version text for
// standard output (status 0), or a usage error for standard error (status 1).
struct Exit {
  int status;
  std::string text;
  bool operator==(const Exit&) const = default;
};

// `args` without the program path.
std::variant<Matches, Exit> parse(const Command& cmd, const std::vector<std::string>& args);

std::string help_text(const Command& cmd);
std::string usage_text(const Command& cmd);

}  // namespace q2::cli
