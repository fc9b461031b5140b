#pragma once
// Standard output of a death test's child, sent to a file in which the child
// leaves a line that is still in the stream's buffer when the child ends the
// process; the parent reads the file afterwards. An end that does not write
// out standard output loses the line.
//
// The child may run the test body anew in a fresh process, so the file is
// named after the parent's process id (the child's parent), not after
// anything the body makes.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/testing/files.h"

namespace app::testing {

inline constexpr const char* kBufferedLine = "written before the end\n";

class ChildStdout {
 public:
  explicit ChildStdout(std::string name) : name_(std::move(name)) {}
  ~ChildStdout() {
    std::error_code ec;
    std::filesystem::remove(path(::getpid()), ec);
  }
  ChildStdout(const ChildStdout&) = delete;
  ChildStdout& operator=(const ChildStdout&) = delete;

  // In the child: standard output to the file, fully buffered, one line in
  // the buffer.
  void leave_buffered_line() const {
    if (!std::freopen(path(::getppid()).c_str(), "w", stdout)) return;
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    std::fputs(kBufferedLine, stdout);
  }
  // In the parent, after the child's end.
  std::string text() const { return q2::testing::read_file(path(::getpid())); }

 private:
  std::filesystem::path path(pid_t parent) const {
    return std::filesystem::temp_directory_path() / ("q2-child-stdout-" + std::to_string(parent) + "-" + name_);
  }
  std::string name_;
};

}  // namespace app::testing
