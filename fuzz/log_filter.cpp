// The log filter from QUILLET2_LOG: directives and a message expression.
// A malformed part must only add its warning (which quotes the part as the
// operator wrote it, line ends included).
#include <string>
#include <vector>

#include "common/log_filter.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> warnings;
  auto filter = q2::log::Filter::parse(q2_fuzz::as_text(data, size), &warnings);
  for (auto target : {"tarsio", "image_tracker::ros", "pavo_backend::lowlevel", ""})
    for (int l = 0; l <= 5; ++l) (void)filter.allows(static_cast<q2::log::Level>(l), target);
  (void)filter.allows_message("got camera Basler a2A1920 (40012345)");
  (void)filter.allows_message("");
  q2_fuzz::check(filter.max_level() >= -1 && filter.max_level() <= 5, "max_level is a level or -1");
  return 0;
}
