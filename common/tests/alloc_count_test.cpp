// The allocation counter: every allocation of the calling thread counts,
// those through operator new (C++ code) also apart from the C library's
// malloc family (C libraries), and other threads count on their own.
#include "common/testing/alloc_count.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using alloc_count::Counts;

// Called through volatile pointers: the compiler may not drop a pair of
// allocation and release it can see.
void* (*volatile g_malloc)(size_t) = std::malloc;
void (*volatile g_free)(void*) = std::free;

template <class F>
Counts counted(F&& f) {
  const Counts before = alloc_count::this_thread_counts();
  f();
  return alloc_count::this_thread_counts() - before;
}

TEST(AllocCount, OperatorNewCountsApartFromMalloc) {
  const Counts c = counted([] { g_free(g_malloc(100)); });
  EXPECT_EQ(c.allocations, 1u);
  EXPECT_EQ(c.bytes, 100u);
  EXPECT_EQ(c.new_allocations, 0u);
  EXPECT_EQ(c.new_bytes, 0u);

  // Five through operator new: the vector's room, the shared string's block
  // and then its text, an over-aligned object and a nothrow array.
  const Counts n = counted([] {
    std::vector<char> v;
    v.reserve(1000);
    auto s = std::make_shared<std::string>(200, 'x');
    struct alignas(128) Wide {
      char bytes[256];
    };
    auto aligned = std::make_unique<Wide>();
    auto quiet = std::unique_ptr<char[]>(new (std::nothrow) char[50]);
    asm volatile("" : : "g"(v.data()), "g"(s.get()), "g"(aligned.get()), "g"(quiet.get()) : "memory");
  });
  EXPECT_EQ(n.new_allocations, 5u);
  EXPECT_EQ(n.allocations, 5u);
  EXPECT_GE(n.new_bytes, 1000u + 200u + 256u + 50u);
  EXPECT_EQ(n.bytes, n.new_bytes);
}

TEST(AllocCount, EachThreadCountsItsOwn) {
  const pid_t me = alloc_count::this_thread();
  pid_t other = 0;
  const auto before = alloc_count::snapshot();
  std::thread([&] {
    other = alloc_count::this_thread();
    for (int i = 0; i < 10; ++i) g_free(g_malloc(10));
  }).join();
  const auto after = alloc_count::snapshot();
  EXPECT_EQ((after.of(other) - before.of(other)).allocations, 10u);
  EXPECT_EQ((after.of(other) - before.of(other)).new_allocations, 0u);
  // This thread made the thread (its state) and the snapshots' lists only.
  EXPECT_LT((after.of(me) - before.of(me)).allocations, 10u);
}

}  // namespace
