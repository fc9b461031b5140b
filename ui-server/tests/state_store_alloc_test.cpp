// Heap allocations of StateStore commits, counted on the writer's thread
// (common/testing/alloc_count.h): the frame-processing thread publishes the
// measured frame rate this way on its frame path.
#include <utility>  // before any Boost.Asio header (Boost 1.74 under C++20)

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/asio_channel.h"
#include "common/testing/alloc_count.h"
#include "ui-server/state_store.h"
#include "wire/shared_state.h"

namespace {

using ui_server::StateChange;
using wire::SharedState;
using Store = ui_server::StateStore<SharedState>;
using Changes = q2::Receiver<StateChange<SharedState>>;

// A record whose every text is too long to sit inside a std::string.
SharedState record_with_long_texts() {
  const std::string yaml = "alpha: 0.1\nshape: !Circle\n  center_x: 320\n  center_y: 240\n  radius: 200\n";
  SharedState s;
  s.format_str = "movie%Y%m%d_%H%M%S_of_the_long_experiment.fmf";
  s.camera_name = "Emulated camera with a long serial 21990837";
  s.recording_filename = "movie20261215_035500_of_the_long_experiment.fmf";
  s.last_set_exp_config = {yaml, "missing field `alpha` at line 1 column 1 of the text"};
  s.actual_exp_config_yaml = yaml;
  return s;
}

// Taken by the writer itself, after each commit.
void on_writer_thread(Changes rx, std::atomic<uint64_t>& taken, std::function<void()>& drain) {
  drain = [rx = std::make_shared<Changes>(std::move(rx)), &taken] {
    while (rx->try_recv()) taken.fetch_add(1);
  };
}

class ReaderThreads {
 public:
  // A thread waiting in recv.
  void blocking(Changes rx, std::atomic<uint64_t>& taken) {
    threads_.emplace_back([rx = std::move(rx), &taken]() mutable {
      while (rx.recv()) taken.fetch_add(1);
    });
  }
  // A task on an event loop waiting in async_recv, as the state publisher.
  void on_loop(Changes rx, std::atomic<uint64_t>& taken) {
    auto ioc = std::make_shared<boost::asio::io_context>();
    boost::asio::co_spawn(
        *ioc,
        [](Changes rx, std::atomic<uint64_t>& taken) -> boost::asio::awaitable<void> {
          while (co_await rx.async_recv(boost::asio::use_awaitable)) taken.fetch_add(1);
        }(std::move(rx), taken),
        boost::asio::detached);
    threads_.emplace_back([ioc] { ioc->run(); });
  }
  void join() {
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
};

enum class ReaderKind { WritersThread, Thread, EventLoop };

// Commits `n` changes of the measured frame rate (and as many that change
// nothing) on this thread, each after the reader has taken the one before;
// returns the allocations this thread made meanwhile.
alloc_count::Counts rate_commits(Store& store, int n, float first_rate, const std::atomic<uint64_t>& taken,
                                 const std::function<void()>& drain) {
  const auto before = alloc_count::this_thread_counts();
  for (int i = 0; i < n; ++i) {
    const uint64_t expected = taken.load() + 1;
    const float rate = first_rate + static_cast<float>(i);
    store.modify([rate](SharedState& s) { s.measured_fps = rate; });
    store.modify([rate](SharedState& s) { s.measured_fps = rate; });  // the same again: nothing to send
    if (drain) drain();
    while (taken.load() < expected) std::this_thread::yield();
  }
  return alloc_count::this_thread_counts() - before;
}

TEST(StateStoreAllocations, CommitOfANumberAllocatesNothingOnceWarm) {
  const struct {
    const char* reader;
    ReaderKind kind;
  } cases[] = {
      {"the writer itself", ReaderKind::WritersThread},
      {"a thread waiting in recv", ReaderKind::Thread},
      {"a task on an event loop waiting in async_recv", ReaderKind::EventLoop},
  };
  for (const auto& [reader, kind] : cases) {
    SCOPED_TRACE(reader);
    Store store(record_with_long_texts());
    std::atomic<uint64_t> taken{0};
    std::function<void()> drain;
    ReaderThreads readers;
    switch (kind) {
      case ReaderKind::WritersThread:
        on_writer_thread(store.add_listener(), taken, drain);
        break;
      case ReaderKind::Thread:
        readers.blocking(store.add_listener(), taken);
        break;
      case ReaderKind::EventLoop:
        readers.on_loop(store.add_listener(), taken);
        break;
    }
    // A second listener that has gone: dropped at the first change.
    (void)store.add_listener();

    (void)rate_commits(store, 50, 1.0f, taken, drain);  // queues and kept blocks get their room
    const auto used = rate_commits(store, 500, 1000.0f, taken, drain);
    EXPECT_EQ(used.allocations, 0u) << used.bytes << " bytes";
    EXPECT_EQ(store.listener_count(), 1u);
    EXPECT_EQ(taken.load(), 550u);
    EXPECT_EQ(store.get().camera_name, record_with_long_texts().camera_name);

    store.close_listeners();
    readers.join();
  }
}

}  // namespace
