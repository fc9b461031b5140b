/*
 * Expands a file-name template one character at a time: plain characters are copied, and each "%"
 * conversion is checked against known flags and letters, then passed alone to strftime for the
 * given local time.
 */
#include "app/frames/recording_name.h"

#include "common/debug_text.h"
#include "common/log_quote.h"

namespace app {
namespace {

// The conversions the C library formats for us (glibc strftime).
constexpr std::string_view kConversions = "aAbBcCdDeFgGhHIjklmMnpPrRsStTuUVwWxXyYzZ%";
constexpr std::string_view kFlags = "-_0^#";

q2::Unexpected<FileNameTemplateError> refuse(std::string text) {
  return q2::Err(FileNameTemplateError{std::move(text)});
}

}  // namespace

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
    // At most one flag is taken: "%-d" gives the conversion "%-d" with letter 'd', while "%--d" is
    // refused because its letter is '-'.
    if (i + 1 < tmpl.size() && kFlags.find(tmpl[i + 1]) != std::string_view::npos) ++i;
    // A "%" or "%-" at the very end is refused here, before reading past the template.
    if (i + 1 >= tmpl.size()) return refuse("template " + q2::log_quote(tmpl) + " ends inside a conversion");
    char conv = tmpl[++i];
    std::string conversion(tmpl.substr(start, i + 1 - start));
    if (conv == '\0' || kConversions.find(conv) == std::string_view::npos)
      return refuse("template " + q2::log_quote(tmpl) + " has an unknown conversion " + q2::debug_str(conversion));
    char buf[256];
    // strftime gives 0 when the text would not fit in 256 bytes or is empty, and nothing is
    // appended then.
    size_t n = std::strftime(buf, sizeof buf, conversion.c_str(), &local);
    out.append(buf, n);
  }
  // Checked on the whole result: a template made only of conversions that give nothing is refused
  // here.
  if (out.empty()) return refuse("template " + q2::log_quote(tmpl) + " gives an empty file name");
  if (out.back() == '/') return refuse("template " + q2::log_quote(tmpl) + " names a directory");
  if (out.find('\0') != std::string::npos) return refuse("template " + q2::log_quote(tmpl) + " holds a NUL character");
  return out;
}

std::tm local_time_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // On failure local stays zeroed, since it was value-initialised.
  localtime_r(&now, &local);
  return local;
}

}  // namespace app
