#pragma once
// In-memory event streams for the live view's tests: each keeps the events
// it accepted and can be made full (a browser that stopped reading) or
// closed (a browser that went away).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/testing/test_frames.h"
#include "common/channel.h"
#include "live-view/live_view.h"

namespace live_view_testing {

using namespace live_view;

struct MemoryStream {
  std::vector<std::string> events;
  bool full = false;
  bool closed = false;
};

class MemorySink : public EventSink {
 public:
  explicit MemorySink(std::shared_ptr<MemoryStream> s) : s_(std::move(s)) {}
  SendOutcome try_send(q2::SharedText event) override {
    if (s_->closed) return SendOutcome::Closed;
    if (s_->full) return SendOutcome::Full;
    s_->events.push_back(event.str());
    return SendOutcome::Queued;
  }

 private:
  std::shared_ptr<MemoryStream> s_;
};

// A stream table, the live view over it and its acknowledgement queue.
struct Harness {
  struct Entry {
    ConnectionId id;
    std::string path;
    std::shared_ptr<MemoryStream> stream;
  };

  explicit Harness(bool unnamed_gets_no_frames = false) : view(unnamed_gets_no_frames, "/tarsio-events") {
    std::tie(ack_tx, ack_rx) = q2::make_unbounded<FirehoseCallback>();
  }

  std::shared_ptr<MemoryStream> open(ConnectionId id, std::string path = "/tarsio-events") {
    auto s = std::make_shared<MemoryStream>();
    table.push_back({id, std::move(path), s});
    return s;
  }
  void close(ConnectionId id) {
    std::erase_if(table, [&](const Entry& e) { return e.id == id; });
  }

  q2::Status<FirehoseError> sync() {
    view.begin_sync();
    for (const auto& e : table) {
      auto s = view.sync_stream(e.id, e.path, [&] { return std::make_unique<MemorySink>(e.stream); });
      if (!s.ok()) return s;
    }
    view.end_sync();
    return {};
  }

  // One pass of the live view with a small grey frame.
  q2::Status<FirehoseError> frame(uint64_t fno, std::optional<std::string> name = std::nullopt,
                                  camera::PixelFormat format = camera::PixelFormat::MONO8) {
    FirehoseFrame f;
    f.camera_frame = camera::testing::make_frame(16, 8, format, 0, fno);
    f.name = std::move(name);
    Q2_TRY_VOID(sync());
    return view.pass(f, ack_rx);
  }

  void ack(ConnectionId ck, Timestamp ts = {}, Timestamp received = {}) {
    ASSERT_TRUE(ack_tx.try_send(FirehoseCallback{received, {ck, 0, ts, std::nullopt}}).ok());
  }

  LiveView view;
  std::vector<Entry> table;
  q2::Sender<FirehoseCallback> ack_tx;
  q2::Receiver<FirehoseCallback> ack_rx;
};

}  // namespace live_view_testing
