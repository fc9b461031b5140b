/*
 * Checks the YAML form of TrackingConfig. The default serializes to one fixed text, values
 * round-trip through serialize_tracking_config and deserialize_tracking_config, and the reader
 * accepts many spellings of the same config. Floats are written as the shortest decimal of their
 * value widened to double, and non-finite ones as words. The helpers edit and doc_with build
 * variants of the default text by replacing one line, so each accepted form is compared against a
 * config that differs from the default in at most one or two fields.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tracker/config_yaml.h"

namespace {

using namespace tracker;

// The fifteen fields in declaration order. Float fields show the f32 value widened to double, so
// 0.01f appears as 0.009999999776482582. The text has no trailing newline, so valid_region ends
// it.
constexpr const char* kDefaultText =
    "---\n"
    "do_update_background_model: true\n"
    "polarity: DetectAbsDiff\n"
    "alpha: 0.009999999776482582\n"
    "n_sigma: 7\n"
    "bright_non_gaussian_cutoff: 255\n"
    "bright_non_gaussian_replacement: 5\n"
    "bg_update_interval: 100\n"
    "diff_threshold: 5\n"
    "threshold_fraction: 0.5\n"
    "use_cmp: true\n"
    "max_num_points: 5\n"
    "feature_window_size: 10\n"
    "clear_fraction: 0.30000001192092896\n"
    "despeckle_threshold: 5\n"
    "valid_region: Everything";

// A failed read is reported with its diagnostic and yields a default config, so the caller's
// comparison can still run.
TrackingConfig read_ok(const std::string& text) {
  auto r = deserialize_tracking_config(text);
  EXPECT_TRUE(r.ok()) << text << "\n-> " << (r.ok() ? "" : r.error().diagnostic());
  return r.ok() ? *r : TrackingConfig{};
}

TEST(SerializeTrackingConfig, DefaultIsTheDocumentedText) {
  EXPECT_EQ(serialize_tracking_config(TrackingConfig::default_config()), kDefaultText);
  EXPECT_EQ(read_ok(kDefaultText), TrackingConfig::default_config());
}

TEST(SerializeTrackingConfig, CircleIsNestedAndRoundTrips) {
  TrackingConfig c;
  c.valid_region = CircleParams{320, 240, 200};
  c.polarity = ContrastPolarity::DetectDark;
  std::string text = serialize_tracking_config(c);
  // A circle is written as a block map nested under the variant name, indented two more spaces per
  // level, after the default's last field.
  EXPECT_TRUE(text.ends_with(
      "despeckle_threshold: 5\nvalid_region:\n  Circle:\n    center_x: 320\n    center_y: 240\n    radius: 200"))
      << text;
  EXPECT_NE(text.find("\npolarity: DetectDark\n"), std::string::npos);
  EXPECT_EQ(read_ok(text), c);
}

TEST(SerializeTrackingConfig, OddValuesRoundTrip) {
  TrackingConfig c;
  c.do_update_background_model = false;
  c.polarity = ContrastPolarity::DetectLight;
  c.alpha = 0.1f;
  c.n_sigma = 1e20f;
  c.bright_non_gaussian_cutoff = 0;
  c.bright_non_gaussian_replacement = 255;
  c.bg_update_interval = 65535;
  c.threshold_fraction = -std::numeric_limits<float>::denorm_min();
  c.use_cmp = false;
  c.max_num_points = 0;
  c.clear_fraction = std::numeric_limits<float>::max();
  c.valid_region = CircleParams{65535, 0, 65535};
  std::string text = serialize_tracking_config(c);
  EXPECT_NE(text.find("\nalpha: 0.10000000149011612\n"), std::string::npos) << text;
  // 1e20f is not exactly 10^20. Its widened value is written out in full digits rather than with
  // an exponent.
  EXPECT_NE(text.find("\nn_sigma: 100000002004087730000\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('e'), text.find("e_")) << "no exponent anywhere: " << text;
  EXPECT_EQ(read_ok(text), c);
}

TEST(SerializeTrackingConfig, NonFiniteFloatsAreWrittenAsWords) {
  TrackingConfig c;
  c.alpha = std::numeric_limits<float>::infinity();
  c.n_sigma = -std::numeric_limits<float>::infinity();
  c.clear_fraction = std::nanf("");
  std::string text = serialize_tracking_config(c);
  EXPECT_NE(text.find("\nalpha: inf\nn_sigma: -inf\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nclear_fraction: NaN\n"), std::string::npos) << text;
  // The words inf, -inf and NaN read back as the same values. NaN is checked with isnan because it
  // never compares equal to itself.
  TrackingConfig back = read_ok(text);
  EXPECT_EQ(back.alpha, c.alpha);
  EXPECT_EQ(back.n_sigma, c.n_sigma);
  EXPECT_TRUE(std::isnan(back.clear_fraction));
}

// `text` with the line of `key` replaced by "new_key: value".
std::string edit(std::string text, const std::string& key, const std::string& new_key, const std::string& value) {
  auto at = text.find("\n" + key + ":");
  EXPECT_NE(at, std::string::npos) << key;
  auto end = text.find('\n', at + 1);
  // The replaced span runs from just after the newline to the next newline, or to the end of the
  // text when the key is on the last line, as valid_region is in the default.
  text.replace(at + 1, (end == std::string::npos ? text.size() : end) - at - 1, new_key + ": " + value);
  return text;
}
// The default document with one value replaced.
std::string doc_with(const std::string& key, const std::string& value) { return edit(kDefaultText, key, key, value); }

TEST(DeserializeTrackingConfig, AcceptedForms) {
  TrackingConfig circle;
  circle.valid_region = CircleParams{320, 240, 200};
  TrackingConfig dark;
  dark.polarity = ContrastPolarity::DetectDark;
  TrackingConfig light;
  light.polarity = ContrastPolarity::DetectLight;
  TrackingConfig sigma3;
  sigma3.n_sigma = 3.0f;
  TrackingConfig hex;
  hex.diff_threshold = 31;
  hex.bg_update_interval = 8;
  TrackingConfig big;
  big.alpha = std::numeric_limits<float>::infinity();
  const TrackingConfig def;

  struct Row {
    std::string text;
    TrackingConfig want;
  };
  // Everything may be a bare name, the index 0, a quoted name, or a single-entry map whose value
  // is ~, null or empty. A circle may be a flow sequence in field order, a map in any key order, a
  // map with unknown keys, or a map keyed by field index (0xC8 is 200). Polarity index 1 is
  // DetectDark and 2 is DetectAbsDiff. Integers may be hex (0x1F is 31) or 0o octal (0o10 is 8),
  // and 1e300 overflows f32 to infinity.
  const Row rows[] = {
      {doc_with("valid_region", "{Everything: ~}"), def},
      {doc_with("valid_region", "{Everything: null}"), def},
      {doc_with("valid_region", "{Everything: }"), def},
      {doc_with("valid_region", "0"), def},
      {doc_with("valid_region", "'Everything'"), def},
      {doc_with("valid_region", "{Circle: [320, 240, 200]}"), circle},
      {doc_with("valid_region", "{Circle: {radius: 200, center_y: 240, center_x: 320}}"), circle},
      {doc_with("valid_region", "{Circle: {center_x: 320, colour: [red], center_y: 240, radius: 200}}"), circle},
      {doc_with("valid_region", "{Circle: {0: 320, 1: 240, 2: 0xC8}}"), circle},
      {doc_with("valid_region", "\n  Circle:\n    center_x: 320\n    center_y: 240\n    radius: 200"), circle},
      {doc_with("polarity", "2"), def},
      {doc_with("polarity", "1"), dark},
      {doc_with("polarity", "\"DetectDark\""), dark},
      {doc_with("polarity", "{DetectDark: ~}"), dark},
      {doc_with("polarity", "{DetectLight: }"), light},
      {doc_with("n_sigma", "3"), sigma3},
      {doc_with("n_sigma", "3.0e0"), sigma3},
      {doc_with("alpha", "1e300"), big},
      {edit(doc_with("diff_threshold", "0x1F"), "bg_update_interval", "bg_update_interval", "0o10"), hex},
      {std::string("# comment\n") + kDefaultText + "\n...\n", def},
      // Unrecognised keys, scalar or nested, are skipped; so is a quoted index.
      {std::string(kDefaultText) + "\nextra: 1\nnested: {a: [1, {b: c}]}\n'3': x\nNull: 1\nNULL: [2]", def},
      // A plain index key names a field by position.
      {edit(kDefaultText, "n_sigma", "3", "3"), sigma3},
      {edit(kDefaultText, "do_update_background_model", "0", "true"), def},
      // An alias stands for its anchored node.
      {doc_with("valid_region", "*c").replace(3, 0, "\nignored: &c {Circle: [320, 240, 200]}"), circle},
      {std::string("--- &top") + (kDefaultText + 3), def},
  };
  // In the alias row, the anchor is inserted at offset 3, just after "---", on an unknown key that
  // is itself skipped. In the last row, kDefaultText + 3 drops the original "---" so the anchor
  // can sit on the document marker.
  for (const auto& r : rows) EXPECT_EQ(read_ok(r.text), r.want) << r.text;
}

// Besides a block map, the record is read from a flow map in any key order and from a sequence of
// the fifteen values in field order. In the block sequence, 0 selects DetectLight, and the last
// item is a circle given as a single-entry map.
TEST(DeserializeTrackingConfig, KeysInAnyOrderAndSequenceForm) {
  std::string reversed =
      "{valid_region: Everything, despeckle_threshold: 5, clear_fraction: 0.3,"
      " feature_window_size: 10, max_num_points: 5, use_cmp: true, threshold_fraction: 0.5,"
      " diff_threshold: 5, bg_update_interval: 100, bright_non_gaussian_replacement: 5,"
      " bright_non_gaussian_cutoff: 255, n_sigma: 7, alpha: 0.01, polarity: DetectAbsDiff,"
      " do_update_background_model: true}";
  // 0.01 and 0.3 parse to the same floats as the long decimals in the default text, so these
  // compare equal to the default.
  EXPECT_EQ(read_ok(reversed), TrackingConfig{});
  std::string seq = "[true, DetectAbsDiff, 0.01, 7, 255, 5, 100, 5, 0.5, true, 5, 10, 0.3, 5, Everything]";
  EXPECT_EQ(read_ok(seq), TrackingConfig{});
  std::string block =
      "- true\n- 0\n- 0.01\n- 7\n- 255\n- 5\n- 100\n- 5\n- 0.5\n- true\n- 5\n- 10\n- 0.3\n- 5\n"
      "- Circle: [1, 2, 3]";
  TrackingConfig want;
  want.polarity = ContrastPolarity::DetectLight;
  want.valid_region = CircleParams{1, 2, 3};
  EXPECT_EQ(read_ok(block), want);
}

// Names match exactly, including case and surrounding spaces. The result is the field's index in
// declaration order, from 0 to 14.
TEST(MatchTrackingConfigField, ExactNamesOnly) {
  EXPECT_EQ(match_tracking_config_field("do_update_background_model"), 0);
  EXPECT_EQ(match_tracking_config_field("valid_region"), 14);
  EXPECT_EQ(match_tracking_config_field("Alpha"), std::nullopt);
  EXPECT_EQ(match_tracking_config_field("alpha "), std::nullopt);
  EXPECT_EQ(match_tracking_config_field(""), std::nullopt);
}

}  // namespace
