#pragma once
// Counts every heap allocation of a test binary, per thread: the binary's
// own operator new (every form) and malloc, calloc, realloc and aligned
// allocations count each call and its size and then hand over to the C
// library. A test program links the object library common-alloc-count for
// it: it is not a member of the common-testing library, where it would take
// over the allocator of every program linking that library. Not for
// sanitizer builds, which replace the allocator themselves.
//
// The allocations through operator new are also counted apart: they are
// what C++ code asks for, the project's own code and the standard library
// and header-only libraries it instantiates (containers, strings, shared
// pointers, its buffers). C libraries it calls (libjpeg's per-picture
// pools, the C library's own needs) use malloc. A limit on the project's
// share (new_allocations) so holds whatever a C library's update changes in
// its own memory handling.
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
  uint64_t allocations = 0;  // all of them
  uint64_t bytes = 0;
  uint64_t new_allocations = 0;  // of them, those through operator new
  uint64_t new_bytes = 0;
  Counts operator-(const Counts& o) const {
    return {allocations - o.allocations, bytes - o.bytes, new_allocations - o.new_allocations, new_bytes - o.new_bytes};
  }
  Counts operator+(const Counts& o) const {
    return {allocations + o.allocations, bytes + o.bytes, new_allocations + o.new_allocations, new_bytes + o.new_bytes};
  }
};

// The calling thread's id (as gettid(2)).
pid_t this_thread();

// The calling thread's counts so far; allocates nothing, so a thread can
// count its own allocations around a piece of code.
Counts this_thread_counts();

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
