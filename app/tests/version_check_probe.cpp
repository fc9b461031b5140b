// Runs the program's version check alone on an event loop, as the start-up
// places it, until standard input closes. Used by version_check_https_test.py.
//
//   version_check_probe [--interval-ms N] [--timeout-ms N]
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <unistd.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "app/startup/version_check_start.h"
#include "common/log.h"

int main(int argc, char** argv) {
  version_check::VersionCheckOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    auto ms = std::chrono::milliseconds(std::stoll(argv[i + 1]));
    if (std::strcmp(argv[i], "--interval-ms") == 0) options.interval = ms;
    if (std::strcmp(argv[i], "--timeout-ms") == 0) options.limits.timeout = ms;
  }
  q2::log::init();
  boost::asio::io_context ioc;
  auto started = app::start_version_check(ioc, options);
  if (!started.ok()) {
    std::fprintf(stderr, "Error: %s\n", started.error().display().c_str());
    return 1;
  }
  std::printf("version check %s\n", *started ? "on" : "off");
  std::fflush(stdout);

  // Standard input closing ends the run.
  boost::asio::posix::stream_descriptor in(ioc, ::dup(STDIN_FILENO));
  char buf[64];
  std::function<void(boost::system::error_code, size_t)> on_read = [&](boost::system::error_code ec, size_t) {
    if (ec) return ioc.stop();
    in.async_read_some(boost::asio::buffer(buf), on_read);
  };
  in.async_read_some(boost::asio::buffer(buf), on_read);
  ioc.run();
  q2::log::release();
  return 0;
}
