/*
 * Tests callback bodies and their fan-out to listeners. A table runs `parse_wire_callback` over
 * good and bad bodies in both object and array form. The FanOut fixture runs
 * `handle_callback_body` coroutines on an io_context and records each outcome. Its cases cover
 * copies reaching every listener, logging of bad bodies and closed listeners, and ordering while a
 * full listener holds up delivery.
 */
#include <utility>  // before any Boost.Asio header

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>

#include "common/asio_channel.h"
#include "common/log.h"
#include "ui-server/callback.h"

namespace {

using namespace ui_server;
using nlohmann::json;

// "name|args" or the error's debug form.
std::string parse(const std::string& body) {
  // Flattens success and failure into one string, so one table compares both.
  auto r = parse_wire_callback(body);
  if (!r.ok()) return r.error().debug();
  return r->name + "|" + r->args.dump();
}

TEST(WireCallbackData, ParseTable) {
  struct Row {
    std::string body;
    std::string want;
  };
  // The rows also show that extra fields and surrounding whitespace are accepted and duplicate
  // keys inside `args` keep the last value. Duplicate top-level fields and trailing text are
  // rejected.
  const Row rows[] = {
      {R"({"name":"reset_background","args":null})", "reset_background|null"},
      {R"(["reset_background", null])", "reset_background|null"},
      {R"({"name":"to_camera","args":{"SetGain":3},"extra":[1]})", "to_camera|{\"SetGain\":3}"},
      {" \n{\"args\":[1,\"x\"],\"name\":\"n\"}\r\n\t ", "n|[1,\"x\"]"},
      {R"({"args":{"name":1,"name":2},"name":"a"})", "a|{\"name\":2}"},
      {"",
       "Error(\"syntax error while parsing value - unexpected end of input; expected \\'[\\', \\'{\\', or a "
       "literal\", line: 1, column: 1)"},
      {"{}", "Error(\"missing field `name`\", line: 1, column: 2)"},
      {R"({"name":"x"})", "Error(\"missing field `args`\", line: 1, column: 12)"},
      {R"({"name":1,"args":null})", "Error(\"invalid type: integer `1`, expected a string\", line: 1, column: 22)"},
      {R"({"name":"a","args":null,"name":"b"})", "Error(\"duplicate field `name`\", line: 1, column: 35)"},
      {R"({"name":"a","args":1,"args":2})", "Error(\"duplicate field `args`\", line: 1, column: 30)"},
      {R"({"name":"a","args":null}x)",
       "Error(\"syntax error while parsing value - invalid literal; last read: "
       "\\'\\\"args\\\":null}x\\'; expected end of input\", line: 1, column: 25)"},
      {R"(["a"])", "Error(\"invalid length 1, expected struct WireCallbackData with 2 elements\", line: 1, column: 5)"},
      {R"(["a",1,2])", "Error(\"invalid length 3, expected fewer elements in array\", line: 1, column: 9)"},
      {R"([1,2])", "Error(\"invalid type: integer `1`, expected a string\", line: 1, column: 5)"},
      {"5", "Error(\"invalid type: integer `5`, expected struct WireCallbackData\", line: 1, column: 1)"},
      {"\"x\"", "Error(\"invalid type: string \\\"x\\\", expected struct WireCallbackData\", line: 1, column: 3)"},
      {"{\"name\":\"a\xff\",\"args\":1}",
       "Error(\"syntax error while parsing value - invalid string: ill-formed "
       "UTF-8 byte; last read: \\'\\\"a\\xff\\'\", line: 1, column: 11)"},
  };
  for (const auto& r : rows) EXPECT_EQ(parse(r.body), r.want) << r.body;

  // 200 nested arrays inside `args` must be refused for depth; only the message is compared, not
  // the position.
  std::string deep = R"({"name":"n","args":)" + std::string(200, '[') + std::string(200, ']') + "}";
  auto e = parse_wire_callback(deep);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message, "recursion limit exceeded");
}

class FanOut : public ::testing::Test {
 protected:
  boost::asio::io_context io;
  std::shared_ptr<CallbackListeners> listeners = std::make_shared<CallbackListeners>();
  ClientKey key = ClientKey::new_random();

  // Starts one intake on the loop; the outcome lands in *out when it completes.
  void post(std::string body, std::optional<CallbackOutcome>* out) {
    // The completion handler rethrows, so an exception in the coroutine escapes `io.run()` and
    // fails the test instead of leaving the outcome empty.
    boost::asio::co_spawn(io, handle_callback_body(std::move(body), key, listeners),
                          [out](std::exception_ptr e, CallbackOutcome o) {
                            if (e) std::rethrow_exception(e);
                            *out = o;
                          });
  }
  static std::string body(const std::string& name) { return json{{"name", name}, {"args", {1}}}.dump(); }
  // Names waiting in a listener's queue, in order.
  static std::vector<std::string> drain(q2::Receiver<BrowserCallback>& rx) {
    std::vector<std::string> names;
    while (auto cb = rx.try_recv()) names.push_back(cb->name);
    return names;
  }
};

TEST_F(FanOut, DeliversCopiesToEveryListener) {
  auto a = listeners->add_listener(10);
  auto b = listeners->add_listener(10);
  std::optional<CallbackOutcome> out;
  post(R"({"name":"reset_background","args":null})", &out);
  // `run()` returns once the only posted coroutine has finished.
  io.run();
  EXPECT_EQ(out, CallbackOutcome::Delivered);
  for (auto* rx : {&a, &b}) {
    auto cb = rx->try_recv();
    ASSERT_TRUE(cb);
    EXPECT_EQ(cb->name, "reset_background");
    EXPECT_TRUE(cb->args.is_null());
    EXPECT_EQ(cb->client_key, key);
  }
}

// An unknown name is still Delivered because the name is not matched against anything. Only the
// malformed body logs, at Error under "pavo_backend::lowlevel", quoting the parse error's debug
// form.
TEST_F(FanOut, NoListenerAndBadBody) {
  q2::log::Capture logs;
  std::optional<CallbackOutcome> ok, bad;
  post(body("unknown_name"), &ok);
  post("{\"name\":\"x\"}", &bad);
  io.run();
  EXPECT_EQ(ok, CallbackOutcome::Delivered);
  EXPECT_EQ(bad, CallbackOutcome::BadRequest);
  auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, q2::log::Level::Error);
  EXPECT_EQ(records[0].target, "pavo_backend::lowlevel");
  EXPECT_EQ(records[0].message,
            "Failed parsing JSON to WireCallbackData: Error(\"missing field `args`\", line: 1, column: 12)");
}

TEST_F(FanOut, DroppedListenerIsWarnedOnceAndRemoved) {
  q2::log::Capture logs;
  // The receiver is held in a unique_ptr so it can be dropped, closing that listener, before
  // anything is posted.
  auto gone = std::make_unique<q2::Receiver<BrowserCallback>>(listeners->add_listener(10));
  auto stays = listeners->add_listener(10);
  gone.reset();
  std::optional<CallbackOutcome> first, second;
  // The quote in the name checks that the warning prints the name in its escaped debug form.
  post(body("cb\"1"), &first);
  io.run();
  // `restart()` is required because a second `run()` after one has returned would do nothing.
  io.restart();
  post(body("cb2"), &second);
  io.run();
  EXPECT_EQ(first, CallbackOutcome::Delivered);
  EXPECT_EQ(second, CallbackOutcome::Delivered);
  EXPECT_EQ(drain(stays), (std::vector<std::string>{"cb\"1", "cb2"}));
  // One listener left and one warning show that the closed listener is removed on its first failed
  // send and not warned about again.
  EXPECT_EQ(listeners->size(), 1u);
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"when sending callback \"cb\\\"1\", error: SendError(\"...\")"});
  EXPECT_EQ(logs.records()[0].level, q2::log::Level::Warn);
}

// A full listener holds up its fan-out without blocking the loop; later
// fan-outs wait their turn, so no listener sees callbacks interleaved; a
// listener registered meanwhile gets the callbacks whose fan-out starts later.
TEST_F(FanOut, FullListenerHoldsUpLaterCallbacksInOrder) {
  // A capacity of 1 means the second callback finds `slow` full until a reader takes from it.
  auto slow = listeners->add_listener(1);
  auto fast = listeners->add_listener(10);
  std::optional<CallbackOutcome> out[3];
  post(body("x"), &out[0]);
  post(body("y"), &out[1]);
  post(body("z"), &out[2]);
  // `poll()` runs only ready work and never blocks, so the test can observe the stalled state.
  io.poll();  // x fills `slow`; y waits for room there, z for its turn
  EXPECT_TRUE(out[0]);
  EXPECT_FALSE(out[1]);
  EXPECT_FALSE(out[2]);
  EXPECT_EQ(drain(fast), std::vector<std::string>{"x"});
  // Registered while y's fan-out is waiting, `late` should receive only z, whose fan-out has not
  // started.
  auto late = listeners->add_listener(10);

  std::vector<std::string> slow_seen;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        // Reading from `slow` makes room, letting y and then z finish; a closed channel ends the
        // loop early.
        while (slow_seen.size() < 3) {
          auto cb = co_await slow.async_recv(boost::asio::use_awaitable);
          if (!cb) break;
          slow_seen.push_back(cb->name);
        }
      },
      boost::asio::detached);
  io.run();
  EXPECT_TRUE(out[1] && out[2]);
  EXPECT_EQ(slow_seen, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(drain(fast), (std::vector<std::string>{"y", "z"}));
  EXPECT_EQ(drain(late), std::vector<std::string>{"z"});
  // No listener was closed, so all three remain.
  EXPECT_EQ(listeners->size(), 3u);
}

}  // namespace
