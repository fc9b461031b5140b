#pragma once
// The stop signal of the event loop: completes at the first interrupt,
// SIGTERM or SIGHUP, or when a worker asks for the orderly end
// (request_shutdown). Until the loop installs the handlers (the whole
// start-up) these signals keep their default effect; SIGHUP ignored from the
// start (nohup) stays ignored.
// Once installed, the signal handlers stay for the rest of the process, so
// later signals (during the drain or while main waits for the frame thread)
// change nothing.
//
//   ShutdownSignal stop(ioc.get_executor());
//   co_await stop.wait();   // prints "shutting down" for a signal
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace app {

class ShutdownSignal {
 public:
  explicit ShutdownSignal(const boost::asio::any_io_executor& ex);
  ~ShutdownSignal();
  ShutdownSignal(const ShutdownSignal&) = delete;
  ShutdownSignal& operator=(const ShutdownSignal&) = delete;

  // Installs the handlers (on the first call), then waits. For a signal it
  // prints "shutting down" on standard output before completing; when the
  // handlers cannot be installed or the wait fails it completes at once and
  // prints nothing.
  boost::asio::awaitable<void> wait();

  // Wakes the signal of the running loop for a worker's request. False when
  // no loop has made a signal yet; after the loop has gone it still counts
  // as taken (main is already on the orderly path).
  static bool notify_running();

 private:
  boost::asio::posix::stream_descriptor fd_;
};

}  // namespace app
