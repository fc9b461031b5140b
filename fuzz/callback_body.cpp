// The body of a browser's POST "/callback", parsed as the HTTP service does
// and routed as the callback dispatcher does: camera commands, live-picture
// acknowledgements, background resets.
#include <utility>  // before any Boost.Asio header

#include <boost/asio/io_context.hpp>

#include "app/commands/browser_callback_loop.h"
#include "fuzz_support.h"
#include "ui-server/callback.h"

namespace {

// The dispatcher's queues, with room for any one input's messages.
struct Queues {
  std::pair<q2::Sender<wire::CamArg>, q2::Receiver<wire::CamArg>> cam_args = q2::make_bounded<wire::CamArg>(100);
  std::pair<q2::Sender<live_view::FirehoseCallback>, q2::Receiver<live_view::FirehoseCallback>> acks =
      q2::make_unbounded<live_view::FirehoseCallback>();
  std::pair<q2::Sender<app::Msg>, q2::Receiver<app::Msg>> msgs = q2::make_bounded<app::Msg>(10);
  app::BrowserCallbackRoutes routes{cam_args.first, acks.first, msgs.first};

  // Empties every queue; true when something was queued.
  bool drain() {
    bool any = false;
    while (auto c = cam_args.second.try_recv()) {
      (void)c->debug();
      any = true;
    }
    while (acks.second.try_recv()) any = true;
    while (msgs.second.try_recv()) any = true;
    return any;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Queues queues;
  q2_fuzz::LogLines log;
  auto cb = ui_server::parse_wire_callback(q2_fuzz::as_text(data, size));
  if (!cb.ok()) {
    (void)cb.error().display();
    return 0;
  }
  boost::asio::io_context io;
  app::handle_browser_callback({std::move(cb->name), std::move(cb->args), ui_server::ClientKey::new_random()},
                               queues.routes, io.get_executor());
  io.run();
  queues.drain();
  return 0;
}
