/*
 * Replaces each invalid UTF-8 part with U+FFFD and keeps the valid runs, by running check_utf8
 * again on what follows each error.
 */
#include "common/utf8_lossy.h"

#include "common/utf8_error.h"

namespace q2 {

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (;;) {
    auto ok = check_utf8(bytes);
    if (ok.ok()) {
      out.append(bytes);
      return out;
    }
    const Utf8Error& e = ok.error();
    out.append(bytes.substr(0, e.valid_up_to));
    out.append("\xEF\xBF\xBD");
    // A cut-off tail gets one replacement and ends the output.
    if (!e.error_len) return out;
    bytes.remove_prefix(e.valid_up_to + *e.error_len);
  }
}

}  // namespace q2
