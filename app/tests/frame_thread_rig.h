#pragma once
// The frame thread's surroundings for tests and benchmarks: its queues, and
// a real tracker without ROS (its link's channels are held here, and its
// datagrams go to a UDP socket on loopback that never reads; the kernel
// drops what does not fit).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/frames/frame_thread.h"
#include "tracker/tracker.h"

namespace app::testing {

class TrackerLink {
 public:
  TrackerLink() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    address_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  ~TrackerLink() { ::close(fd_); }
  TrackerLink(const TrackerLink&) = delete;
  TrackerLink& operator=(const TrackerLink&) = delete;

  // Builds trackers on this link (one at a time).
  TrackerBuilder builder() {
    return [this](std::string_view name, uint32_t w, uint32_t h, tracker::TrackingConfig cfg,
                  q2::Sender<wire::CamArg> cam_args_tx, std::string_view) {
      auto [tx_cmd, rx_cmd] = q2::make_unbounded<tracker::TrackerCommand>();
      auto [tx_ros, rx_ros] = q2::make_unbounded<tracker::ToRos>();
      tx_cmd_ = std::move(tx_cmd);
      rx_ros_ = std::move(rx_ros);
      return tracker::Vireon::from_link(
          tracker::RosLink{std::string(name), address_, std::move(tx_ros), std::move(rx_cmd)}, w, h, std::move(cfg),
          std::move(cam_args_tx), std::nullopt);
    };
  }
  // Hands the tracker built last a command of the coordinating node.
  bool command(tracker::TrackerCommand c) { return tx_cmd_.send(std::move(c)).ok(); }
  // Where the tracker's datagrams go ("127.0.0.1:<port>").
  const std::string& address() const { return address_; }
  // Drops what the tracker sent towards ROS so far.
  void drain() {
    q2::RecvStatus s;
    while (rx_ros_.try_recv(&s)) {
    }
  }

 private:
  int fd_ = -1;
  std::string address_;
  q2::Sender<tracker::TrackerCommand> tx_cmd_;
  q2::Receiver<tracker::ToRos> rx_ros_;
};

// The ends of the frame thread's queues that the test holds.
struct FrameThreadEnds {
  q2::Sender<Msg> msg_tx;
  q2::Receiver<live_view::FirehoseFrame> live_rx;
  q2::Receiver<wire::CamArg> cam_rx;
};

// Arguments for a `width` x `height` camera "cam_test" with the default
// tracker configuration; the other ends of the queues go into `ends`.
inline FrameThreadArgs frame_thread_args(uint32_t width, uint32_t height, std::filesystem::path csv_save_dir,
                                         size_t live_capacity, FrameThreadEnds& ends) {
  auto [tx, rx] = q2::make_bounded<Msg>(kFrameQueueCapacity);
  auto [ltx, lrx] = q2::make_bounded<live_view::FirehoseFrame>(live_capacity);
  auto [ctx, crx] = q2::make_bounded<wire::CamArg>(100);
  ends = FrameThreadEnds{std::move(tx), std::move(lrx), std::move(crx)};
  FrameThreadArgs args;
  args.camera_name = "cam_test";
  args.width = width;
  args.height = height;
  args.start_barrier = make_start_barrier();
  args.msg_rx = std::move(rx);
  args.cam_args_tx = std::move(ctx);
  args.tracker_cfg = tracker::TrackingConfig::default_config();
  args.csv_save_dir = std::move(csv_save_dir);
  args.firehose_frame_tx = std::move(ltx);
  return args;
}

}  // namespace app::testing
