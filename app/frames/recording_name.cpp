#include "app/frames/recording_name.h"

#include "common/debug_text.h"

namespace app {
namespace {

// The conversions the C library formats for us (glibc strftime).
constexpr std::string_view kConversions = "aAbBcCdDeFgGhHIjklmMnpPrRsStTuUVwWxXyYzZ%";
constexpr std::string_view kFlags = "-_0^#";

q2::Unexpected<FileNameTemplateError> refuse(std::string text) {
  return q2::Err(FileNameTemplateError{std::move(text)});
}

bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string log_quote(std::string_view name) {
  if (name.size() <= kLogQuoteBytes) return q2::debug_str(name);
  // A cut inside a character would show as stray \x.. escapes.
  size_t cut = kLogQuoteBytes;
  for (int back = 0; back < 3 && cut > 0 && utf8_continuation(name[cut]); ++back) --cut;
  if (utf8_continuation(name[cut])) cut = kLogQuoteBytes;  // not a character anyway
  return q2::debug_str(name.substr(0, cut)) + "\u2026 (first " + std::to_string(cut) + " of " +
         std::to_string(name.size()) + " bytes)";
}

q2::Result<std::string, FileNameTemplateError> format_file_name(std::string_view tmpl, const std::tm& local) {
  std::string out;
  out.reserve(tmpl.size() + 16);
  for (size_t i = 0; i < tmpl.size(); ++i) {
    char c = tmpl[i];
    if (c != '%') {
      out += c;
      continue;
    }
    size_t start = i;
    if (i + 1 < tmpl.size() && kFlags.find(tmpl[i + 1]) != std::string_view::npos) ++i;
    if (i + 1 >= tmpl.size()) return refuse("template " + log_quote(tmpl) + " ends inside a conversion");
    char conv = tmpl[++i];
    std::string conversion(tmpl.substr(start, i + 1 - start));
    if (conv == '\0' || kConversions.find(conv) == std::string_view::npos)
      return refuse("template " + log_quote(tmpl) + " has an unknown conversion " + q2::debug_str(conversion));
    char buf[256];
    size_t n = std::strftime(buf, sizeof buf, conversion.c_str(), &local);
    out.append(buf, n);
  }
  if (out.empty()) return refuse("template " + log_quote(tmpl) + " gives an empty file name");
  if (out.back() == '/') return refuse("template " + log_quote(tmpl) + " names a directory");
  if (out.find('\0') != std::string::npos) return refuse("template " + log_quote(tmpl) + " holds a NUL character");
  return out;
}

std::tm local_time_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace app
