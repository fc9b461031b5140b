/*
 * Parses command-line arguments against a Command description. Only long options are accepted
 * ("--name", "--name=value", "--name value"), besides -h/--help and -V/--version. Parsing stops at
 * the first help, version or error and returns an Exit: code 0 with help or version text, or code
 * 1 with a usage error. Otherwise it returns Matches holding the ids given and their values, with
 * declared defaults filled in for value-taking arguments left out. help_text lays flags and
 * options out in aligned columns.
 */
#include "common/cli.h"

#include <algorithm>

#include "common/utf8_error.h"

namespace q2::cli {

// Returns a copy. Defaults count as values, so nullopt means the argument was neither given nor
// defaulted.
std::optional<std::string> Matches::value_of(std::string_view id) const {
  auto it = values_.find(id);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

namespace {

// "--name <id>" or "--name".
std::string arg_text(const Arg& a) {
  std::string s = "--" + a.long_name;
  if (a.takes_value) s += " <" + a.id + ">";
  return s;
}

bool has_options(const Command& cmd) {
  return std::any_of(cmd.args.begin(), cmd.args.end(), [](const Arg& a) { return a.takes_value; });
}

// "-5", "-0.25": a value, not an option.
bool is_negative_number(std::string_view s) {
  if (s.size() < 2 || s[0] != '-') return false;
  // Only digits and dots may follow the '-', so "-x" or "-1e3" is not taken as a number.
  return std::all_of(s.begin() + 1, s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::string usage_error(const Command& cmd, const std::string& message) {
  return "error: " + message + "\n\nUSAGE:\n    " + usage_text(cmd) + "\n\nFor more information try --help\n";
}

}  // namespace

std::string usage_text(const Command& cmd) {
  // [FLAGS] always appears, because help and version are always available.
  std::string s = cmd.name + " [FLAGS]";  // help and version at least
  if (has_options(cmd)) s += " [OPTIONS]";
  return s;
}

std::string help_text(const Command& cmd) {
  struct Line {
    std::string left, help;
  };
  std::vector<Line> flags, options;
  for (const Arg& a : cmd.args) {
    std::string help = a.help;
    if (a.default_value) help += " [default: " + *a.default_value + "]";
    (a.takes_value ? options : flags).push_back({"        " + arg_text(a), help});
  }
  // Help and version are listed after the declared flags.
  flags.push_back({"    -h, --help", "Prints help information"});
  flags.push_back({"    -V, --version", "Prints version information"});
  // The width is the longest left column across both sections, so they align: each help text
  // starts 4 blanks past it. With widths 17 and 22, the 17-wide line gets 9 blanks.
  size_t width = 0;
  for (auto* list : {&flags, &options})
    for (auto& l : *list) width = std::max(width, l.left.size());

  std::string s = cmd.name + " " + cmd.version + "\n\nUSAGE:\n    " + usage_text(cmd) + "\n";
  auto section = [&](const char* title, const std::vector<Line>& lines) {
    // Empty sections are left out, so OPTIONS appears only when some argument takes a value.
    if (lines.empty()) return;
    s += "\n";
    s += title;
    s += ":\n";
    for (auto& l : lines) s += l.left + std::string(width - l.left.size() + 4, ' ') + l.help + "\n";
  };
  section("FLAGS", flags);
  section("OPTIONS", options);
  return s;
}

class Parser {
 public:
  // UTF-8 is checked across all arguments before anything else, so a bad argument anywhere beats
  // --help. After that, arguments run left to right: --help before a wrong argument returns help,
  // and after one returns the error.
  static std::variant<Matches, Exit> run(const Command& cmd, const std::vector<std::string>& args) {
    Matches m;
    std::vector<const Arg*> given;  // in command-line order, for conflict reports
    auto unexpected = [&](const std::string& a) {
      return Exit{1,
                  usage_error(cmd, "Found argument '" + a + "' which wasn't expected, or isn't valid in this context")};
    };
    for (const std::string& a : args)
      if (!check_utf8(a).ok()) return Exit{1, usage_error(cmd, "Invalid UTF-8 was detected in one or more arguments")};

    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // "--" is accepted only as the last argument; the one that follows it is reported as
      // unexpected.
      if (a == "--") {
        if (i + 1 < args.size()) return unexpected(args[i + 1]);
        break;
      }
      if (a == "-h" || a == "--help") return Exit{0, help_text(cmd)};
      if (a == "-V" || a == "--version") return Exit{0, cmd.name + " " + cmd.version + "\n"};
      // Needs "--" plus at least one character. Other single-dash forms and bare words are
      // unexpected.
      if (a.size() < 3 || a.compare(0, 2, "--") != 0) return unexpected(a);

      std::string_view body(a);
      body.remove_prefix(2);
      std::optional<std::string> inline_value;
      // The split is at the first '=': "--out=a=b" gives "a=b" and "--out=" gives an empty value.
      if (auto eq = body.find('='); eq != std::string_view::npos) {
        inline_value = std::string(body.substr(eq + 1));
        body = body.substr(0, eq);
      }
      auto it = std::find_if(cmd.args.begin(), cmd.args.end(), [&](const Arg& x) { return x.long_name == body; });
      if (it == cmd.args.end()) return unexpected(a);
      const Arg& arg = *it;
      // A flag that takes no value is rejected when written with '='.
      if (!arg.takes_value && inline_value) return unexpected(a);
      // A repeat is rejected even when it carries a different value.
      if (m.present_.count(arg.id))
        return Exit{1, usage_error(cmd, "The argument '" + arg_text(arg) +
                                            "' was provided more than once, but cannot be used multiple times")};
      // Conflicts are checked in both directions, so declaring them on one of the two arguments is
      // enough. The report names the earliest given argument that clashes.
      for (const Arg* g : given) {
        bool clash = std::count(arg.conflicts_with.begin(), arg.conflicts_with.end(), g->id) > 0 ||
                     std::count(g->conflicts_with.begin(), g->conflicts_with.end(), arg.id) > 0;
        if (clash)
          return Exit{
              1, usage_error(cmd, "The argument '" + arg_text(arg) + "' cannot be used with '" + arg_text(*g) + "'")};
      }
      if (arg.takes_value) {
        if (inline_value) {
          m.values_[arg.id] = *inline_value;
        } else {
          // The next argument is taken as the value when it is empty, does not start with '-', is
          // "-" alone, or is a negative number. So "--gain -5" works, while "--out --x", or --out
          // as the last argument, fails.
          bool next_is_value = i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-' ||
                                                       args[i + 1] == "-" || is_negative_number(args[i + 1]));
          if (!next_is_value)
            return Exit{
                1, usage_error(cmd, "The argument '" + arg_text(arg) + "' requires a value but none was supplied")};
          // Advancing i here consumes the value, so it is not parsed as an argument.
          m.values_[arg.id] = args[++i];
        }
      }
      m.present_.insert(arg.id);
      given.push_back(&arg);
    }
    // Defaults go only into values_; present_ keeps only what the command line gave.
    for (const Arg& a : cmd.args)
      if (a.takes_value && a.default_value && !m.values_.count(a.id)) m.values_[a.id] = *a.default_value;
    return m;
  }
};

std::variant<Matches, Exit> parse(const Command& cmd, const std::vector<std::string>& args) {
  return Parser::run(cmd, args);
}

}  // namespace q2::cli
