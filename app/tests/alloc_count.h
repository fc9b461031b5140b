#pragma once
// Counts every heap allocation of the test binary that links alloc_count.cpp,
// per thread: the binary's own malloc, calloc, realloc and aligned
// allocations count each call and its size and then hand over to the C
// library (operator new and every library that allocates go through them).
// Not for sanitizer builds, which replace the allocator themselves.
//
//   pid_t me = alloc_count::this_thread();
//   auto before = alloc_count::snapshot();
//   ...;
//   alloc_count::Counts used = alloc_count::snapshot().of(me) - before.of(me);
#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace alloc_count {

struct Counts {
  uint64_t allocations = 0;
  uint64_t bytes = 0;
  Counts operator-(const Counts& o) const { return {allocations - o.allocations, bytes - o.bytes}; }
  Counts operator+(const Counts& o) const { return {allocations + o.allocations, bytes + o.bytes}; }
};

// The calling thread's id (as gettid(2)).
pid_t this_thread();

struct Snapshot {
  struct Entry {
    pid_t thread;
    Counts counts;
  };
  std::vector<Entry> threads;
  // A thread's counts so far (zero when it has not allocated).
  Counts of(pid_t thread) const;
  Counts total() const;
};

// The counts of every thread that has allocated so far. Itself allocates
// (on the calling thread) only for the returned list.
Snapshot snapshot();

}  // namespace alloc_count
