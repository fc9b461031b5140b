#include "common/log_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/debug_text.h"

namespace {

using q2::kLogQuoteBytes;

const std::string kEllipsis = "\u2026";

std::string mark(size_t shown, size_t total) {
  return kEllipsis + " (first " + std::to_string(shown) + " of " + std::to_string(total) + " bytes)";
}

std::string times(size_t n, const std::string& piece) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += piece;
  return s;
}

// How much of each text the quotes show: `quoted` bytes with debug_str's
// escapes (log_quote, log_cut), `escaped` with escape_for_log's
// (log_escape). What they show is the escape of that head, so every row
// also checks where a cut falls: between characters, never inside an
// escape or a UTF-8 sequence.
struct Row {
  const char* what;
  std::string text;
  size_t quoted;
  size_t escaped;
};

std::vector<Row> rows() {
  const std::string euro = "\u20ac";      // three bytes
  const std::string face = "\U0001F600";  // four bytes
  const std::string c1 = "\u0080";        // two bytes, escaped as \u{80} (six)
  const size_t npos = std::string::npos;  // the whole text
  return {
      {"empty", "", npos, npos},
      {"ASCII at the limit", std::string(1024, 'a'), npos, npos},
      {"ASCII one byte over", std::string(1025, 'a'), 1024, 1024},
      {"ASCII, 12 MB", std::string(12'000'081, 'b'), 1024, 1024},
      {"a euro sign across the limit is left out whole", std::string(1022, 'c') + euro + "d", 1022, 1022},
      {"a euro sign that ends at the limit", std::string(1021, 'c') + euro + "d", 1024, 1024},
      {"a four-byte character across the limit", std::string(1022, 'c') + face, 1022, 1022},
      {"an escape that ends at the limit", std::string(1022, 'e') + "\n", npos, npos},
      {"an escape across the limit is left out whole", std::string(1023, 'e') + "\n", 1023, 1023},
      {"escapes count as written", std::string(1000, 'e') + "\n" + std::string(100, 'f'), 1023, 1023},
      {"invalid bytes: 7,000 of 0xFF", std::string(7000, '\xff'), 256, 256},
      {"the bytes of a broken sequence are escaped one by one", std::string(1017, 'g') + "\xe2\x82", 1018, 1018},
      {"control characters", std::string(2000, '\x01'), 204, 204},
      {"U+0080, 4,000 bytes", times(2000, c1), 340, 340},
      {"short, with escapes", "a\n\"b\"\x07\xff\xce\xbc", npos, npos},
      // debug_str escapes quotes, escape_for_log does not.
      {"quotes", std::string(600, '"'), 512, npos},
      {"apostrophes and backslashes", times(300, "'\\"), 512, npos},
  };
}

TEST(LogQuote, ShowsTheEscapesOfAHeadThatFitsAndMarksTheCut) {
  for (const auto& r : rows()) {
    SCOPED_TRACE(r.what);
    const std::string quoted_head = r.text.substr(0, r.quoted);
    const std::string escaped_head = r.text.substr(0, r.escaped);
    const std::string quote_mark = r.quoted < r.text.size() ? mark(r.quoted, r.text.size()) : "";
    const std::string escape_mark = r.escaped < r.text.size() ? mark(r.escaped, r.text.size()) : "";

    const std::string quote = q2::log_quote(r.text);
    ASSERT_LE(quote.size(), 2 + kLogQuoteBytes + 48);  // else the comparison would print the whole text
    EXPECT_EQ(quote, q2::debug_str(quoted_head) + quote_mark);

    const std::string escape = q2::log_escape(r.text);
    ASSERT_LE(escape.size(), kLogQuoteBytes + 48);
    EXPECT_EQ(escape, q2::escape_for_log(escaped_head) + escape_mark);

    // Raw, for a message escaped once where it is written: that escape
    // fits as the quote does.
    const std::string cut = q2::log_cut(r.text);
    ASSERT_LE(cut.size(), kLogQuoteBytes + 48);
    EXPECT_EQ(cut, quoted_head + quote_mark);
    EXPECT_LE(q2::debug_str(cut).size(), 2 + kLogQuoteBytes + quote_mark.size());
  }
}

// Short texts are quoted exactly as debug_str and escape_for_log quote
// them; the mark reads the same as the file names' always did.
TEST(LogQuote, ShortTextsAsBeforeAndTheMarkText) {
  EXPECT_EQ(q2::log_quote("movie\n%Y.fmf"), "\"movie\\n%Y.fmf\"");
  EXPECT_EQ(q2::log_escape("GET\x1b[2J"), "GET\\u{1b}[2J");
  EXPECT_EQ(q2::log_cut("unknown\x01"), "unknown\x01");
  EXPECT_EQ(q2::log_quote(std::string(1025, 'a')),
            "\"" + std::string(1024, 'a') + "\"\u2026 (first 1024 of 1025 bytes)");
  EXPECT_EQ(q2::log_escape(std::string(4000, '\xff')), times(256, "\\xff") + "\u2026 (first 256 of 4000 bytes)");
}

}  // namespace
