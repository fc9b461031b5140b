#include "common/shared_text.h"

#include <cstring>
#include <ostream>

namespace q2 {

SharedText::SharedText(std::string_view text)
    : SharedText(build(text.size(), [&](char* out) { std::memcpy(out, text.data(), text.size()); })) {}

SharedText& SharedText::operator+=(std::string_view more) {
  if (more.empty()) return *this;
  const std::string_view head = view();
  return *this = build(head.size() + more.size(), [&](char* out) {
    std::memcpy(out, head.data(), head.size());
    std::memcpy(out + head.size(), more.data(), more.size());
  });
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

}  // namespace q2
