#pragma once
// The state publisher's log lines, as the tests expect them word for word.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "common/log.h"

namespace ui_server_test {

inline const std::string kPublisherTarget = "pavo_backend::highlevel";
// The debug form of a queue's send error, in every line below.
inline const std::string kSendError = "SendError(\"...\")";
inline const std::string kClientGone =
    "Failed to send data to event stream, client probably disconnected. " + kSendError;
inline const std::string kFirstEventFailed = "failed to send value on initial connect: " + kSendError;

// How many records say `message`; each must be the publisher's, at `level`.
inline size_t lines_of(const q2::log::Capture& capture, const std::string& message,
                       q2::log::Level level = q2::log::Level::Info) {
  size_t n = 0;
  for (const auto& r : capture.records()) {
    if (r.message != message) continue;
    EXPECT_EQ(r.target, kPublisherTarget) << message;
    EXPECT_EQ(r.level, level) << message;
    ++n;
  }
  return n;
}

}  // namespace ui_server_test
