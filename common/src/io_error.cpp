/*
 * Formats IoError values. A nonzero code is shown by its strerror text and number; the debug form
 * also carries a kind name mapped from the errno. Code 0 marks a custom error, which is carried
 * only by its message.
 */
#include "common/io_error.h"

#include <cstring>

#include "common/debug_text.h"

namespace q2 {
namespace {

// Some errno values share a name, such as EACCES and EPERM, and any code not listed maps to
// "Other".
const char* kind_name(int code) {
  switch (code) {
    case ENOENT:
      return "NotFound";
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    case ECONNREFUSED:
      return "ConnectionRefused";
    case ECONNRESET:
      return "ConnectionReset";
    case ECONNABORTED:
      return "ConnectionAborted";
    case ENOTCONN:
      return "NotConnected";
    case EADDRINUSE:
      return "AddrInUse";
    case EADDRNOTAVAIL:
      return "AddrNotAvailable";
    case EPIPE:
      return "BrokenPipe";
    case EEXIST:
      return "AlreadyExists";
    case EAGAIN:
      return "WouldBlock";
    case EINVAL:
      return "InvalidInput";
    case ETIMEDOUT:
      return "TimedOut";
    case EINTR:
      return "Interrupted";
    default:
      return "Other";
  }
}

}  // namespace

std::string IoError::display() const {
  // Code 2, for example, displays as strerror(2) followed by " (os error 2)".
  if (code == 0) return message;
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string IoError::debug() const {
  // The kind is always Other for custom errors, whatever the message says.
  if (code == 0) return "Custom { kind: Other, error: " + debug_str(message) + " }";
  return "Os { code: " + std::to_string(code) + ", kind: " + kind_name(code) +
         ", message: " + debug_str(std::strerror(code)) + " }";
}

}  // namespace q2
