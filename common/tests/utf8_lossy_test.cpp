/*
 * Checks that utf8_lossy keeps valid UTF-8 and swaps each invalid sequence for the replacement
 * character's three bytes. A cut-short sequence counts once, and each stray byte counts on its
 * own.
 */
#include "common/utf8_lossy.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Lossy, ReplacesEachInvalidSequence) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // cut short
      {"\xE2\x82x\xFF\xFE", "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(q2::utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
