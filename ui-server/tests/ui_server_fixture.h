#pragma once
// The UI backend wired as the program wires it, on 127.0.0.1 (a free port),
// with the event loop on its own thread: the HTTP server (with the limits
// given) and service, the state store with the state publisher and the
// stream tracker, and a fake command sink taking the callbacks. The sink
// applies {"name":"to_camera","args":{"SetIsRecording":b}} to the store, as
// the application would, and records the name of every callback. It can be
// held: callbacks then fill the listener's queue and wait for room. The
// publisher's announcements pass through a counter on their way to the
// stream tracker.
#include <utility>  // before any Boost.Asio header

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/eventually.h"
#include "ui-server/http_server.h"
#include "ui-server/state_events.h"
#include "ui-server/state_store.h"
#include "wire/shared_state.h"

namespace ui_server_test {

using Store = ui_server::StateStore<wire::SharedState>;

class UiServer {
 public:
  static constexpr const char* kSecret = "fixture-secret";

  explicit UiServer(ui_server::ServerLimits limits = {});
  ~UiServer();  // ends every task and joins the loop thread

  uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;

  // Runs f() on the loop thread and returns its result.
  template <class F>
  auto on_loop(F f) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    boost::asio::post(io_, [&task] { task(); });
    return result.get();
  }
  size_t open_connections() {
    return on_loop([this] { return server_->open_connections(); });
  }

  // What the program does after the stop signal: stop accepting, give open
  // connections `grace`, then end them. Returns once done.
  void shut_down(std::chrono::milliseconds grace);

  size_t callbacks_taken() const;
  std::vector<std::string> callback_names() const;
  // While held, the sink takes at most one more callback: once the
  // listener's queue (10) is full too, a callback's request waits for room
  // and stays unanswered until released.
  void hold_callbacks();
  void release_callbacks();

  // A client cookie as the server issues it ("tarsio-client=<token>").
  static std::string client_cookie();

  // ConnectionEvent messages the publisher has sent so far, by kind.
  struct Announced {
    size_t connected = 0;
    size_t disconnected = 0;
  };
  Announced announced() const;

  std::shared_ptr<Store> store;
  std::shared_ptr<ui_server::ConnectionTable> connections;
  std::shared_ptr<ui_server::EventStreamTable> event_streams;

 private:
  boost::asio::awaitable<void> command_sink(q2::Receiver<ui_server::BrowserCallback> rx);
  boost::asio::awaitable<void> count_announcements(q2::Receiver<ui_server::ConnectionEvent> rx,
                                                   q2::Sender<ui_server::ConnectionEvent> tracker);

  boost::asio::io_context io_;
  boost::asio::steady_timer callbacks_gate_{io_};
  bool callbacks_held_ = false;  // on the loop thread
  std::shared_ptr<ui_server::UiHttpServer> server_;
  uint16_t port_ = 0;
  std::thread loop_;
  mutable std::mutex m_;
  std::vector<std::string> names_;
  size_t taken_ = 0;
  Announced announced_;
};

using q2::testing::eventually;

// "Host: 127.0.0.1:<port>\r\n" of the server.
std::string host_line(const UiServer& server);
// A whole request for an event stream, without a cookie.
std::string event_stream_request(const UiServer& server);

// What a state event begins with on an event stream.
inline const std::string kStateEvent = "event: pavo_backend\ndata: ";

}  // namespace ui_server_test
