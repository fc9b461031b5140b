#pragma once
// The two small threads of the start-up: the browser opener and the live
// view.
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "common/channel.h"
#include "live-view/firehose_callback.h"
#include "live-view/firehose_frame.h"
#include "ui-server/stream_tables.h"

namespace app {

// Prints "Opening browser at <address>", runs the desktop's opener
// (xdg-open) on the address and waits for it; a failure is one error line.
void open_browser_thread(std::string ui_address);

// Runs the live view until its queues close. A failure while the server
// is serving is logged ("error: ", "caused by: ") and ends the run with
// status 1; once the orderly end has begun, the closing queues are the end
// of the run and nothing is reported.
void firehose_thread(std::shared_ptr<ui_server::EventStreamTable> table, q2::Receiver<live_view::FirehoseFrame> frames,
                     q2::Receiver<live_view::FirehoseCallback> acks);

// Names the calling thread as the system shows it (top -H, /proc, a
// debugger; at most 15 bytes): "frame_process", "live_view".
void name_this_thread(const char* name);

// Stops the process with a message naming the thread that could not be made.
[[noreturn]] void thread_spawn_failed(const char* what, const std::system_error& e);

// Starts `body` on a new detached thread.
template <class F>
void spawn_detached(const char* what, F body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    thread_spawn_failed(what, e);
  }
}

}  // namespace app
