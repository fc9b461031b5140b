// Every refusal of the configuration reader, with its exact message.
#include <gtest/gtest.h>

#include "tracker/config_yaml.h"

namespace {

using namespace tracker;
using Kind = YamlReadError::Kind;

// The default config as the serializer writes it. The helpers below rely on each key starting its
// own line after "---".
const std::string kDefault = serialize_tracking_config(TrackingConfig{});

// Erases from the newline before the key up to, but not including, the next newline, or to the end
// when the key is on the last line, so the remaining lines stay intact.
std::string without(std::string text, const std::string& key) {
  auto at = text.find("\n" + key + ":");
  auto end = text.find('\n', at + 1);
  text.erase(at, end == std::string::npos ? std::string::npos : end - at);
  return text;
}

std::string with(const std::string& key, const std::string& value) {
  std::string text = without(kDefault, key);
  return text + "\n" + key + ": " + value;
}

// Wraps payload as the single-entry map {Circle: payload} on valid_region.
std::string circle(const std::string& payload) { return with("valid_region", "{Circle: " + payload + "}"); }

// The first n values of a flow sequence that reads as the default record. The sixteenth item, x,
// exists only to make a too-long sequence, and 2 is the index of DetectAbsDiff.
std::string seq_of(int n) {
  const char* items[] = {"true", "2",    "0.01", "7",  "255", "5", "100",        "5",
                         "0.5",  "true", "5",    "10", "0.3", "5", "Everything", "x"};
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += std::string(i ? ", " : "") + items[i];
  return s + "]";
}

// Each row must fail with a Message error, whose description and message both equal the expected
// text.
TEST(DeserializeTrackingConfigErrors, Messages) {
  // Unknown-variant messages list the variants in declaration order, which also fixes their
  // indices: DetectLight 0, DetectDark 1, DetectAbsDiff 2.
  const std::string polarity_names = "expected one of `DetectLight`, `DetectDark`, `DetectAbsDiff`";
  struct Row {
    std::string text;
    std::string message;
  };
  // A repeated key is refused on its second occurrence before its value is read, so even [not,
  // read] gives "duplicate field", and index 2 names alpha. The first missing field in declaration
  // order is named. A short sequence reports "tuple of N elements" and a long one "sequence of N
  // elements". Integer keys must lie in 0..count-1, and any other key kind is a type error. An
  // out-of-range integer is an invalid value, while a float (2e3 reads as 2000.0), string or
  // boolean is an invalid type.
  const Row rows[] = {
      // record
      {"5", "invalid type: integer `5`, expected struct TrackingConfig"},
      {"---", "invalid type: unit value, expected struct TrackingConfig"},
      {"'text'", "invalid type: string \"text\", expected struct TrackingConfig"},
      {kDefault + "\nalpha: 0.009999999776482582", "duplicate field `alpha`"},
      {kDefault + "\nalpha: [not, read]", "duplicate field `alpha`"},
      {kDefault + "\n2: 0.5", "duplicate field `alpha`"},
      {without(without(kDefault, "alpha"), "valid_region"), "missing field `alpha`"},
      {"{}", "missing field `do_update_background_model`"},
      {seq_of(14), "invalid length 14, expected tuple of 15 elements"},
      {seq_of(16), "invalid length 16, expected sequence of 15 elements"},
      {"[]", "invalid length 0, expected tuple of 15 elements"},
      {"[yes]", "invalid type: string \"yes\", expected a boolean"},
      {kDefault + "\n15: 1", "invalid value: integer `15`, expected field index 0 <= i < 15"},
      {kDefault + "\n-1: 1", "invalid type: integer `-1`, expected field identifier"},
      {kDefault + "\n1.5: 1", "invalid type: floating point `1.5`, expected field identifier"},
      {kDefault + "\ntrue: 1", "invalid type: boolean `true`, expected field identifier"},
      {kDefault + "\n~: 1", "invalid type: unit value, expected field identifier"},
      {kDefault + "\n[a]: 1", "invalid type: sequence, expected field identifier"},
      {kDefault + "\n{a: b}: 1", "invalid type: map, expected field identifier"},
      // scalar fields
      {with("diff_threshold", "256"), "invalid value: integer `256`, expected u8"},
      {with("diff_threshold", "-1"), "invalid value: integer `-1`, expected u8"},
      {with("diff_threshold", "2.5"), "invalid type: floating point `2.5`, expected u8"},
      {with("diff_threshold", "'5'"), "invalid type: string \"5\", expected u8"},
      {with("despeckle_threshold", "[5]"), "invalid type: sequence, expected u8"},
      {with("max_num_points", "70000"), "invalid value: integer `70000`, expected u16"},
      {with("bg_update_interval", "2e3"), "invalid type: floating point `2000.0`, expected u16"},
      {with("use_cmp", "yes"), "invalid type: string \"yes\", expected a boolean"},
      {with("use_cmp", "on"), "invalid type: string \"on\", expected a boolean"},
      {with("use_cmp", "1"), "invalid type: integer `1`, expected a boolean"},
      {with("use_cmp", "\"true\""), "invalid type: string \"true\", expected a boolean"},
      {with("n_sigma", "abc"), "invalid type: string \"abc\", expected f32"},
      {with("n_sigma", "~"), "invalid type: unit value, expected f32"},
      {with("n_sigma", "'3'"), "invalid type: string \"3\", expected f32"},
      {with("n_sigma", "{a: 1}"), "invalid type: map, expected f32"},
      // ContrastPolarity
      {with("polarity", "DetectBright"), "unknown variant `DetectBright`, " + polarity_names},
      {with("polarity", "detectdark"), "unknown variant `detectdark`, " + polarity_names},
      {with("polarity", "Null"), "unknown variant `Null`, " + polarity_names},
      {with("polarity", "'2'"), "unknown variant `2`, " + polarity_names},
      {with("polarity", "{DetectBright: ~}"), "unknown variant `DetectBright`, " + polarity_names},
      {with("polarity", "{0: ~}"), "unknown variant `0`, " + polarity_names},
      {with("polarity", "3"), "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {with("polarity", "true"), "invalid type: boolean `true`, expected variant identifier"},
      {with("polarity", "-1"), "invalid type: integer `-1`, expected variant identifier"},
      {with("polarity", "1.5"), "invalid type: floating point `1.5`, expected variant identifier"},
      {with("polarity", "~"), "invalid type: unit value, expected variant identifier"},
      {with("polarity", ""), "invalid type: unit value, expected variant identifier"},
      {with("polarity", "[DetectDark]"), "invalid type: sequence, expected string or singleton map"},
      {with("polarity", "{[a]: ~}"), "invalid type: sequence, expected variant of enum `ContrastPolarity`"},
      {with("polarity", "{{a: b}: ~}"), "invalid type: map, expected variant of enum `ContrastPolarity`"},
      {with("polarity", "{DetectDark: 5}"), "invalid type: integer `5`, expected unit"},
      {with("polarity", "{DetectDark: 'null'}"), "invalid type: string \"null\", expected unit"},
      {with("polarity", "{DetectDark: ~, DetectLight: ~}"), "invalid length 2, expected map containing 1 entry"},
      {with("polarity", "{DetectDark: 5, DetectLight: ~}"), "invalid type: integer `5`, expected unit"},
      {with("polarity", "{}"), "invalid length 0, expected map containing 1 entry"},
      // Shape
      {with("valid_region", "Circle"), "invalid type: unit variant, expected newtype variant"},
      {with("valid_region", "1"), "invalid type: unit variant, expected newtype variant"},
      {with("valid_region", "Square"), "unknown variant `Square`, expected `Everything` or `Circle`"},
      {with("valid_region", "2"), "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {with("valid_region", "false"), "invalid type: boolean `false`, expected variant identifier"},
      {with("valid_region", "[Everything]"), "invalid type: sequence, expected string or singleton map"},
      {with("valid_region", "{[a]: 1}"), "invalid type: sequence, expected variant of enum `Shape`"},
      {with("valid_region", "{Everything: 0}"), "invalid type: integer `0`, expected unit"},
      {with("valid_region", "{Circle: [1, 2, 3], Everything: ~}"), "invalid length 2, expected map containing 1 entry"},
      {with("valid_region", "{Circle: [1, 2], Everything: ~}"), "invalid length 2, expected tuple of 3 elements"},
      // CircleParams
      {circle("~"), "invalid type: unit value, expected struct CircleParams"},
      {circle("5"), "invalid type: integer `5`, expected struct CircleParams"},
      {circle("'320'"), "invalid type: string \"320\", expected struct CircleParams"},
      {circle("{center_x: 1}"), "missing field `center_y`"},
      {circle("{radius: 1}"), "missing field `center_x`"},
      {circle("{}"), "missing field `center_x`"},
      {circle("{center_x: 1, center_y: 2, center_x: 1, radius: 3}"), "duplicate field `center_x`"},
      {circle("{center_x: 1, 0: 1}"), "duplicate field `center_x`"},
      {circle("{3: 1}"), "invalid value: integer `3`, expected field index 0 <= i < 3"},
      {circle("{true: 1}"), "invalid type: boolean `true`, expected field identifier"},
      {circle("{-1: 1}"), "invalid type: integer `-1`, expected field identifier"},
      {circle("{1.5: 1}"), "invalid type: floating point `1.5`, expected field identifier"},
      {circle("{~: 1}"), "invalid type: unit value, expected field identifier"},
      {circle("{[a]: 1}"), "invalid type: sequence, expected field identifier"},
      {circle("[1, 2]"), "invalid length 2, expected tuple of 3 elements"},
      {circle("[1, 2, 3, 4]"), "invalid length 4, expected sequence of 3 elements"},
      {circle("[]"), "invalid length 0, expected tuple of 3 elements"},
      {circle("[1, 2, 3, x]"), "invalid length 4, expected sequence of 3 elements"},
      {circle("[1, x]"), "invalid type: string \"x\", expected u16"},
      {circle("{center_x: 1, center_y: 2, radius: 65536}"), "invalid value: integer `65536`, expected u16"},
      {circle("{center_x: 1, center_y: 2, radius: -1}"), "invalid value: integer `-1`, expected u16"},
      {circle("{center_x: 1, center_y: 2, radius: 2.5}"), "invalid type: floating point `2.5`, expected u16"},
      {circle("{center_x: 1, center_y: 2, radius: '200'}"), "invalid type: string \"200\", expected u16"},
      {circle("{center_x: 1, center_y: 2, radius: true}"), "invalid type: boolean `true`, expected u16"},
      {circle("{center_x: 1, center_y: 2, radius: ~}"), "invalid type: unit value, expected u16"},
      // documents
      {"{}\n---\n" + kDefault, "missing field `do_update_background_model`"},
      // nesting, cycles and alias bombs are read without recursion or expansion
      {"a: " + std::string(120, '[') + std::string(120, ']'), "missing field `do_update_background_model`"},
      {"&a [*a]", "invalid type: sequence, expected a boolean"},
      {"a: &a [x, x, x, x]\nb: &b [*a, *a, *a, *a]\nc: &c [*b, *b, *b, *b]\nd: [*c, *c, *c, *c]",
       "missing field `do_update_background_model`"},
  };
  // For enums, names match exactly, so a quoted '2' is a name rather than an index. In a map, the
  // first entry's value is checked before the entry count. For circles, [1, 2, 3, x] fails on
  // length while [1, x] fails on x. In the last rows, unknown keys are skipped at any depth
  // without expanding aliases, and the self-referencing alias is read only as far as the first
  // field. "{}\n---\n" shows that the first document's content error comes before any
  // document-count check.
  for (const auto& r : rows) {
    auto got = deserialize_tracking_config(r.text);
    ASSERT_FALSE(got.ok()) << r.text;
    EXPECT_EQ(got.error().kind(), Kind::Message) << r.text;
    EXPECT_EQ(got.error().description(), r.message) << r.text;
    EXPECT_EQ(got.error().message(), r.message) << r.text;
  }
}

// Failures in the text itself have their own kinds. An empty or comment-only text is EndOfStream,
// a second document is MoreThanOneDocument, and malformed YAML is Scan: an unclosed flow, an
// undefined alias, a nested plain mapping, invalid UTF-8, a NUL byte, or nesting 100000 levels
// deep.
TEST(DeserializeTrackingConfigErrors, DocumentLevelKinds) {
  struct Row {
    std::string text;
    Kind kind;
    const char* description;
  };
  const Row rows[] = {
      {"", Kind::EndOfStream, "EOF while parsing a value"},
      {"# only a comment\n", Kind::EndOfStream, "EOF while parsing a value"},
      {kDefault + "\n---\n" + kDefault, Kind::MoreThanOneDocument,
       "deserializing from YAML containing more than one document is not supported"},
      {"a: [1, 2", Kind::Scan, "scan error"},
      {"a: *nowhere", Kind::Scan, "scan error"},
      {"a: b: c", Kind::Scan, "scan error"},
      {"name: caf\xe9", Kind::Scan, "scan error"},
      {std::string("a: \0", 4), Kind::Scan, "scan error"},
      {std::string(100000, '[') + std::string(100000, ']'), Kind::Scan, "scan error"},
      // texts on which some YAML parsers never return
      {",", Kind::Scan, "scan error"},
      {"[a] ,", Kind::Scan, "scan error"},
      {"{a: 1},", Kind::Scan, "scan error"},
      {"---\n,", Kind::Scan, "scan error"},
      {"- a\n,", Kind::Scan, "scan error"},
  };
  // Only kind and description are compared, because a scan error's description is fixed while its
  // diagnostic carries the mark.
  for (const auto& r : rows) {
    auto got = deserialize_tracking_config(r.text);
    ASSERT_FALSE(got.ok()) << r.text;
    EXPECT_EQ(got.error().kind(), r.kind) << r.text;
    EXPECT_EQ(got.error().description(), r.description) << r.text;
  }
}

TEST(DeserializeTrackingConfigErrors, PositionAndPathOfTheNodeRead) {
  std::string text = circle("{center_x: 1, center_y: 2, radius: '200'}");
  auto got = deserialize_tracking_config(text);
  ASSERT_FALSE(got.ok());
  const auto& pos = got.error().position();
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ(pos->path, "valid_region.Circle.radius");
  EXPECT_EQ(pos->line, 16);
  EXPECT_EQ(static_cast<size_t>(pos->index), text.find("'200'"));
  EXPECT_EQ(pos->column, static_cast<int>(text.find("'200'") - text.rfind('\n')));
  // display puts the path before the message and appends the line and column.
  EXPECT_EQ(got.error().display(),
            "valid_region.Circle.radius: invalid type: string \"200\", expected u16 at line 16 column " +
                std::to_string(pos->column));

  auto missing = deserialize_tracking_config(without(kDefault, "alpha"));
  EXPECT_EQ(
      missing.error().diagnostic(),
      "Message(\"missing field `alpha`\", Some(Pos { marker: Marker { index: 4, line: 2, col: 1 }, path: \".\" }))");
  // For a sequence record, a short length is reported at the root, while a bad element's path is
  // its index in brackets.
  auto seq = deserialize_tracking_config(seq_of(3));
  EXPECT_EQ(seq.error().position()->path, ".");
  auto elem = deserialize_tracking_config("[true, 2, x]");
  EXPECT_EQ(elem.error().position()->path, "[2]");
  // EndOfStream carries no position, so its diagnostic is the bare kind name.
  EXPECT_EQ(deserialize_tracking_config("").error().diagnostic(), "EndOfStream");
  auto scan = deserialize_tracking_config("a: [1, 2");
  // Scan errors carry their own marker instead of a path.
  EXPECT_TRUE(scan.error().diagnostic().starts_with("Scan(ScanError { mark: Marker { index: "))
      << scan.error().diagnostic();
}

}  // namespace
