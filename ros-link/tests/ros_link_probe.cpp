// Plays the tracker's side of the ROS link for the end-to-end tests: runs
// one start-up against the master of the environment, then prints every
// tracker command and answers GetImage with a test image. A line "image N"
// on standard input sends a periodic image whose first pixel is N; "close
// commands" closes the tracker command channel. With --hold-calibration
// every calibration call waits before its file is stored (as on a slow
// disk) until a line "release calibration" arrives; the probe then prints
// "calibration held". Output: one JSON object per line ("startup",
// "command", "log", "calibration held"); the link thread's end message goes
// to standard error as in the program.
//
//   ros_link_probe --camera cam-1 --version 1.2.3 --width 4 --height 3
//       [--bins 2] [--service-wait-ms 500] [--call-timeout-ms 500]
//       [--drop-to-ros] [--hold-calibration] [remapping args such as __ns:=/rig]
// Runs until standard input closes.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/log.h"
#include "ros-link/image_message.h"
#include "ros-link/ros_link.h"

namespace {

using nlohmann::json;
using ros_link::RosInfo;

std::mutex g_out;

void emit(const json& j) {
  std::lock_guard lk(g_out);
  std::cout << j.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
}

const char* level_name(q2::log::Level l) { return q2::log::tag(l); }

// Prints the captured log records that are new since the last call.
class LogPump {
 public:
  explicit LogPump(q2::log::Capture& c) : capture_(c) {}
  void flush() {
    auto records = capture_.records();
    for (; seen_ < records.size(); ++seen_) {
      const auto& r = records[seen_];
      emit({{"event", "log"}, {"level", level_name(r.level)}, {"target", r.target}, {"message", r.message}});
    }
  }

 private:
  q2::log::Capture& capture_;
  size_t seen_ = 0;
};

tracker::RosImage test_image(uint32_t width, uint32_t height) {
  tracker::RosImage img;
  img.height = height;
  img.width = width;
  img.encoding = "mono8";
  img.step = width;
  img.data.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < img.data.size(); ++i) img.data[i] = static_cast<uint8_t>(i * 7 + 1);
  return img;
}

// The test image as the tracker makes it: from a view with padded rows.
tracker::RosImage periodic_image(uint32_t width, uint32_t height, uint8_t first) {
  auto reference = test_image(width, height);
  reference.data[0] = first;
  const int32_t stride = static_cast<int32_t>(width) + 3;
  std::vector<uint8_t> padded(static_cast<size_t>(stride) * height, 0xEE);
  for (uint32_t y = 0; y < height; ++y)
    std::copy_n(reference.data.begin() + y * width, width, padded.begin() + y * stride);
  fastimage::ImageView<uint8_t> view(padded.data(), padded.size(), stride, static_cast<int32_t>(width),
                                     static_cast<int32_t>(height));
  return ros_link::mono_to_ros_image(view);
}

// Holds each calibration call until the test releases it.
class CalibrationGate {
 public:
  void hold() {
    emit({{"event", "calibration held"}});
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return released_; });
    released_ = false;
  }
  void release() {
    std::lock_guard lk(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
};

// Appends what standard input has within the time-out; false once it is closed.
bool read_stdin(int timeout_ms, std::string& pending) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return true;
  char buf[256];
  ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n <= 0) return false;
  pending.append(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string camera = "cam-1", version = "0.0.0";
  uint32_t width = 4, height = 3;
  std::optional<uint8_t> bins;
  ros_link::RosLinkOptions options;
  bool drop_to_ros = false;
  // Reachable for the life of the process: the ROS node's threads outlive main.
  static auto* const gate = new CalibrationGate();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--camera")
      camera = next();
    else if (a == "--version")
      version = next();
    else if (a == "--width")
      width = static_cast<uint32_t>(std::stoul(next()));
    else if (a == "--height")
      height = static_cast<uint32_t>(std::stoul(next()));
    else if (a == "--bins")
      bins = static_cast<uint8_t>(std::stoul(next()));
    else if (a == "--service-wait-ms")
      options.service_wait = std::chrono::milliseconds(std::stol(next()));
    else if (a == "--call-timeout-ms")
      options.call_timeout = std::chrono::milliseconds(std::stol(next()));
    else if (a == "--drop-to-ros")
      drop_to_ros = true;
    else if (a == "--hold-calibration")
      options.before_calibration_store = [] { gate->hold(); };
    // anything else (remapping arguments) is roscpp's
  }

  q2::log::Capture capture("debug");
  LogPump pump(capture);
  auto link = RosInfo::create(camera, version, width, height, bins, options);
  pump.flush();
  if (!link) {
    const auto& e = link.error();
    emit({{"event", "startup"}, {"ok", false}, {"kind", tracker::kind_name(e.kind().tag())}, {"display", e.display()}});
    return 1;
  }
  emit({{"event", "startup"}, {"ok", true}, {"ros_name", link->ros_name}, {"listen_address", link->listen_address}});
  if (drop_to_ros) link->tx_to_ros.reset();

  std::atomic<bool> done{false};
  std::thread commands([&] {
    while (!done) {
      q2::RecvStatus status;
      auto c = link->rx_tracker_command.recv_for(std::chrono::milliseconds(100), &status);
      if (status == q2::RecvStatus::Closed) break;
      if (!c) continue;
      emit({{"event", "command"}, {"debug", ros_link::debug(*c)}});
      if (std::holds_alternative<tracker::cmd::GetImage>(*c) && !drop_to_ros)
        (void)link->tx_to_ros.send(tracker::RequestedImage{test_image(width, height)});
    }
  });
  std::string pending;
  while (read_stdin(50, pending)) {
    for (size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
      std::string line = pending.substr(0, eol);
      if (line == "release calibration") gate->release();
      if (line == "close commands") {  // as when the tracker is gone
        link->rx_tracker_command.close();
        emit({{"event", "commands closed"}});
      }
      if (line.starts_with("image ") && !drop_to_ros)
        (void)link->tx_to_ros.send(
            tracker::PeriodicImage{periodic_image(width, height, static_cast<uint8_t>(std::stoul(line.substr(6))))});
    }
    pump.flush();
  }
  done = true;
  commands.join();
  pump.flush();
  ros_link::shutdown_ros_node();
  return 0;
}
