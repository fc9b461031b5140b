#pragma once
// The main thread's event loop: the HTTP server and the long-running tasks
// of the start-up, until the stop signal; then the orderly end of the
// tasks, so that every queue they hold is released.
//
//   EventLoop loop;
//   loop.serve(endpoint, service);   // binds the UI server; the loop owns it
//   loop.spawn("name", task(), closer, EventLoop::Stage::Streams);
//   auto served = loop.run();    // until the first interrupt (or a worker's request)
//   loop.finish();               // ends the tasks stage by stage
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/error/tarsio_error.h"
#include "common/result.h"
#include "ui-server/http_server.h"

namespace app {

// How long open connections get after the stop signal.
inline constexpr std::chrono::milliseconds kShutdownWait{1000};

class EventLoop {
 public:
  // The order in which tasks are ended: the callback dispatcher first (it
  // feeds the camera commands), then the camera commands (they feed the
  // frame queue), then the state publisher, and the rest with the loop.
  enum class Stage { Callbacks, Commands, Streams, Last };

  EventLoop();
  ~EventLoop();

  boost::asio::io_context& io() { return *io_; }

  // Binds the UI HTTP server to `endpoint` on this loop. The loop is its
  // only owner: the server's sockets and timers belong to the io_context,
  // so finish() releases the server before the io_context.
  q2::Status<TarsioError> serve(const boost::asio::ip::tcp::endpoint& endpoint, ui_server::UiHttpService service);

  // Places the task on the loop (it runs once the loop runs). `close` makes
  // it end: it closes the queue the task waits on.
  void spawn(std::string name, boost::asio::awaitable<void> task, std::function<void()> close, Stage stage);

  // Serves until the stop signal, stops accepting, gives open connections
  // kShutdownWait, then returns. Fails only when the accept loop fails.
  q2::Status<TarsioError> run();

  // Ends the tasks stage by stage and releases the loop with what is left
  // on it (the server, the frame pump, the version check). Operations that
  // other threads can still complete (queue sends and receives, wakes) are
  // dropped with the loop and do nothing afterwards.
  void finish();

 private:
  struct Task {
    std::string name;
    std::function<void()> close;
    Stage stage;
    std::shared_ptr<bool> ended;
  };
  boost::asio::awaitable<void> supervise();
  void poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

  std::unique_ptr<boost::asio::io_context> io_;
  std::shared_ptr<ui_server::UiHttpServer> server_;
  std::vector<Task> tasks_;
  std::optional<ui_server::PavoBackendError> accept_failure_;
};

}  // namespace app
