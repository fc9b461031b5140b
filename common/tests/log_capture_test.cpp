// Installing filters and capturing records over and over (a fuzz target
// captures once per input, millions of times) keeps the heap flat, and a
// directives text installed again filters as it did the first time.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "common/log.h"
#include "common/testing/own_allocator.h"

namespace {

// Bytes the C library's allocator has handed out and not had back.
int64_t heap_in_use() { return static_cast<int64_t>(::mallinfo2().uordblks); }

struct CaptureRow {
  const char* directives;
  bool debug_passes;  // a debug record of "tarsio" starting "frame"
};
constexpr CaptureRow kCaptureRows[] = {
    {"trace", true},
    {"error", false},
    {"info,tarsio=debug/^frame", true},
    {"info/^nothing", false},
};

// One round: a capture with the row's directives, then the same directives
// installed and replaced. Returns false when the capture did not filter as
// its directives say.
bool capture_round(const CaptureRow& row, int n) {
  bool as_filtered;
  {
    q2::log::Capture cap(row.directives);
    Q2_DEBUG("tarsio", "frame {}", n);
    as_filtered = cap.records().size() == (row.debug_passes ? 1u : 0u);
  }
  q2::log::install(row.directives);
  q2::log::install("");
  return as_filtered;
}

TEST(LogCapture, ManyCapturesAndInstallsKeepTheHeapFlat) {
#ifdef Q2_OWN_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator does not report to mallinfo2";
#endif
  int wrong = 0;
  int n = 0;
  // Warm-up: the first install of each directives text keeps its filter.
  for (int i = 0; i < 100; ++i, ++n) wrong += !capture_round(kCaptureRows[n % std::size(kCaptureRows)], n);
  const int64_t before = heap_in_use();
  constexpr int kRounds = 20000;
  for (int i = 0; i < kRounds; ++i, ++n) wrong += !capture_round(kCaptureRows[n % std::size(kCaptureRows)], n);
  const int64_t grown = heap_in_use() - before;
  EXPECT_EQ(wrong, 0) << "captures that did not filter as their directives say";
  // Keeping anything per round (a filter is over 100 bytes) would grow it
  // by megabytes.
  EXPECT_LT(grown, 16 * 1024) << "heap grew by " << grown << " bytes over " << kRounds << " rounds";
}

}  // namespace
