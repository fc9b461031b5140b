/*
 * Tests handle_commands_answer, which reads a camera's command answer as JSON and sends a tracker
 * command for each recognised key. Each table case gives the answer, the commands drained from the
 * receiver, the error-level log lines and the expected error. Unknown keys are logged and skipped,
 * while a wrong value type fails the call. Commands sent before that failure stay in the channel.
 * The commands arrive in an order that does not follow the key order in the JSON.
 */
#include <gtest/gtest.h>

#include "common/log.h"
#include "ros-link/ros_link.h"

namespace ros_link {
namespace {

struct PollCase {
  const char* answer;
  std::vector<std::string> commands;
  std::vector<std::string> errors;  // error-level log lines
  // This is null when the call must succeed, and also for the two JSON reader errors whose text is
  // not compared.
  const char* failure;              // display of the returned error, or null
};

// Takes every command already queued, without waiting, as debug text.
std::vector<std::string> drain(q2::Receiver<TrackerCommand>& rx) {
  std::vector<std::string> out;
  while (auto c = rx.try_recv()) out.push_back(debug(*c));
  return out;
}

TEST(HandleCommandsAnswer, Table) {
  // "quit" false sends nothing. quit needs a bool, and get_im and take_bg need null.
  // expected_trigger_framerate is read as f32, so -3 and 0.1 pass through. Unknown keys inside
  // "set" and at the top level each give one "unimplemented" line holding the JSON re-serialized
  // compactly.
  const PollCase cases[] = {
      {"{}", {}, {}, nullptr},
      {" \t{\"quit\": true, \"get_im\": null}\r\n", {"GetImage", "Quit"}, {}, nullptr},
      {R"({"quit": false})", {}, {}, nullptr},
      {R"({"take_bg": null, "get_im": null})", {"GetImage", "TakeBackground"}, {}, nullptr},
      {R"({"set": {"expected_trigger_framerate": 100}})", {"SetExpectedTriggerFramerate(100.0)"}, {}, nullptr},
      {R"({"set": {"expected_trigger_framerate": -3}})", {"SetExpectedTriggerFramerate(-3.0)"}, {}, nullptr},
      {R"({"set": {"expected_trigger_framerate": 0.1}})", {"SetExpectedTriggerFramerate(0.1)"}, {}, nullptr},
      {R"({"set": {"collecting_background": false}})", {"SetCollectingBackground(false)"}, {}, nullptr},
      {R"({"set": {"color_filter": true}})", {}, {"ignoring: cam_1 color_filter: true"}, nullptr},
      {R"({"set": {"zoom": [1, "a"], "collecting_background": true}, "x": null})",
       {"SetCollectingBackground(true)"},
       {R"(unimplemented: cam_1 handle set_obj: {"zoom":[1,"a"]})",
        R"(unimplemented: cam_1 handle cmd_object: {"x":null})"},
       nullptr},
      {R"({"odd\nkey": "\u0007\u007f\u00e9"})",
       {},
       {R"(unimplemented: cam_1 handle cmd_object: {"odd\nkey":"\u0007\u007f\u00e9"})"},
       nullptr},
      {R"({"quit": 1})", {}, {}, "ExpectedBool"},
      {R"({"get_im": 0, "take_bg": null})", {}, {}, "ExpectedNull"},
      {R"({"get_im": {}})", {}, {}, "ExpectedNull"},
      {R"({"take_bg": null, "set": [], "quit": true})", {"TakeBackground"}, {}, "ExpectedObject"},
      {"null", {}, {}, "ExpectedObject"},
      {"5", {}, {}, "ExpectedObject"},
      {"[]", {}, {}, "ExpectedObject"},
      {R"({"set": {"expected_trigger_framerate": "100"}})", {}, {}, R"(invalid type: string "100", expected f32)"},
      {R"({"set": {"collecting_background": 1}})", {}, {}, "invalid type: integer `1`, expected a boolean"},
      {R"({"set": {"color_filter": null}})", {}, {}, "invalid type: null, expected a boolean"},
      {R"({} x)", {}, {}, nullptr},  // a JSON reader error (text checked below)
      {"", {}, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Only error-level records are captured, and each must carry the ROS log target.
    q2::log::Capture capture("error");
    // A fresh channel for each case keeps the drained commands apart.
    auto [tx, rx] = q2::make_unbounded<TrackerCommand>();
    auto r = handle_commands_answer(c.answer, "cam_1", tx);
    EXPECT_EQ(drain(rx), c.commands);
    std::vector<std::string> errors;
    for (const auto& rec : capture.records()) {
      EXPECT_EQ(rec.target, "image_tracker::ros");
      errors.push_back(rec.message);
    }
    EXPECT_EQ(errors, c.errors);
    // These two cases have a null failure yet must still fail: empty text, and text trailing after
    // the value.
    bool parse_error = std::string_view(c.answer) == "" || std::string_view(c.answer) == "{} x";
    if (c.failure) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().display(), c.failure);
    } else if (parse_error) {
      ASSERT_FALSE(r.ok());
      // Only the kind is checked here, because the JSON reader's message text is not fixed by this
      // test.
      EXPECT_TRUE(r.error().kind().is(ImageTrackerErrorKind::Tag::JsonError)) << r.error().display();
    } else {
      EXPECT_TRUE(r.ok()) << r.error().display();
    }
  }
}

TEST(HandleCommandsAnswer, DeepNestingIsRefused) {
  // A hundred thousand open brackets must come back as a JSON error.
  std::string deep(100000, '[');
  auto [tx, rx] = q2::make_unbounded<TrackerCommand>();
  auto r = handle_commands_answer(deep, "cam_1", tx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind().tag(), ImageTrackerErrorKind::Tag::JsonError);
}

TEST(HandleCommandsAnswer, ClosedChannelIsASendError) {
  auto [tx, rx] = q2::make_unbounded<TrackerCommand>();
  // With the receiver closed the send fails, and the call reports it as a ROS client error holding
  // the SendError text.
  rx.close();
  auto r = handle_commands_answer(R"({"get_im": null})", "cam_1", tx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "RosClientError: 'SendError(..)'");
}

}  // namespace
}  // namespace ros_link
