#pragma once
// Standard output of a death test's child, sent to a file in which the child
// leaves a line that is still in the stream's buffer when the child ends the
// process; the parent reads the file afterwards. An end that does not write
// out standard output loses the line.
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/testing/files.h"

namespace app::testing {

inline constexpr const char* kBufferedLine = "written before the end\n";

class ChildStdout {
 public:
  explicit ChildStdout(std::filesystem::path path) : path_(std::move(path)) {}

  // In the child: standard output to the file, fully buffered, one line in
  // the buffer.
  void leave_buffered_line() const {
    if (!std::freopen(path_.c_str(), "w", stdout)) return;
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::fputs(kBufferedLine, stdout);
  }
  // In the parent, after the child's end.
  std::string text() const { return q2::testing::read_file(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace app::testing
