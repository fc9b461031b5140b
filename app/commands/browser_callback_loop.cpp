#include "app/commands/browser_callback_loop.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <string>
#include <string_view>

#include "app/log_target.h"
#include "app/loop/process_exit.h"
#include "common/asio_channel.h"
#include "common/debug_text.h"
#include "common/log.h"
#include "common/log_quote.h"

namespace app {
namespace {

using live_view::FirehoseCallback;

// The consumers of these queues live for the whole run (or end the process
// themselves when they fail): a receiver gone while serving is an internal
// fault. Once the run is ending, the tasks that take these queues end one
// after another, and a message refused then is simply not delivered.
void refused(std::string_view message) {
  if (shutdown_started()) {
    Q2_DEBUG(kTarget, "{} (the run is ending)", message);
    return;
  }
  Q2_ERROR(kTarget, "{}", message);
  exit_process_now(1);
}

// Queues `v` without waiting: at once when there is room, otherwise as the
// next message once the receiver takes one (ahead of later hand-overs).
// `lost` is the message for a receiver that is gone.
template <class T>
void hand_over(q2::Sender<T>& tx, T v, const boost::asio::any_io_executor& ex, const char* lost) {
  auto queued = tx.try_send(std::move(v));
  if (queued.ok()) return;
  if (queued.error().is_closed()) return refused(lost);
  tx.async_send(std::move(queued.error().value), boost::asio::bind_executor(ex, [lost](bool sent) {
                  if (!sent) refused(lost);
                }));
}

constexpr const char* kCamArgsLost = "cam_args_tx send error: sending on a closed channel";
constexpr const char* kResetBackgroundLost = "fail send reset_background";

void to_camera(nlohmann::json args, BrowserCallbackRoutes& routes, const boost::asio::any_io_executor& ex) {
  auto cmd = wire::CamArg::deserialize(std::move(args));
  if (!cmd.ok()) {
    // The message may quote the peer's text (an unknown variant name), cut
    // where it is made (q2::log_cut).
    Q2_ERROR(kTarget, "could not cast json value to CamArg: {}", q2::escape_for_log(cmd.error().message));
    return;
  }
  Q2_INFO(kTarget, "in cb: {}", *cmd);
  hand_over(routes.cam_args_tx, std::move(*cmd), ex, kCamArgsLost);
}

void firehose_callback(const nlohmann::json& args, BrowserCallbackRoutes& routes) {
  auto inner = live_view::decode_firehose_callback_inner(args);
  if (!inner.ok()) {
    // The decoder quotes peer strings as q2::log_quote does (escaped and
    // cut) and adds nothing else of the peer's.
    Q2_ERROR(kTarget, "could not cast json value to FirehoseCallbackInner: {}", inner.error().display());
    return;
  }
  auto received = std::chrono::time_point_cast<camera::Timestamp::duration>(std::chrono::system_clock::now());
  // Unbounded: refused only when the live view has ended.
  auto sent = routes.firehose_callback_tx.try_send(FirehoseCallback{received, std::move(*inner)});
  if (!sent.ok()) refused(sent.error().display());
}

}  // namespace

void handle_browser_callback(ui_server::BrowserCallback cb, BrowserCallbackRoutes& routes,
                             const boost::asio::any_io_executor& ex) {
  if (cb.name == "to_camera") {
    to_camera(std::move(cb.args), routes, ex);
  } else if (cb.name == "firehose_callback") {
    firehose_callback(cb.args, routes);
  } else if (cb.name == "reset_background") {
    hand_over(routes.msg_tx, Msg(Msg::ResetBackground{}), ex, kResetBackgroundLost);
  } else {
    Q2_ERROR(kTarget, "callback with unknown name: {}", q2::log_escape(cb.name));
  }
}

boost::asio::awaitable<void> browser_callback_loop(q2::Receiver<ui_server::BrowserCallback> rx,
                                                   BrowserCallbackRoutes routes) {
  auto ex = co_await boost::asio::this_coro::executor;
  for (;;) {
    auto cb = co_await rx.async_recv(boost::asio::use_awaitable);
    if (!cb) co_return;  // every sender is gone
    handle_browser_callback(std::move(*cb), routes, ex);
  }
}

}  // namespace app
