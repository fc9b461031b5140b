#pragma once
// A Waker that signals an event-loop task through a queue of one token:
// wakes that find a token already waiting coalesce into it, and wakes after
// the task's receiver is gone report Closed and do nothing.
#include "camera-interface/waker.h"
#include "common/channel.h"

namespace ci2 {

inline Waker channel_waker(q2::Sender<q2::Unit> tx) {
  return Waker::from_fn([tx = std::move(tx)]() mutable { (void)tx.try_send(q2::Unit{}); });
}

}  // namespace ci2
