#pragma once
// Waiting for a state that has no signal of its own to wait on (a table
// entry seen from another thread, a file growing, a thread's scheduler
// state): `holds` is polled every 2 ms.
//
//   ASSERT_TRUE(q2::testing::eventually([&] { return server.open_connections() == 0; }));
#include <chrono>
#include <functional>

namespace q2::testing {

// True as soon as `holds` returns true; false when it still does not once
// `timeout` has passed.
bool eventually(const std::function<bool()>& holds, std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace q2::testing
