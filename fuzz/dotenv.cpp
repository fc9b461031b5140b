// The ".env" file read at start-up: every line as the program reads it,
// assignments collected instead of set in the environment.
#include <cstdio>
#include <memory>

#include "app/entry/dotenv.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  q2_fuzz::LogLines log;
  static char empty = 0;
  std::unique_ptr<FILE, int (*)(FILE*)> f(
      size == 0 ? fmemopen(&empty, 1, "r") : fmemopen(const_cast<uint8_t*>(data), size, "r"), &std::fclose);
  q2_fuzz::check(f != nullptr, "fmemopen");
  if (size == 0) std::fgetc(f.get());  // now at its end
  auto read = app::read_dotenv(f.get(), [](const std::string& name, const std::string& value) {
    q2_fuzz::check(!name.empty(), "an assignment has a name");
    q2_fuzz::check(name.find('=') == std::string::npos && value.find('\0') == std::string::npos,
                   "an assignment fits setenv");
  });
  if (!read.ok()) {
    (void)read.error().display();
    (void)read.error().description();
    (void)read.error().debug();
  }
  return 0;
}
