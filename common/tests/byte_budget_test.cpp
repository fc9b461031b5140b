/*
 * Checks that a shared byte budget admits charges while their sum stays within its limit. There is
 * one exception: a single charge larger than the limit passes when nothing else is held. A charge
 * gives its bytes back once, whether on release, on destruction or when another charge is assigned
 * over it. The limit also holds under charges from several threads.
 */
#include "common/byte_budget.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(ByteBudget, ChargesUpToTheLimitAndGivesBackOnRelease) {
  auto budget = std::make_shared<q2::ByteBudget>(100);
  auto a = q2::ByteBudget::charge(budget, 60);
  ASSERT_TRUE(a);
  EXPECT_EQ(a.bytes(), 60u);
  auto b = q2::ByteBudget::charge(budget, 40);
  ASSERT_TRUE(b);  // exactly at the limit
  // 60 + 40 = 100 are held, so one more byte would pass the limit.
  EXPECT_FALSE(q2::ByteBudget::charge(budget, 1));
  EXPECT_EQ(budget->held(), 100u);

  a.release();
  EXPECT_FALSE(a);
  EXPECT_EQ(budget->held(), 40u);
  a.release();  // twice: nothing more
  EXPECT_EQ(budget->held(), 40u);
  {
    auto c = q2::ByteBudget::charge(budget, 60);
    EXPECT_TRUE(c);
  }  // destroyed: given back
  EXPECT_EQ(budget->held(), 40u);
}

TEST(ByteBudget, OneValueLargerThanTheLimitPassesOnlyAlone) {
  auto budget = std::make_shared<q2::ByteBudget>(100);
  auto big = q2::ByteBudget::charge(budget, 1000);
  ASSERT_TRUE(big);
  EXPECT_FALSE(q2::ByteBudget::charge(budget, 1));
  // Assigning an empty charge gives back the 1000.
  big = {};
  EXPECT_EQ(budget->held(), 0u);
  auto small = q2::ByteBudget::charge(budget, 1);
  EXPECT_TRUE(small);
  // With 1 held, 1 + 1000 passes the limit of 100 and is refused.
  EXPECT_FALSE(q2::ByteBudget::charge(budget, 1000));
}

TEST(ByteBudget, AChargeMovesWithItsValue) {
  auto budget = std::make_shared<q2::ByteBudget>(100);
  q2::ByteCharge moved;
  {
    auto c = q2::ByteBudget::charge(budget, 30);
    // The charge leaves c before c is destroyed, so the 30 stay held.
    moved = std::move(c);
  }
  EXPECT_EQ(budget->held(), 30u);
  q2::ByteCharge again(std::move(moved));
  EXPECT_FALSE(moved);
  EXPECT_EQ(again.bytes(), 30u);
  moved = q2::ByteBudget::charge(budget, 20);
  again = std::move(moved);  // the 30 are given back
  EXPECT_EQ(budget->held(), 20u);
}

TEST(ByteBudget, ConcurrentChargesNeverPassTheLimit) {
  auto budget = std::make_shared<q2::ByteBudget>(1000);
  std::atomic<bool> over{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        auto c = q2::ByteBudget::charge(budget, 300);
        // Each thread holds its 300 only until the end of the iteration. At most three charges fit
        // together, since a fourth would make 1200.
        if (budget->held() > 1000) over = true;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(over);
  EXPECT_EQ(budget->held(), 0u);
}

}  // namespace
