/*
 * Bodies of the start-up's detached helper threads and the helpers they share. One thread hands
 * the UI address to the desktop opener and waits for it to finish. The other runs the live-view
 * loop and turns an unexpected end into a shutdown with status 1. name_this_thread labels a thread
 * for system tools, and thread_spawn_failed ends the process at once when a thread cannot be
 * created.
 */
#include "app/startup/worker_threads.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "app/log_target.h"
#include "app/loop/process_exit.h"
#include "common/error_chain.h"
#include "common/io_error.h"
#include "common/log.h"
#include "live-view/firehose_loop.h"

// Passed to posix_spawnp so the opener inherits this process's environment.
extern char** environ;

namespace app {
namespace {

// The address goes to the opener as one argument, never through a shell.
q2::Status<q2::IoError> run_opener(const std::string& address) {
  const char* argv[] = {"xdg-open", address.c_str(), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH and returns its error number instead of setting errno, which is why
  // rc goes to from_errno.
  int rc = ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (rc != 0) return q2::Err(q2::IoError::from_errno(rc));
  int status = 0;
  // The wait is retried on EINTR so that a signal arriving during it does not lose the child's
  // status; any other failure is reported from errno.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return q2::Err(q2::IoError::last());
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return q2::Unit{};
  // For example, an opener that exits with 4 gives "xdg-open failed with exit status: 4".
  std::string how = WIFEXITED(status) ? "exit status: " + std::to_string(WEXITSTATUS(status))
                                      : "signal: " + std::to_string(WTERMSIG(status));
  return q2::Err(q2::IoError::custom("xdg-open failed with " + how));
}

}  // namespace

void open_browser_thread(std::string ui_address) {
  std::printf("Opening browser at %s\n", ui_address.c_str());
  std::fflush(stdout);
  auto opened = run_opener(ui_address);
  if (!opened) {
    Q2_ERROR(kTarget, "Error opening brower: {}", opened.error().display());
    return;
  }
  Q2_TRACE(kTarget, "Browser opened");
}

void firehose_thread(std::shared_ptr<ui_server::EventStreamTable> table, q2::Receiver<live_view::FirehoseFrame> frames,
                     q2::Receiver<live_view::FirehoseCallback> acks) {
  name_this_thread("live_view");
  auto error = live_view::firehose_loop(std::move(table), std::move(frames), std::move(acks),
                                        /*unnamed_gets_no_frames=*/false, "/tarsio-events");
  // The live-frame queue closes only when frame_process_thread has ended:
  // at the end of the run, or when it failed and is ending the process with
  // its own report.
  using Tag = live_view::FirehoseErrorKind::Tag;
  // A RecvError (a closed queue) or a shutdown already under way is an expected end. Only other
  // errors are logged, one line per cause, before status 1 is requested.
  if (shutdown_started() || error.kind().tag() == Tag::RecvError) return;
  for (const auto& line : q2::error_log_lines(error)) Q2_ERROR(kTarget, "{}", line);
  request_shutdown(1);
}

void name_this_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

void thread_spawn_failed(const char* what, const std::system_error& e) {
  std::fprintf(stderr, "failed to spawn the %s thread: %s\n", what, e.what());
  exit_process_now(1);
}

}  // namespace app
