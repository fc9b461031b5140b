#include "common/log_quote.h"

#include <algorithm>

#include "common/debug_text.h"

namespace q2 {
namespace {

constexpr size_t kMarkBytes = 48;

// "… (first 1024 of 49154 bytes)": what a cut quote shows of the text.
void append_mark(std::string& out, size_t shown, size_t total) {
  out += "\u2026 (first ";
  out += std::to_string(shown);
  out += " of ";
  out += std::to_string(total);
  out += " bytes)";
}

// The escapes of the text's head, the mark when cut; `quote` adds the
// quotes and debug_str's \" and \' escapes.
std::string quote_head(std::string_view text, bool quote) {
  std::string out;
  out.reserve(std::min(text.size(), kLogQuoteBytes) + 2 + kMarkBytes);
  if (quote) out += '"';
  size_t shown = append_escaped(out, text, quote, kLogQuoteBytes);
  if (quote) out += '"';
  if (shown < text.size()) append_mark(out, shown, text.size());
  return out;
}

}  // namespace

std::string log_quote(std::string_view text) { return quote_head(text, true); }

std::string log_escape(std::string_view text) { return quote_head(text, false); }

std::string log_cut(std::string_view text) {
  std::string escaped;
  escaped.reserve(std::min(text.size(), kLogQuoteBytes));
  size_t shown = append_escaped(escaped, text, true, kLogQuoteBytes);
  std::string out(text.substr(0, shown));
  if (shown < text.size()) append_mark(out, shown, text.size());
  return out;
}

}  // namespace q2
