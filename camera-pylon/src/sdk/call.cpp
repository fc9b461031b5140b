/*
 * Backs the SDK call macros: it logs traced calls, turns a shim return code into a result or a
 * program stop, and checks names and text crossing to and from the SDK. chain_result makes any
 * code other than SHIM_NO_ERROR into a PylonError of that kind, while panic_result stops the
 * program with the code's name.
 */
#include "call.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/debug_text.h"
#include "common/utf8_error.h"

namespace camera_pylon::sdk::detail {

void trace_call(const char* pattern, const char* function, const char* file, int line) {
  q2::log::write(q2::log::Level::Trace, kTarget,
                 fmt::format("calling {} on {} in {}:{}", pattern, function, file, line));
}

PylonStatus chain_result(uint32_t code) {
  if (code == SHIM_NO_ERROR) {
    Q2_TRACE(kTarget, "  pylon_try_chain OK");
    return {};
  }
  return q2::Err(PylonError(PylonErrorKind::from_code(code)));
}

void panic_result(uint32_t code) {
  if (code == SHIM_NO_ERROR) {
    Q2_TRACE(kTarget, "  pylon_try_panic OK");
    return;
  }
  Q2_TRACE(kTarget, "  pylon_try_panic err");
  fatal("got error " + debug_name(static_cast<ShimErrorCode>(code)));
}

void fatal(const std::string& message) {
  std::string line = message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // Standard error is flushed before abort, so the message is written before the program ends.
  std::abort();
}

std::string c_name(std::string_view name) {
  // A zero byte would end the name early once the SDK reads it as C text, so it stops the program
  // instead.
  if (name.find('\0') != std::string_view::npos)
    fatal("name given to the camera SDK contains a zero byte: " + q2::debug_str(name));
  return std::string(name);
}

PylonResult<std::string> text_from_buffer(const char (&buffer)[kTextBuffer]) {
  // For a buffer holding "abc" then zeros, memchr finds the zero at index 3 and the text is "abc".
  const void* end = std::memchr(buffer, 0, kTextBuffer);
  // A full buffer has no terminating zero: the text may go on, so refuse it
  // rather than hand out a cut value.
  if (!end) return q2::Err(PylonError("text from the camera SDK is 300 bytes or longer"));
  std::string_view text(buffer, size_t(static_cast<const char*>(end) - buffer));
  auto utf8 = q2::check_utf8(text);
  if (!utf8.ok()) return q2::Err(PylonError(PylonErrorKind::Utf8Error{utf8.error()}));
  return std::string(text);
}

}  // namespace camera_pylon::sdk::detail
