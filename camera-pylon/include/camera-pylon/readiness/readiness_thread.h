#pragma once
// A thread that waits for a file descriptor on behalf of a task on the event
// loop, so the task never blocks: the task asks for one wait (`request`)
// each time it finds nothing to do, and the thread wakes the task once the
// descriptor is readable (at once when it already is).
//
//   auto t = camera_pylon::readiness::ReadinessThread::start(fd);
//   ...  // poll finds nothing:
//   t->request(waker);           // waker.wake() follows once fd is readable
//   if (auto e = t->take_error()) ...  // a wait that failed (reported once)
//
// A failed wait wakes the task too, and `take_error` then reports it. The
// thread blocks every signal (signals go to the program's other threads)
// and ends when the object is released: a wait in progress is cancelled,
// and the tasks of requests still open are woken so none waits forever.
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "camera-pylon/readiness/select_wait.h"
#include "common/channel.h"
#include "common/result.h"
#include "common/waker.h"

namespace camera_pylon::readiness {

class ReadinessThread {
 public:
  // Starts the thread for `fd` (which must stay open while the object lives).
  static q2::Result<std::unique_ptr<ReadinessThread>, SelectError> start(int fd);
  ~ReadinessThread();
  ReadinessThread(const ReadinessThread&) = delete;
  ReadinessThread& operator=(const ReadinessThread&) = delete;

  // Asks for one wait; `task` is woken when it is over. False when the
  // thread has ended (it then wakes nothing).
  bool request(const q2::Waker& task);
  // The failure of a wait since the last call, if any.
  std::optional<SelectError> take_error();
  int fd() const { return fd_; }

 private:
  ReadinessThread(int fd, int cancel_fd);
  static void run(q2::Receiver<q2::Waker> rx, int fd, int cancel_fd, std::shared_ptr<std::atomic<int>> error);

  int fd_;
  int cancel_fd_;
  q2::Sender<q2::Waker> tx_;
  std::shared_ptr<std::atomic<int>> error_;  // errno of a failed wait, 0: none
  std::thread thread_;
};

}  // namespace camera_pylon::readiness
