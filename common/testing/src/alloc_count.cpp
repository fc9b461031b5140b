/*
 * Replaces the C allocator entry points and every form of operator new and delete, so that each
 * allocation adds to per-thread counters before the request goes to glibc's __libc_* functions.
 * Each thread claims a slot on its first allocation. snapshot reads every claimed slot with
 * relaxed loads, so counts taken while other threads allocate may lag. operator new goes through
 * new_memory, which counts a request both as an allocation and as a new allocation. Frees are not
 * counted.
 */
#include "common/testing/alloc_count.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>

extern "C" {
// These are glibc's own allocator functions; calling them keeps the counting wrappers below from
// calling themselves.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace alloc_count {
namespace {

// One per thread that ever allocated; written by its thread only.
struct Slot {
  std::atomic<pid_t> thread{0};
  std::atomic<uint64_t> allocations{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> new_allocations{0};
  std::atomic<uint64_t> new_bytes{0};
};

// A fixed array means claiming a slot never allocates; from the 1025th thread on, all threads
// share g_overflow, which snapshot does not report.
constexpr int kSlots = 1024;
Slot g_slots[kSlots];
std::atomic<int> g_used{0};
Slot g_overflow;  // threads beyond kSlots share it

// Constant-initialised and in the executable's own TLS block: reading it
// never allocates.
thread_local Slot* t_slot = nullptr;

void count(size_t size, bool by_new = false) {
  Slot* s = t_slot;
  if (!s) {
    // Relaxed order is enough here, because the counter only has to hand out distinct indices; it
    // keeps rising past kSlots.
    const int i = g_used.fetch_add(1, std::memory_order_relaxed);
    s = i < kSlots ? &g_slots[i] : &g_overflow;
    s->thread.store(static_cast<pid_t>(::syscall(SYS_gettid)), std::memory_order_relaxed);
    t_slot = s;
  }
  // Atomic adds let snapshot read from other threads without torn values, and they keep the counts
  // of threads that share g_overflow from being lost.
  s->allocations.fetch_add(1, std::memory_order_relaxed);
  s->bytes.fetch_add(size, std::memory_order_relaxed);
  if (by_new) {
    s->new_allocations.fetch_add(1, std::memory_order_relaxed);
    s->new_bytes.fetch_add(size, std::memory_order_relaxed);
  }
}

Counts counts_of(const Slot& s) {
  return {s.allocations.load(std::memory_order_relaxed), s.bytes.load(std::memory_order_relaxed),
          s.new_allocations.load(std::memory_order_relaxed), s.new_bytes.load(std::memory_order_relaxed)};
}

// operator new's memory, straight from the C library (counted once, here);
// null only when the new-handler gives up.
void* new_memory(size_t size, size_t alignment) {
  // The size asked for is counted before a zero-size request is raised to 1 byte and before any
  // retry, so a retried request counts once.
  count(size, true);
  if (size == 0) size = 1;
  for (;;) {
    // Alignments up to the default new alignment go to plain malloc; only larger ones use
    // memalign.
    void* p = alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? __libc_memalign(alignment, size) : __libc_malloc(size);
    if (p) return p;
    const std::new_handler handler = std::get_new_handler();
    // With no handler, the caller decides between throwing bad_alloc and returning null.
    if (!handler) return nullptr;
    handler();  // frees memory, or throws std::bad_alloc
  }
}

void* new_or_throw(size_t size, size_t alignment = 0) {
  if (void* p = new_memory(size, alignment)) return p;
  throw std::bad_alloc();
}

void* new_or_null(size_t size, size_t alignment = 0) noexcept {
  try {
    return new_memory(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

pid_t this_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Reads only the thread_local pointer, so a thread that has not allocated gets zeros without
// claiming a slot.
Counts this_thread_counts() {
  const Slot* s = t_slot;
  return s ? counts_of(*s) : Counts{};
}

Counts Snapshot::of(pid_t thread) const {
  Counts c;
  // Adds up every entry with this id, because slots are never given back and a reused thread id
  // can own more than one.
  for (const auto& e : threads)
    if (e.thread == thread) c = c + e.counts;
  return c;
}

Counts Snapshot::total() const {
  Counts c;
  for (const auto& e : threads) c = c + e.counts;
  return c;
}

Snapshot snapshot() {
  Snapshot s;
  const int n = g_used.load(std::memory_order_relaxed);
  // This is the one allocation, made before any slot is read; n is read once, so threads that
  // claim slots meanwhile are left out and push_back never grows past this capacity.
  s.threads.reserve(static_cast<size_t>(n < kSlots ? n : kSlots));
  for (int i = 0; i < n && i < kSlots; ++i) {
    s.threads.push_back({g_slots[i].thread.load(std::memory_order_relaxed), counts_of(g_slots[i])});
  }
  return s;
}

}  // namespace alloc_count

// The C library's allocator behind a count.
extern "C" {

void* malloc(size_t size) {
  alloc_count::count(size);
  return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) {
  alloc_count::count(n * size);
  return __libc_calloc(n, size);
}

void* realloc(void* p, size_t size) {
  // Counts one allocation of the new size, also when the block shrinks.
  alloc_count::count(size);
  return __libc_realloc(p, size);
}

// Frees are not counted, so the counts only ever grow.
void free(void* p) { __libc_free(p); }

void* memalign(size_t alignment, size_t size) {
  alloc_count::count(size);
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  alloc_count::count(size);
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  // Invalid alignments are refused before counting and add nothing; a failed memalign is still
  // counted.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  alloc_count::count(size);
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(size_t size) {
  alloc_count::count(size);
  // Aligned to the current page size.
  return __libc_memalign(static_cast<size_t>(::sysconf(_SC_PAGESIZE)), size);
}

}  // extern "C"

// operator new and delete in every form: counted apart (see alloc_count.h),
// the memory from the C library as above.
void* operator new(size_t size) { return alloc_count::new_or_throw(size); }
void* operator new[](size_t size) { return alloc_count::new_or_throw(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return alloc_count::new_or_null(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return alloc_count::new_or_null(size); }
void* operator new(size_t size, std::align_val_t a) { return alloc_count::new_or_throw(size, static_cast<size_t>(a)); }
void* operator new[](size_t size, std::align_val_t a) {
  return alloc_count::new_or_throw(size, static_cast<size_t>(a));
}
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return alloc_count::new_or_null(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return alloc_count::new_or_null(size, static_cast<size_t>(a));
}

// Every delete form goes straight to __libc_free, since memory from new always comes from
// __libc_malloc or __libc_memalign.
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free(p); }
