/*
 * Checks q2::SharedText, a byte string whose copies share one block until one of them changes. The
 * tests cover copy and append, byte-exact storage with a trailing NUL, equality against other
 * SharedTexts, std::string, string views and optionals, the empty state after a move, building in
 * place, appending to itself and stream output.
 */
#include "common/shared_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace {

using q2::SharedText;
using namespace std::string_literals;

TEST(SharedText, CopiesShareOneBlockAndKeepTheirText) {
  SharedText a = std::string(100, 'a');
  SharedText b = a;
  // Equal data pointers show that copying shares the block instead of duplicating the bytes.
  EXPECT_EQ(b.data(), a.data());  // the same bytes, not a copy of them
  // Appending to a while b still shares its block must leave b's text as it was.
  a += "more";
  EXPECT_EQ(b, std::string(100, 'a')) << "a copy keeps the text it was made with";
  EXPECT_EQ(a, std::string(100, 'a') + "more");
  a = "other";
  EXPECT_EQ(b.size(), 100u);
}

TEST(SharedText, KeepsEveryByteAndEndsWithNul) {
  const std::string bytes("a\0b\n\xCE\xBC\x7f", 7);
  const SharedText t(bytes);
  EXPECT_EQ(t.size(), 7u);
  EXPECT_EQ(t.view(), bytes);
  EXPECT_EQ(t.c_str()[7], '\0');
  // Even a default-constructed SharedText is expected to give a usable empty C string.
  EXPECT_EQ(SharedText().c_str(), std::string_view());
  EXPECT_EQ(SharedText("").data()[0], '\0');
}

TEST(SharedText, ComparesByContent) {
  const struct {
    SharedText a;
    std::string b;
    bool equal;
  } rows[] = {
      {"", "", true},
      {SharedText(), "", true},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {std::string("x\0y", 3), std::string("x\0y", 3), true},
      {std::string("x\0y", 3), "x", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.a.str() + " vs " + r.b);
    const SharedText b(r.b);
    EXPECT_EQ(r.a == b, r.equal);    // two blocks
    EXPECT_EQ(r.a == r.b, r.equal);  // a std::string
    EXPECT_EQ(r.b == r.a, r.equal);
    EXPECT_EQ(r.a == std::string_view(r.b), r.equal);
    EXPECT_EQ(r.a != r.b, !r.equal);
    EXPECT_EQ(std::optional<SharedText>(r.a) == std::optional<std::string>(r.b), r.equal);
  }
  EXPECT_TRUE(SharedText("abc") == "abc");
  // An empty optional is not equal to an optional holding empty text.
  EXPECT_FALSE(std::optional<SharedText>() == std::optional<SharedText>(""));
}

TEST(SharedText, MovedFromIsEmpty) {
  // The text is 40 bytes, long enough that the move must hand over a stored block; the moved-from
  // object is then expected to be empty.
  SharedText a = "a text longer than a short-string buffer";
  SharedText b = std::move(a);
  EXPECT_EQ(b, "a text longer than a short-string buffer");
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is specified
  EXPECT_EQ(a, "");
  SharedText c = "x";
  c = std::move(b);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(c.size(), 40u);
}

TEST(SharedText, BuildWritesInPlace) {
  // build hands the callback a buffer of exactly the given size and ends it with a NUL; for size 0
  // the callback is never called.
  const auto t = SharedText::build(5, [](char* out) { std::memcpy(out, "hello", 5); });
  EXPECT_EQ(t, "hello");
  EXPECT_EQ(t.c_str()[5], '\0');
  bool called = false;
  EXPECT_TRUE(SharedText::build(0, [&](char*) { called = true; }).empty());
  EXPECT_FALSE(called);
}

TEST(SharedText, AppendsToItself) {
  SharedText t = "ab";
  // The text appended is read from the object that is growing, and the result is expected to be
  // "abab".
  t += t;
  EXPECT_EQ(t, "abab");
  t += "";
  EXPECT_EQ(t, "abab");
}

TEST(SharedText, PrintsItsBytes) {
  std::ostringstream out;
  out << SharedText("cam \"1\"");
  EXPECT_EQ(out.str(), "cam \"1\"");
}

}  // namespace
