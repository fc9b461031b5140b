#pragma once
// Q2_OWN_ALLOCATOR is defined in a build whose sanitizer brings its own
// allocator (AddressSanitizer, ThreadSanitizer): the C library's malloc
// statistics then stay empty, freed memory waits in a quarantine, and
// <sanitizer/allocator_interface.h> tells the heap in use instead.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define Q2_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define Q2_OWN_ALLOCATOR 1
#endif
#endif
