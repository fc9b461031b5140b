#include "app/loop/event_loop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <thread>

#include "app/log_target.h"
#include "app/loop/process_exit.h"
#include "app/loop/shutdown_signal.h"
#include "common/log.h"

namespace app {
namespace {
// How long the tasks of one stage get to end once their queue is closed.
constexpr std::chrono::milliseconds kStageLimit{2000};
}  // namespace

EventLoop::EventLoop() : io_(std::make_unique<boost::asio::io_context>(1)) {}

EventLoop::~EventLoop() { finish(); }

q2::Status<TarsioError> EventLoop::serve(const boost::asio::ip::tcp::endpoint& endpoint,
                                         ui_server::UiHttpService service) {
  Q2_TRY(server_, ui_server::UiHttpServer::bind(*io_, endpoint, std::move(service)));
  return q2::Unit{};
}

void EventLoop::spawn(std::string name, boost::asio::awaitable<void> task, std::function<void()> close, Stage stage) {
  auto ended = std::make_shared<bool>(false);
  tasks_.push_back(Task{name, std::move(close), stage, ended});
  boost::asio::co_spawn(*io_, std::move(task), [ended, name](std::exception_ptr e) {
    *ended = true;
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      Q2_ERROR(kTarget, "task {} failed: {}", name, ex.what());
    }
    request_shutdown(1);
  });
}

boost::asio::awaitable<void> EventLoop::supervise() {
  ShutdownSignal stop(co_await boost::asio::this_coro::executor);
  co_await stop.wait();
  mark_shutdown_started();
  if (server_) {
    server_->stop_accepting();
    co_await server_->finish_connections(kShutdownWait);
  }
  io_->stop();
}

q2::Status<TarsioError> EventLoop::run() {
  if (server_) {
    auto server = server_;
    boost::asio::co_spawn(*io_, server->accept_loop(),
                          [this](std::exception_ptr e, q2::Status<ui_server::PavoBackendError> r) {
                            if (e || r.ok()) return;
                            accept_failure_ = std::move(r).error();
                            request_shutdown(1);
                          });
  }
  boost::asio::co_spawn(*io_, supervise(), boost::asio::detached);
  io_->run();
  if (accept_failure_) return q2::Err(TarsioError(std::move(*accept_failure_)));
  return q2::Unit{};
}

void EventLoop::poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  io_->restart();
  // One handler at a time, with the end and the time looked at after each:
  // work may keep arriving (the frame pump has a frame whenever the camera
  // is faster than the loop), so the loop need never run dry.
  for (;;) {
    const size_t ran = io_->poll_one();
    if (done() || std::chrono::steady_clock::now() >= deadline) return;
    if (ran == 0) {
      // A task may wait for room that another thread makes (the frame queue).
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      io_->restart();
    }
  }
}

void EventLoop::finish() {
  if (!io_) return;
  mark_shutdown_started();
  for (Stage stage : {Stage::Callbacks, Stage::Commands, Stage::Streams}) {
    for (auto& t : tasks_)
      if (t.stage == stage && t.close) t.close();
    poll_until(
        [&] {
          for (auto& t : tasks_)
            if (t.stage == stage && !*t.ended) return false;
          return true;
        },
        kStageLimit);
    for (auto& t : tasks_)
      if (t.stage == stage && !*t.ended) Q2_WARN(kTarget, "task {} did not end", t.name);
  }
  server_.reset();
  // What is left (the frame pump, the version check, connections) goes with
  // the loop's pending operations.
  io_.reset();
}

}  // namespace app
