/*
 * Runs a complete UI server on a loopback port chosen by the system, with its own io_context
 * thread, wired like the program plus hooks for tests. The constructor binds first so the port is
 * known, then spawns the tasks. The event-stream handler and the broadcaster send into one
 * connection-event queue; count_announcements counts those events and forwards them into a second
 * queue read by the tracker. command_sink records each browser callback and can be held from the
 * test. m_ guards the counters and names read from the test thread, while callbacks_held_,
 * callbacks_gate_ and server_ are changed inside handlers posted to the loop. The destructor
 * closes every input and waits for the loop to run dry.
 */
#include <utility>  // before any Boost.Asio header

#include "ui_server_fixture.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/asio_channel.h"
#include "ui-server/frontend_assets.h"
#include "ui-server/token.h"

namespace ui_server_test {

using namespace ui_server;
using boost::asio::co_spawn;
using boost::asio::detached;

UiServer::UiServer(ServerLimits limits)
    : store(std::make_shared<Store>(wire::SharedState{})),
      connections(std::make_shared<ConnectionTable>()),
      event_streams(std::make_shared<EventStreamTable>()) {
  UiServiceConfig config{std::string(kFrontendAssetPrefix), &frontend_asset_table(), 10, "tarsio-client"};
  // opened carries new event-stream connections to the handler spawned below.
  auto [service, opened] = UiHttpService::create(config, kSecret, 10, "/tarsio-events");
  auto callbacks = service.add_callback_listener(10);
  boost::asio::ip::tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"), 0);
  // Port 0 lets the system pick a free port, read back from the bound endpoint.
  auto bound = UiHttpServer::bind(io_, ep, service, limits);
  // Thrown before loop_ exists, so there is no thread left to join.
  if (!bound.ok()) throw std::runtime_error(bound.error().display());
  server_ = std::move(bound).value();
  port_ = server_->local_endpoint().port();

  // The tasks in the order the program places them, with the counter
  // between the publisher and the tracker.
  auto [events_tx, events_rx] = make_connection_event_queue();
  auto [tracked_tx, tracked_rx] = make_connection_event_queue();
  co_spawn(io_, handle_event_stream_connection(std::move(opened), store, events_tx, connections), detached);
  co_spawn(io_, broadcast_state_changes(store->add_listener(), connections, events_tx), detached);
  co_spawn(io_, command_sink(std::move(callbacks)), detached);
  co_spawn(io_, count_announcements(std::move(events_rx), std::move(tracked_tx)), detached);
  co_spawn(io_, track_event_streams(std::move(tracked_rx), event_streams), detached);
  // The completion handler turns a failed accept loop into a test failure rather than dropping the
  // status.
  co_spawn(io_, server_->accept_loop(), [](std::exception_ptr e, q2::Status<PavoBackendError> s) {
    if (e) std::rethrow_exception(e);
    if (!s.ok()) ADD_FAILURE() << "accept loop failed: " << s.error().display();
  });
  // The thread starts last, so all tasks are queued before any of them runs.
  loop_ = std::thread([this] { io_.run(); });
}

UiServer::~UiServer() {
  // Posted because the server, the gate and the flag are used by handlers on the loop; clearing
  // the hold lets command_sink reach its closed receiver, and closing the store's listeners ends
  // the broadcaster.
  boost::asio::post(io_, [this] {
    callbacks_held_ = false;
    callbacks_gate_.cancel();
    server_->stop_accepting();
    server_->close_connections();
    server_.reset();
    store->close_listeners();
  });
  // Every task ends once its input closes, and then the loop runs out of work.
  auto done = std::async(std::launch::async, [this] { loop_.join(); });
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the event loop still had work after the shutdown";
    io_.stop();
  }
  done.wait();
}

// Blocks until finish_connections has completed within grace; an exception from it is ignored.
void UiServer::shut_down(std::chrono::milliseconds grace) {
  std::promise<void> done;
  boost::asio::post(io_, [&] {
    server_->stop_accepting();
    co_spawn(io_, server_->finish_connections(grace), [&](std::exception_ptr) { done.set_value(); });
  });
  done.get_future().wait();
}

std::string UiServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// While held, the sink waits on a timer set to the latest time point, which only a cancel ends;
// redirect_error turns that cancel into ec instead of an exception, and the loop checks the flag
// again.
boost::asio::awaitable<void> UiServer::command_sink(q2::Receiver<BrowserCallback> rx) {
  while (auto cb = co_await rx.async_recv(boost::asio::use_awaitable)) {
    while (callbacks_held_) {
      boost::system::error_code ec;
      callbacks_gate_.expires_at(boost::asio::steady_timer::time_point::max());
      co_await callbacks_gate_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    }
    // Only a to_camera callback with SetIsRecording changes the store, which lets tests see a
    // callback's effect come back through the state broadcast.
    if (cb->name == "to_camera" && cb->args.is_object() && cb->args.contains("SetIsRecording")) {
      bool on = cb->args["SetIsRecording"].get<bool>();
      store->modify([on](wire::SharedState& s) { s.is_recording = on; });
    }
    // The name is recorded after the store change, so a test that sees the count rise also sees
    // the change committed.
    std::lock_guard lk(m_);
    names_.push_back(cb->name);
    ++taken_;
  }
}

boost::asio::awaitable<void> UiServer::count_announcements(q2::Receiver<ConnectionEvent> rx,
                                                           q2::Sender<ConnectionEvent> tracker) {
  // After each await, the inner loop takes whatever else is already queued without suspending
  // again.
  while (auto ev = co_await rx.async_recv(boost::asio::use_awaitable)) {
    do {
      {
        std::lock_guard lk(m_);
        // The conditional picks which counter member to increment.
        ++(ev->kind == ConnectionEvent::Kind::Connected ? announced_.connected : announced_.disconnected);
      }
      (void)tracker.try_send(std::move(*ev));  // unbounded: never refused while the tracker runs
    } while ((ev = rx.try_recv()));
  }
}

UiServer::Announced UiServer::announced() const {
  std::lock_guard lk(m_);
  return announced_;
}

void UiServer::hold_callbacks() {
  on_loop([this] { callbacks_held_ = true; });
}

// Cancelling the gate wakes a waiting command_sink, which then finds the flag already cleared in
// this same handler.
void UiServer::release_callbacks() {
  on_loop([this] {
    callbacks_held_ = false;
    callbacks_gate_.cancel();
  });
}

// Each call signs a new random key with kSecret, the same secret the service was created with.
std::string UiServer::client_cookie() {
  return "tarsio-client=" + encode_client_token(ClientKey::new_random(), kSecret);
}

size_t UiServer::callbacks_taken() const {
  std::lock_guard lk(m_);
  return taken_;
}

std::vector<std::string> UiServer::callback_names() const {
  std::lock_guard lk(m_);
  return names_;
}

std::string host_line(const UiServer& server) { return "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"; }

// Unlike the requests from StreamClients, this one carries no Cookie header.
std::string event_stream_request(const UiServer& server) {
  return "GET /tarsio-events HTTP/1.1\r\n" + host_line(server) + "Accept: text/event-stream\r\n\r\n";
}

}  // namespace ui_server_test
