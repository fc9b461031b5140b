/*
 * load_dotenv takes the working directory, find_dotenv walks up it to the first regular ".env",
 * and load_dotenv_file opens that file. read_dotenv then reads it line by line with getline,
 * checks each line is UTF-8, parses it with parse_dotenv_line and passes each assignment to setenv
 * without overwriting. DotenvError holds either the raw line with a character index or an IoError;
 * for the latter it also keeps a shared IoErrorLink that source() exposes.
 */
#include "app/entry/dotenv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "common/debug_text.h"
#include "common/utf8_error.h"

namespace app {
namespace {

// The I/O error as a link of a cause chain.
class IoErrorLink final : public q2::ErrorBase {
 public:
  // Wraps the IoError so it can stand in a cause chain through the ErrorBase interface; every text
  // is forwarded unchanged.
  explicit IoErrorLink(q2::IoError e) : e_(std::move(e)) {}
  std::string display() const override { return e_.display(); }
  std::string description() const override { return e_.description(); }
  std::string debug() const override { return e_.debug(); }

 private:
  q2::IoError e_;
};

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

}  // namespace

DotenvError DotenvError::line_parse(std::string line, size_t index) {
  DotenvError e;
  e.line_ = std::move(line);
  e.index_ = index;
  return e;
}

DotenvError DotenvError::io(q2::IoError io) {
  DotenvError e;
  // The link receives a copy of `io` before `io` is moved into io_; swapping these two lines would
  // leave the link with a moved-from error.
  e.io_source_ = std::make_shared<IoErrorLink>(io);
  e.io_ = std::move(io);
  return e;
}

std::string DotenvError::display() const {
  if (io_) return io_->display();
  return fmt::format("Error parsing line: '{}', error at line index: {}", line_, index_);
}

// For parse errors the line and index appear only in display and debug.
std::string DotenvError::description() const { return io_ ? io_->description() : "Error parsing line"; }

std::string DotenvError::debug() const {
  if (io_) return "Io(" + io_->debug() + ")";
  return fmt::format("LineParse({}, {})", q2::debug_str(line_), index_);
}

q2::Result<std::optional<std::pair<std::string, std::string>>, DotenvError> parse_dotenv_line(const std::string& raw) {
  std::string_view line(raw);
  // Drops a single trailing carriage return, so CRLF files parse like LF files.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const size_t n = line.size();
  size_t i = 0;
  auto skip_space = [&] {
    while (i < n && is_space(line[i])) ++i;
  };
  auto fail = [&](size_t at) { return q2::Err(DotenvError::line_parse(raw, at)); };

  // The environment cannot hold a zero byte.
  if (size_t z = line.find('\0'); z != std::string_view::npos) return fail(z);
  skip_space();
  if (i == n || line[i] == '#') return std::optional<std::pair<std::string, std::string>>{};
  // "export" counts as a keyword only when a space follows. "export=1" and "exportX=1" are
  // therefore read as variables named "export" and "exportX".
  if (line.substr(i, 6) == "export" && i + 6 < n && is_space(line[i + 6])) {
    i += 6;
    skip_space();
  }
  size_t name_start = i;
  // For example, "1A=x" fails at the index of '1'.
  if (i == n || !is_name_start(line[i])) return fail(i);
  while (i < n && is_name_char(line[i])) ++i;
  std::string name(line.substr(name_start, i - name_start));
  skip_space();
  if (i == n || line[i] != '=') return fail(i);
  ++i;
  skip_space();

  std::string value;
  // Single quotes take no escapes; a missing closing quote fails at the line's end index n.
  if (i < n && line[i] == '\'') {
    size_t close = line.find('\'', i + 1);
    if (close == std::string_view::npos) return fail(n);
    value = line.substr(i + 1, close - i - 1);
    i = close + 1;
  } else if (i < n && line[i] == '"') {
    // Inside double quotes, an escape not in the switch fails at that character: for "A=\"a\q\""
    // the error index is the q.
    for (++i;; ++i) {
      if (i >= n) return fail(n);
      char c = line[i];
      if (c == '"') break;
      if (c != '\\') {
        value += c;
        continue;
      }
      if (++i >= n) return fail(n);
      switch (line[i]) {
        case 'n':
          value += '\n';
          break;
        case 'r':
          value += '\r';
          break;
        case 't':
          value += '\t';
          break;
        case '"':
        case '\\':
        case '\'':
        case '$':
          value += line[i];
          break;
        default:
          return fail(i);
      }
    }
    ++i;
  } else {
    // A '#' starts a comment only when a space precedes it and it is not the value's first
    // character. "A=x#y" gives "x#y", "A=x #y" gives "x", and "A=#y" gives "#y". Trailing spaces
    // are trimmed, and the trailing check below is skipped.
    size_t end = i;
    while (end < n && !(line[end] == '#' && end > i && is_space(line[end - 1]))) ++end;
    std::string_view v = line.substr(i, end - i);
    while (!v.empty() && is_space(v.back())) v.remove_suffix(1);
    return std::optional<std::pair<std::string, std::string>>{{std::move(name), std::string(v)}};
  }
  // After a quoted value only spaces or a comment may follow, even without a space before '#'.
  // "A='x' y" fails at the y.
  skip_space();
  if (i < n && line[i] != '#') return fail(i);
  return std::optional<std::pair<std::string, std::string>>{{std::move(name), std::move(value)}};
}

q2::Result<std::string, DotenvError> find_dotenv(const std::string& start_dir) {
  std::filesystem::path dir(start_dir);
  for (;;) {
    std::string candidate = (dir / ".env").string();
    struct stat st {};
    // A ".env" that exists but is not a regular file, such as a directory, is skipped. ENOENT and
    // ENOTDIR move the search up a level; any other stat error ends it.
    if (::stat(candidate.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode)) return candidate;
    } else if (errno != ENOENT && errno != ENOTDIR) {
      return q2::Err(DotenvError::io(q2::IoError::last()));
    }
    auto parent = dir.parent_path();
    // Stops at the root, where parent_path returns the path itself, or at the top of a relative
    // path, where it is empty.
    if (parent == dir || parent.empty()) break;
    dir = parent;
  }
  return q2::Err(DotenvError::io(q2::IoError::custom("path not found")));
}

q2::Status<DotenvError> read_dotenv(std::FILE* f, const DotenvAssign& assign) {
  struct LineBuffer {
    char* data = nullptr;
    size_t cap = 0;
    ~LineBuffer() { std::free(data); }
  } buf;
  for (;;) {
    // Cleared so that end of file (len < 0 with errno still 0) can be told apart from a read
    // error.
    errno = 0;
    ssize_t len = ::getline(&buf.data, &buf.cap, f);
    if (len < 0) {
      if (errno != 0) return q2::Err(DotenvError::io(q2::IoError::last()));
      return q2::Unit{};
    }
    std::string line(buf.data, static_cast<size_t>(len));
    // Only the newline is removed here; a carriage return is left for parse_dotenv_line.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!q2::check_utf8(line).ok())
      return q2::Err(DotenvError::io(q2::IoError::custom("stream did not contain valid UTF-8")));
    // Returns the first parse error; assignments from earlier lines have already been passed on.
    Q2_TRY(auto assignment, parse_dotenv_line(line));
    if (assignment) assign(assignment->first, assignment->second);
  }
}

q2::Status<DotenvError> load_dotenv_file(const std::string& path) {
  // The unique_ptr closes the file on every return.
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return q2::Err(DotenvError::io(q2::IoError::last()));
  return read_dotenv(f.get(), [](const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), /*overwrite=*/0);
  });
}

q2::Status<DotenvError> load_dotenv() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // A failure to read the current directory becomes an IoError carrying the same errno value.
  if (ec) return q2::Err(DotenvError::io(q2::IoError::from_errno(ec.value())));
  Q2_TRY(std::string path, find_dotenv(cwd.string()));
  return load_dotenv_file(path);
}

}  // namespace app
