#pragma once
// The ".env" file: found in the working directory or its nearest parent,
// its assignments added to the environment (variables already set keep
// their values).
//
// Grammar, one assignment per line:
//   [export] NAME = value
// NAME is letters, digits, "_" and "." (not starting with a digit). Blank
// lines and lines starting with "#" are ignored. A value is
//   - unquoted: the rest of the line up to a " #" comment, trimmed;
//   - 'single quoted': taken as written;
//   - "double quoted": with the escapes \n \r \t \" \\ \' and \$.
// A comment may follow a quoted value. No variable substitution.
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common/error_chain.h"
#include "common/io_error.h"
#include "common/result.h"

namespace app {

class DotenvError {
 public:
  static DotenvError line_parse(std::string line, size_t index);
  static DotenvError io(q2::IoError e);

  // "Error parsing line: 'x y', error at line index: 2", or the I/O error's text.
  std::string display() const;
  std::string description() const;
  // LineParse("x y", 2) or Io(Os { ... })
  std::string debug() const;
  // The I/O error behind an I/O failure; nullptr otherwise.
  const q2::ErrorBase* source() const { return io_source_.get(); }

  bool is_line_parse() const { return !io_; }
  const std::optional<q2::IoError>& io_error() const { return io_; }

 private:
  std::string line_;
  size_t index_ = 0;
  std::optional<q2::IoError> io_;
  std::shared_ptr<const q2::ErrorBase> io_source_;
};

// One line of the file: nothing for blank and comment lines, else the name
// and value.
q2::Result<std::optional<std::pair<std::string, std::string>>, DotenvError> parse_dotenv_line(const std::string& line);

// The first "<dir>/.env" that is a file, from `start_dir` up to the root.
q2::Result<std::string, DotenvError> find_dotenv(const std::string& start_dir);

// Receives each assignment of a file, in order.
using DotenvAssign = std::function<void(const std::string& name, const std::string& value)>;

// Reads the lines of an open file and hands each assignment to `assign`.
// Stops at the first line that is not UTF-8 or does not parse; the earlier
// assignments have been handed over.
q2::Status<DotenvError> read_dotenv(std::FILE* f, const DotenvAssign& assign);

// Adds the assignments of `path` to the environment, keeping variables
// already set. Stops at the first line that does not parse; the earlier
// assignments stay in force.
q2::Status<DotenvError> load_dotenv_file(const std::string& path);

// find_dotenv from the working directory, then load_dotenv_file.
q2::Status<DotenvError> load_dotenv();

}  // namespace app
