#pragma once
// A borrow flag for state that is shared without a lock on one thread: one
// exclusive or several shared borrowers at a time. An overlapping borrow is
// a programming error and stops the program.
#include <utility>

namespace camera_pylon::detail {

class BorrowFlag {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept : flag_(std::exchange(o.flag_, nullptr)) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (flag_) flag_->count_ = flag_->count_ < 0 ? 0 : flag_->count_ - 1;
    }

   private:
    friend class BorrowFlag;
    explicit Guard(BorrowFlag* f) : flag_(f) {}
    BorrowFlag* flag_;
  };

  Guard exclusive() {
    if (count_ != 0) overlap("already borrowed");
    count_ = -1;
    return Guard(this);
  }
  Guard shared() {
    if (count_ < 0) overlap("already mutably borrowed");
    ++count_;
    return Guard(this);
  }

 private:
  [[noreturn]] static void overlap(const char* what);
  int count_ = 0;  // > 0: shared borrowers; -1: one exclusive borrower
};

}  // namespace camera_pylon::detail
