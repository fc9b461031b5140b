#pragma once
// How the process ends outside of a normal return from main.
//
// A worker that cannot go on asks for the orderly end: the event loop stops
// serving, run returns, frame_process_thread drains its queue, completes an
// open movie and closes its tables, then main exits with the status asked
// for. Interrupt, SIGTERM and SIGHUP take the same path with status 0.
//
//   app::request_shutdown(1);      // from any thread
//   app::exit_process_now(1);      // when nothing is left to close
namespace app {

// The last steps of every end of the process, whichever way it ends:
// standard output and standard error are written out, the ROS node stops
// its threads and leaves the master, and the log stops after the line being
// written (records after this are not written).
//
// A master that does not answer holds this at most
// ros_link::kRosLeaveDeadline, then one warning line says so and the result
// is false: roscpp is still inside its shutdown on another thread, so the
// process must not return from main (static destructors and atexit
// handlers would wait for it) but end through exit_process_now.
[[nodiscard]] bool close_process_output();

// The one way to end the process before main returns, and the end of main
// after a missed ROS deadline: close_process_output, then the end with
// `status` at once, whatever the other threads are doing.
[[noreturn]] void exit_process_now(int status);

// Thread-safe; the first status asked for wins. Without a running event
// loop the process ends at once (exit_process_now).
void request_shutdown(int status);

// The status a worker asked for, or -1 when none did.
int requested_exit_status();

// Set once the event loop has begun the orderly end. Worker threads whose
// queues close after this end quietly: that is the end of the run, not a
// failure.
void mark_shutdown_started();
bool shutdown_started();

}  // namespace app
