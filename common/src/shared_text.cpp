/*
 * Builds SharedText values by copying string pieces into one new buffer: the constructor and +=
 * both go through concat, which sums the piece sizes first so that build fills exactly that many
 * bytes.
 */
#include "common/shared_text.h"

#include <algorithm>
#include <ostream>

namespace q2 {

SharedText::SharedText(std::string_view text) : SharedText(concat({text})) {}

SharedText SharedText::concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view p : parts) size += p.size();
  return build(size, [&](char* out) {
    for (std::string_view p : parts) out = std::copy(p.begin(), p.end(), out);
  });
}

SharedText& SharedText::operator+=(std::string_view more) {
  // Adding nothing keeps the current text instead of building a copy.
  if (more.empty()) return *this;
  return *this = concat({view(), more});
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

}  // namespace q2
