/*
 * Tests browser_callback_loop, which routes browser callbacks by name: to_camera goes to the
 * camera-command queue, firehose_callback to the acknowledgement queue, and reset_background to
 * the frame queue. The Dispatcher fixture owns the three receiving ends and polls an io_context
 * until the coroutine ends, so each test can see what was routed and what was logged. The cases
 * cover malformed arguments, escaped peer text, unknown names, full queues that must not stall the
 * loop, and closed receivers that end the process.
 */
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <nlohmann/json.hpp>

#include "app/commands/browser_callback_loop.h"
#include "child_stdout.h"
#include "common/log.h"
#include "live-view/timestamp_text.h"

namespace {

using namespace app;
using live_view::FirehoseCallback;
using nlohmann::json;
using ui_server::BrowserCallback;

// Each callback gets a fresh random client key. The args text must be valid JSON.
ui_server::BrowserCallback callback(std::string name, const char* args) {
  return {std::move(name), json::parse(args), ui_server::ClientKey::new_random()};
}

// The dispatcher's three destinations, with their receivers, and the loop.
struct Dispatcher {
  // Camera commands get a bounded queue (100 by default), acknowledgements an unbounded one, and
  // frame messages a bounded queue of kFrameQueueCapacity. The senders go into routes, which run()
  // moves into the loop.
  Dispatcher(size_t cam_capacity = 100, size_t frame_capacity = kFrameQueueCapacity) {
    auto [cam_tx, cam] = q2::make_bounded<wire::CamArg>(cam_capacity);
    auto [ack_tx, ack] = q2::make_unbounded<FirehoseCallback>();
    auto [msg_tx, msg] = q2::make_bounded<Msg>(frame_capacity);
    cam_rx = std::move(cam);
    ack_rx = std::move(ack);
    msg_rx = std::move(msg);
    routes = {std::move(cam_tx), std::move(ack_tx), std::move(msg_tx)};
  }

  // Runs browser_callback_loop over `callbacks` until it has taken them all
  // and the queue has ended. Never blocks: only ready work is run.
  void run(std::vector<BrowserCallback> callbacks) {
    // The capacity is size()+1, so every try_send fits. Resetting the sender closes the queue, so
    // the loop sees the end right after the last callback.
    auto [tx, rx] = q2::make_bounded<BrowserCallback>(callbacks.size() + 1);
    for (auto& cb : callbacks) ASSERT_TRUE(tx.try_send(std::move(cb)).ok());
    tx.reset();
    bool ended = false;
    boost::asio::co_spawn(ioc, browser_callback_loop(std::move(rx), std::move(routes)),
                          [&](std::exception_ptr) { ended = true; });
    // poll runs only handlers that are ready. If it returns 0 while ended is still false, the loop
    // is stuck waiting, and the assertion below fails instead of the test hanging.
    while (!ended && ioc.poll() > 0) {
    }
    ASSERT_TRUE(ended);
  }

  std::vector<wire::CamArg> commands() {
    std::vector<wire::CamArg> out;
    while (auto c = cam_rx.try_recv()) out.push_back(std::move(*c));
    return out;
  }
  std::vector<std::string> frame_messages() {
    std::vector<std::string> out;
    while (auto m = msg_rx.try_recv()) out.emplace_back(m->name());
    return out;
  }

  boost::asio::io_context ioc;
  BrowserCallbackRoutes routes;
  q2::Receiver<wire::CamArg> cam_rx;
  q2::Receiver<FirehoseCallback> ack_rx;
  q2::Receiver<Msg> msg_rx;
};

// Each case uses a fresh Dispatcher and log capture, so exactly one log line is expected per
// callback. That line is the handling line when the argument parses; otherwise it is the parse
// error, with control characters escaped.
TEST(BrowserCallbackLoop, CameraCommands) {
  struct Case {
    const char* args;
    std::optional<wire::CamArg> queued;
    std::string log;
  } cases[] = {
      {R"("DoQuit")", wire::CamArg::DoQuit{}, "in cb: DoQuit"},
      {R"({"SetGain":3.0})", wire::CamArg::SetGain{3.0}, "in cb: SetGain(3)"},
      {R"({"SetGain":1,"SetExposureTime":2})", std::nullopt,
       "could not cast json value to CamArg: invalid value: map, expected map with a single key"},
      {"5", std::nullopt, "could not cast json value to CamArg: invalid type: integer `5`, expected string or map"},
      // Peer text in the message is escaped: no forged log line, no
      // terminal control sequence.
      {R"({"SetTriggerMode":"\u001b[2J\nJan 01 00:00:00.000 ERRO forged"})", std::nullopt,
       "could not cast json value to CamArg: unknown variant `\\u{1b}[2J\\nJan 01 00:00:00.000 ERRO forged`, "
       "expected `Off` or `On`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Dispatcher d;
    q2::log::Capture cap;
    d.run({callback("to_camera", c.args)});
    EXPECT_EQ(cap.messages(), std::vector<std::string>{c.log});
    auto cmds = d.commands();
    if (c.queued) {
      EXPECT_EQ(cmds, std::vector<wire::CamArg>{*c.queued});
    } else {
      EXPECT_TRUE(cmds.empty());
    }
  }
}

TEST(BrowserCallbackLoop, Acknowledgements) {
  Dispatcher d;
  q2::log::Capture cap;
  auto before = std::chrono::system_clock::now();
  // Of the four acknowledgements, two are refused and logged: the one missing ts and the one whose
  // ck is a string. The object form and the array form [ck, fno, ts, name] both go through; the
  // array's 07:06:07+02:00 becomes 05:06:07Z.
  d.run({callback("firehose_callback", R"({"ck":3,"fno":9,"ts":"2021-03-04T05:06:07.123456789Z"})"),
         callback("firehose_callback", R"({"ck":3,"fno":9})"),
         callback("firehose_callback", R"([4,10,"2021-03-04T07:06:07+02:00","cam1"])"),
         callback("firehose_callback", R"({"ck":"1\nJan 01 00:00:00.000 ERRO forged","fno":9,"ts":"x"})")});
  auto after = std::chrono::system_clock::now();
  EXPECT_EQ(cap.messages(),
            (std::vector<std::string>{"could not cast json value to FirehoseCallbackInner: missing field `ts`",
                                      "could not cast json value to FirehoseCallbackInner: invalid type: string "
                                      "\"1\\nJan 01 00:00:00.000 ERRO forged\", expected u64"}));
  auto a = d.ack_rx.try_recv();
  auto b = d.ack_rx.try_recv();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(d.ack_rx.try_recv());
  EXPECT_EQ(a->inner.ck, 3u);
  EXPECT_EQ(a->inner.fno, 9u);
  EXPECT_EQ(live_view::format_rfc3339(a->inner.ts), "2021-03-04T05:06:07.123456789Z");
  EXPECT_EQ(a->inner.name, std::nullopt);
  // received is stamped at dispatch, so it falls between the two clock reads taken around run().
  EXPECT_GE(a->received, before);
  EXPECT_LE(a->received, after);
  EXPECT_EQ(b->inner.ck, 4u);
  EXPECT_EQ(live_view::format_rfc3339(b->inner.ts), "2021-03-04T05:06:07Z");
  EXPECT_EQ(b->inner.name, "cam1");
}

TEST(BrowserCallbackLoop, ResetBackgroundWhateverTheArguments) {
  Dispatcher d;
  // reset_background ignores its argument: both null and an object produce a ResetBackground
  // message.
  d.run({callback("reset_background", "null"), callback("reset_background", R"({"a":[1]})")});
  EXPECT_EQ(d.frame_messages(), (std::vector<std::string>{"ResetBackground", "ResetBackground"}));
}

TEST(BrowserCallbackLoop, UnknownNamesAreLoggedAndDropped) {
  Dispatcher d;
  q2::log::Capture cap;
  // Names must match exactly: a different case or a trailing space makes a name unknown, and a
  // newline in a name is escaped in the log.
  d.run({callback("To_camera", R"("DoQuit")"), callback("to_camera ", R"("DoQuit")"), callback("set_tracking", "true"),
         callback("bad\nname", "null"),
         // A refused callback does not stop the dispatcher.
         callback("to_camera", R"("DoQuit")")});
  auto records = cap.records();
  ASSERT_EQ(records.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(records[i].level, q2::log::Level::Error);
    EXPECT_EQ(records[i].target, "tarsio");
  }
  EXPECT_EQ(records[0].message, "callback with unknown name: To_camera");
  EXPECT_EQ(records[1].message, "callback with unknown name: to_camera ");
  EXPECT_EQ(records[2].message, "callback with unknown name: set_tracking");
  EXPECT_EQ(records[3].message, "callback with unknown name: bad\\nname");
  EXPECT_EQ(records[4].message, "in cb: DoQuit");
  EXPECT_EQ(d.commands(), std::vector<wire::CamArg>{wire::CamArg::DoQuit{}});
  EXPECT_TRUE(d.frame_messages().empty());
  EXPECT_FALSE(d.ack_rx.try_recv());
}

TEST(BrowserCallbackLoop, FullQueuesNeverHoldUpTheLoop) {
  // Nobody takes camera commands or frame messages yet, and the frame
  // queue is already full.
  Dispatcher d(/*cam_capacity=*/100, /*frame_capacity=*/3);
  // The frame queue is filled to its capacity of 3 before the loop starts, so the ResetBackground
  // has to wait behind the StopFMF messages.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(d.routes.msg_tx.try_send(Msg(Msg::StopFMF{})).ok());
  std::vector<BrowserCallback> cbs;
  for (int i = 0; i < 150; ++i) cbs.push_back(callback("to_camera", fmt::format(R"({{"SetGain":{}}})", i).c_str()));
  cbs.push_back(callback("reset_background", "null"));
  cbs.push_back(callback("firehose_callback", R"({"ck":1,"fno":2,"ts":"2021-03-04T05:06:07Z"})"));
  d.run(std::move(cbs));
  // The acknowledgement behind them went through at once.
  EXPECT_TRUE(d.ack_rx.try_recv());
  // Every command waits in order; each one taken lets the next in.
  EXPECT_EQ(d.cam_rx.size(), 100u);
  auto cmds = d.commands();
  d.ioc.poll();
  ASSERT_EQ(cmds.size(), 150u);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(cmds[i], wire::CamArg(wire::CamArg::SetGain{double(i)}));
  // The three StopFMF placed beforehand come out first, followed by the ResetBackground that
  // waited for room.
  EXPECT_EQ(d.frame_messages(), (std::vector<std::string>{"StopFMF", "StopFMF", "StopFMF", "ResetBackground"}));
}

TEST(BrowserCallbackLoopDeathTest, LostReceiverStopsTheProcess) {
  // The threadsafe style re-runs the test binary for each death statement, so the child starts
  // fresh rather than as a fork of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    const char* args;
    const char* message;
  } cases[] = {
      {"to_camera", R"("DoQuit")", "cam_args_tx send error: sending on a closed channel"},
      {"firehose_callback", R"({"ck":1,"fno":2,"ts":"2021-03-04T05:06:07Z"})", "sending on a closed channel"},
      {"reset_background", "null", "fail send reset_background"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Captures the child's standard output under a per-case name, so the test can check that the
    // buffered line was written out when the process ended.
    const app::testing::ChildStdout out(std::string("callback-") + c.name);
    // All three receivers are closed before dispatch, so the route's send fails and the process
    // exits with status 1 and a message naming that send.
    EXPECT_EXIT(
        {
          out.leave_buffered_line();
          Dispatcher d;
          d.cam_rx.close();
          d.ack_rx.close();
          d.msg_rx.close();
          d.run({callback(c.name, c.args)});
        },
        ::testing::ExitedWithCode(1), c.message);
    EXPECT_EQ(out.text(), app::testing::kBufferedLine);  // the end writes standard output out
  }
}

}  // namespace
