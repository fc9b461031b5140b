// The answer of the release server's version check: decoded, and a newer
// version announced as the program does. The notice is one line.
#include <string>

#include "fuzz_support.h"
#include "version-check/version_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  q2_fuzz::LogLines log;
  std::string_view body = q2_fuzz::as_text(data, size);
  auto r = version_check::decode_version_response(body);
  if (!r.ok()) (void)r.error().display();

  auto running = version_check::SemVer::parse("0.1.11");
  q2_fuzz::check(running.ok(), "the running version parses");
  version_check::NewestVersion newest({"quillet2-pylon", *running});
  std::string notice;
  version_check::handle_version_response(body, newest, [&](std::string_view text) { notice.append(text); });
  if (!notice.empty()) {
    q2_fuzz::check(r.ok(), "only a decoded answer is announced");
    q2_fuzz::check(
        notice.back() == '\n' && !q2_fuzz::has_raw_control(std::string_view(notice).substr(0, notice.size() - 1)),
        "the notice is one line");
  }
  return 0;
}
