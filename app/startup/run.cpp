// The body of the program: the camera and the tracker first, then the
// browser UI and the event-loop tasks, then the event loop until the stop
// signal, then the orderly end.
#include "app/startup/run.h"

#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/commands/browser_callback_loop.h"
#include "app/commands/camera_command_loop.h"
#include "app/entry/listen_endpoint.h"
#include "app/frames/frame_pump.h"
#include "app/frames/frame_queue_bound.h"
#include "app/frames/frame_thread.h"
#include "app/frames/frame_thread_handle.h"
#include "app/log_target.h"
#include "app/loop/event_loop.h"
#include "app/loop/process_exit.h"
#include "app/startup/startup_camera.h"
#include "app/startup/version_check_start.h"
#include "app/startup/worker_threads.h"
#include "camera-pylon/pylon_module.h"
#include "common/byte_budget.h"
#include "common/channel.h"
#include "common/debug_text.h"
#include "common/log.h"
#include "live-view/firehose_callback.h"
#include "live-view/firehose_frame.h"
#include "tracker/config_yaml.h"
#include "ui-server/frontend_assets.h"
#include "ui-server/state_events.h"
#include "ui-server/ui_http_service.h"

namespace app {
namespace {

constexpr size_t kCamArgsCapacity = 100;
constexpr size_t kUiQueueCapacity = 10;
constexpr const char* kEventsPrefix = "/tarsio-events";

// Everything from the first state on: the UI backend, the tasks, the event
// loop. The camera module stays with the caller so that it outlives the
// camera, which the tasks hold.
q2::Status<TarsioError> serve_ui(const Config& config, std::unique_ptr<camera::Camera> camera,
                                 wire::SharedState first_state, q2::Sender<Msg> msg_tx,
                                 std::shared_ptr<q2::ByteBudget> frame_queue_bytes,
                                 q2::Sender<wire::CamArg> cam_args_tx, q2::Receiver<wire::CamArg> cam_args_rx,
                                 q2::Receiver<live_view::FirehoseFrame> firehose_frame_rx) {
  using namespace ui_server;
  auto store = std::make_shared<StateStore>(std::move(first_state));

  UiServiceConfig ui_config{std::string(kFrontendAssetPrefix), &frontend_asset_table(), kUiQueueCapacity,
                            "tarsio-client"};
  const std::string ui_address = "http://" + config.http_server_addr + "/";
  Q2_TRY(auto endpoint, parse_listen_endpoint(config.http_server_addr));
  auto [service, opened_rx] = UiHttpService::create(ui_config, config.jwt_secret, kUiQueueCapacity, kEventsPrefix);

  // Declared before the tasks' queues: it goes last, after every task on
  // it has ended (EventLoop::finish). It alone holds the HTTP server, whose
  // sockets and timers must go before its io_context.
  auto loop = std::make_unique<EventLoop>();
  Q2_TRY_VOID(loop->serve(endpoint, service));

  auto connections = std::make_shared<ConnectionTable>();
  auto [events_tx, events_rx] = make_connection_event_queue();
  auto opened_closer = opened_rx.closer();
  loop->spawn(
      "handle_event_stream_connection",
      handle_event_stream_connection(std::move(opened_rx), store, events_tx, connections),
      [opened_closer] { opened_closer.close(); }, EventLoop::Stage::Streams);

  auto changes_rx = store->add_listener();
  loop->spawn(
      "broadcast_state_changes", broadcast_state_changes(std::move(changes_rx), connections, events_tx),
      [store] { store->close_listeners(); }, EventLoop::Stage::Streams);

  auto [ack_tx, ack_rx] = q2::make_unbounded<live_view::FirehoseCallback>();
  auto callbacks_rx = service.add_callback_listener(kUiQueueCapacity);
  auto callbacks_closer = callbacks_rx.closer();
  loop->spawn(
      "browser_callback_loop",
      browser_callback_loop(std::move(callbacks_rx), BrowserCallbackRoutes{cam_args_tx, std::move(ack_tx), msg_tx}),
      [callbacks_closer] { callbacks_closer.close(); }, EventLoop::Stage::Callbacks);
  cam_args_tx = q2::Sender<wire::CamArg>();  // the dispatcher holds the first sender now

  auto event_streams = std::make_shared<EventStreamTable>();
  auto events_closer = events_rx.closer();
  loop->spawn(
      "track_event_streams", track_event_streams(std::move(events_rx), event_streams),
      [events_closer] { events_closer.close(); }, EventLoop::Stage::Streams);
  events_tx = q2::Sender<ConnectionEvent>();

  // Tracking goes on from the start: the frame thread switches it on when it
  // gets the store, before the first frame reaches it.
  if (!msg_tx.send(Msg(Msg::Store{store})).ok()) {
    std::fputs("send Msg::Store\n", stderr);
    exit_process_now(1);
  }

  Q2_INFO(kTarget, "  installing frame stream handler");
  std::unique_ptr<camera::FrameStream> frames = camera->frames();
  std::shared_ptr<camera::Camera> camera_handle(std::move(camera));

  // Places its two tasks only when the check is on.
  Q2_TRY_VOID(start_version_check(loop->io()));

  loop->spawn("frame_stream_handler",
              frame_stream_handler(std::move(frames), FrameQueueSender(msg_tx, std::move(frame_queue_bytes))), {},
              EventLoop::Stage::Last);
  auto cam_args_closer = cam_args_rx.closer();
  loop->spawn(
      "camera_command_loop",
      camera_command_loop(std::move(cam_args_rx), CameraCommandContext{camera_handle, store, msg_tx}),
      [cam_args_closer] { cam_args_closer.close(); }, EventLoop::Stage::Commands);
  msg_tx = q2::Sender<Msg>();
  camera_handle.reset();

  if (config.no_browser) {
    std::printf("listening at %s\n", ui_address.c_str());
    std::fflush(stdout);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    spawn_detached("browser opener", [ui_address] { open_browser_thread(ui_address); });
  }
  spawn_detached("live view",
                 [event_streams, frames_rx = std::move(firehose_frame_rx), acks = std::move(ack_rx)]() mutable {
                   firehose_thread(event_streams, std::move(frames_rx), std::move(acks));
                 });

  Q2_INFO(kTarget, "  running forever");
  auto served = loop->run();
  loop->finish();
  return served;
}

// The camera, the first frame, the scheduler and the frame thread with its
// tracker; then serve_ui.
q2::Status<TarsioError> run_camera_server(Config config, FrameThreadHandle& frame_thread) {
  Q2_DEBUG(kTarget, "CLI request for camera {}", q2::debug_option(config.camera_name));
  Q2_TRY(FrameQueueBytes queue_bytes, frame_queue_bytes_from_env());
  Q2_TRY(auto pylon_module, camera_pylon::PylonModule::create());
  std::unique_ptr<camera::CameraModule> module(std::move(pylon_module));
  Q2_TRY(OpenedCamera opened, open_camera(std::move(module), config.camera_name));
  Q2_TRY(ImageGeometry geometry, start_acquisition(*opened.camera));
  auto [msg_tx, msg_rx] = q2::make_bounded<Msg>(kFrameQueueCapacity);
  Q2_INFO(kTarget, "  frame queue: at most {} frames or {} bytes; live-frame queue: at most {} frames or {} bytes",
          kFrameQueueCapacity, queue_bytes.frame_queue, kLiveFrameQueueCapacity, queue_bytes.live_queue);
  auto frame_queue_bytes = std::make_shared<q2::ByteBudget>(queue_bytes.frame_queue);

  Q2_TRY_VOID(apply_scheduler(config.sched));

  auto [firehose_frame_tx, firehose_frame_rx] = q2::make_bounded<live_view::FirehoseFrame>(kLiveFrameQueueCapacity);
  std::string tracker_yaml = tracker::serialize_tracking_config(config.tracker_cfg);

  auto [cam_args_tx, cam_args_rx] = q2::make_bounded<wire::CamArg>(kCamArgsCapacity);
  auto start_barrier = make_start_barrier();
  q2::Sender<wire::CamArg> tracker_cam_args_tx = cam_args_tx;

  frame_thread.start(FrameThreadArgs{opened.name, geometry.width, geometry.height, geometry.pixel_format, start_barrier,
                                     std::move(msg_rx), std::move(tracker_cam_args_tx), config.tracker_cfg,
                                     config.csv_save_dir, std::move(firehose_frame_tx),
                                     std::make_shared<q2::ByteBudget>(queue_bytes.live_queue)});
  start_barrier->arrive_and_wait();
  start_barrier.reset();
  Q2_INFO(kTarget, "  frame_process_thread spawned");

  Q2_TRY(wire::SharedState first, first_shared_state(*opened.camera, config, geometry, tracker_yaml));
  return serve_ui(config, std::move(opened.camera), std::move(first), std::move(msg_tx), std::move(frame_queue_bytes),
                  std::move(cam_args_tx), std::move(cam_args_rx), std::move(firehose_frame_rx));
}

}  // namespace

q2::Status<TarsioError> run(Config config) {
  FrameThreadHandle frame_thread;
  auto outcome = run_camera_server(std::move(config), frame_thread);
  // Every sender of the frame queue is gone now: the thread drains its
  // queue, completes an open movie, closes its tables and ends.
  int status = !outcome.ok() ? 1 : requested_exit_status() >= 0 ? requested_exit_status() : 0;
  frame_thread.wait_for_end(kFrameThreadEndLimit, status);
  return outcome;
}

}  // namespace app
