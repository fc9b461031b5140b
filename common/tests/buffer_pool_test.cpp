#include "common/buffer_pool.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

namespace {

std::vector<uint8_t> bytes(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(BufferPool, AGivenBackBufferServesTheNextCopy) {
  auto pool = q2::BufferPool::create();
  const auto a = bytes(1000, 1);
  auto first = pool->copy_of(a);
  EXPECT_EQ(first, a);
  const uint8_t* memory = first.data();
  pool->give_back(std::move(first));
  EXPECT_EQ(pool->idle(), 1u);

  const auto b = bytes(1000, 7);
  auto second = pool->copy_of(b);
  EXPECT_EQ(second.data(), memory);  // the same memory, no allocation
  EXPECT_EQ(second, b);
  EXPECT_EQ(pool->idle(), 0u);
}

TEST(BufferPool, KeepsAtMostItsLimitsOfIdleBuffers) {
  struct Case {
    const char* name;
    q2::BufferPool::Limits limits;
    size_t size;
    size_t kept;
  };
  const Case cases[] = {
      {"count", {.max_idle = 3, .max_idle_bytes = 1 << 20}, 100, 3},
      {"bytes", {.max_idle = 8, .max_idle_bytes = 250}, 100, 2},
      {"one buffer larger than the byte limit is kept alone", {.max_idle = 8, .max_idle_bytes = 50}, 100, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = q2::BufferPool::create(c.limits);
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < 6; ++i) out.push_back(pool->copy_of(bytes(c.size)));
    for (auto& b : out) pool->give_back(std::move(b));
    EXPECT_EQ(pool->idle(), c.kept);
    EXPECT_EQ(pool->idle_bytes(), c.kept * c.size);
  }
}

TEST(BufferPool, BuffersThatNoLongerFitTheSizeAreFreed) {
  auto pool = q2::BufferPool::create();
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < 3; ++i) out.push_back(pool->copy_of(bytes(1000)));
  pool->give_back(std::move(out[0]));
  pool->give_back(std::move(out[1]));
  ASSERT_EQ(pool->idle(), 2u);

  // Larger images: the small idle buffers go; a copy is right whatever it
  // was made in.
  const auto large = bytes(3000, 3);
  auto l = pool->copy_of(large);
  EXPECT_EQ(l, large);
  EXPECT_EQ(pool->idle(), 0u);
  // A buffer of the old size coming back late is not kept.
  pool->give_back(std::move(out[2]));
  EXPECT_EQ(pool->idle(), 0u);
  pool->give_back(std::move(l));
  EXPECT_EQ(pool->idle(), 1u);

  // Much smaller images: a buffer more than twice their size is not kept...
  auto l2 = pool->copy_of(large);  // the idle one
  EXPECT_EQ(pool->idle(), 0u);
  const auto small = bytes(1000, 5);
  auto s = pool->copy_of(small);
  EXPECT_EQ(s, small);
  pool->give_back(std::move(l2));  // made for 3000: freed
  EXPECT_EQ(pool->idle(), 0u);
  // ... while one of their own size is.
  pool->give_back(std::move(s));
  EXPECT_EQ(pool->idle(), 1u);
}

TEST(BufferPool, BuffersComeBackFromOtherThreads) {
  auto pool = q2::BufferPool::create({.max_idle = 4, .max_idle_bytes = 1 << 20});
  constexpr int kThreads = 4, kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const auto want = bytes(512, uint8_t(t + i));
        auto b = pool->copy_of(want);
        if (b != want) ADD_FAILURE() << "thread " << t << " round " << i;
        pool->give_back(std::move(b));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(pool->idle(), 4u);
  EXPECT_GE(pool->idle(), 1u);
}

}  // namespace
