#pragma once
// A system I/O error: an errno value, or a custom message.
#include <cerrno>
#include <string>

namespace q2 {

struct IoError {
  int code = 0;         // errno; 0 for a custom error
  std::string message;  // the custom error's text (code == 0)

  static IoError from_errno(int e) { return IoError{e, {}}; }
  static IoError last() { return from_errno(errno); }
  static IoError custom(std::string msg) { return IoError{0, std::move(msg)}; }

  // "No such file or directory (os error 2)", or the custom text.
  std::string display() const;
  std::string description() const { return display(); }
  // Os { code: 2, kind: NotFound, message: "No such file or directory" }
  // or Custom { kind: Other, error: "text" }
  std::string debug() const;
};

}  // namespace q2
