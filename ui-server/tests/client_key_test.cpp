/*
 * Checks that `new_random` yields distinct version-4 UUID texts in lowercase hyphenated form that
 * parse back to the same key. Also checks that `parse` accepts the usual UUID spellings and
 * rejects wrong length, separators, grouping or digits.
 */
#include <gtest/gtest.h>

#include <set>

#include "ui-server/client_key.h"

namespace {

using ui_server::ClientKey;

TEST(ClientKey, RandomVersion4Keys) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto k = ClientKey::new_random();
    auto text = k.to_string();
    ASSERT_EQ(text.size(), 36u);
    // Index 14 holds the version digit; index 19 holds the variant digit, which must be 8, 9, a or
    // b.
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef-"), std::string::npos) << text;
    EXPECT_EQ(ClientKey::parse(text), k);
    seen.insert(text);
  }
  // All 200 draws must differ.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(ClientKey, ParsesUuidTexts) {
  const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  struct Row {
    const char* text;
    bool ok;
  };
  const Row rows[] = {
      {"67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"67E55044-10B1-426F-9247-BB680E5FE0C8", true},
      {"67e5504410b1426f9247bb680e5fe0c8", true},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", true},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"67e55044-10b1-426f-9247-bb680e5fe0c", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8a", false},
      {"67e55044_10b1-426f-9247-bb680e5fe0c8", false},
      {"67e5504-410b1-426f-9247-bb680e5fe0c8", false},
      {"g7e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"not-a-uuid", false},
      {"", false},
  };
  for (const auto& r : rows) {
    auto k = ClientKey::parse(r.text);
    ASSERT_EQ(k.has_value(), r.ok) << r.text;
    if (k) {
      // Every accepted spelling, whether uppercase, braced, URN or unhyphenated, prints back as
      // the same lowercase hyphenated text.
      EXPECT_EQ(k->to_string(), canonical);
    }
  }
  EXPECT_EQ(ClientKey::parse(canonical)->debug(), "ClientKey(" + canonical + ")");
}

}  // namespace
