// Reading TrackingConfig from YAML. yaml-cpp builds the node tree; every
// scalar is resolved here (plain vs quoted comes from the node's tag), so
// that "yes" is no boolean and a quoted 3 is text. Maps are walked in
// document order, which is how duplicate keys are caught.
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "common/debug_text.h"
#include "common/float_format.h"
#include "common/yaml_text.h"
#include "image-tracker/config_yaml.h"

namespace image_tracker {
namespace {

// Reads report the first error as a YamlReadError and stop there; Status is the result of a read
// that only fills an output.
template <class T>
using Result = q2::Result<T, YamlReadError>;
using Status = q2::Status<YamlReadError>;

// A node as the typed reads see it.
struct Value {
  // Seq and Map carry no data here, because the record readers walk those nodes themselves; text
  // views either the node's scalar or the Reader's source, so a Value must not outlive them.
  enum class Kind { Null, Bool, Int, Float, Text, Seq, Map };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string_view text;
};

// A quoted scalar is always Text, whatever it spells, so '3' stays a string; only a plain scalar
// goes through resolve_plain, which decides between null, boolean, integer, float and text.
Value scalar_value(std::string_view text, bool plain) {
  Value v;
  v.text = text;
  if (!plain) {
    v.kind = Value::Kind::Text;
    return v;
  }
  auto p = q2::yaml::resolve_plain(text);
  using PK = q2::yaml::PlainScalar::Kind;
  switch (p.kind) {
    case PK::Null: v.kind = Value::Kind::Null; break;
    case PK::Bool: v.kind = Value::Kind::Bool; v.boolean = p.boolean; break;
    case PK::Int: v.kind = Value::Kind::Int; v.integer = p.integer; break;
    case PK::Float: v.kind = Value::Kind::Float; v.real = p.real; break;
    case PK::Text: v.kind = Value::Kind::Text; break;
  }
  return v;
}

// What was found, as the messages name it: "integer `5`", "unit value", ...
std::string unexpected(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return "unit value";
    case Value::Kind::Bool: return v.boolean ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Int: return "integer `" + std::to_string(v.integer) + "`";
    case Value::Kind::Float: {
      std::string f = q2::shortest_f64(v.real);
      if (std::isfinite(v.real) && f.find('.') == std::string::npos) f += ".0";
      return "floating point `" + f + "`";
    }
    case Value::Kind::Text: return "string " + q2::debug_str(v.text);
    case Value::Kind::Seq: return "sequence";
    case Value::Kind::Map: return "map";
  }
  // Reached only for a kind outside the enumeration.
  return {};
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names) {
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  std::string out = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

// Returns the position of the first equal name, which is the field or variant index the readers
// switch on.
std::optional<int> find_name(std::span<const std::string_view> names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return std::nullopt;
}

// A record read from a mapping or a sequence of its fields.
struct StructDesc {
  std::string_view name;                       // "TrackingConfig"
  std::span<const std::string_view> fields;    // declaration order
};

// An enumeration whose variants carry at most one payload.
struct EnumDesc {
  std::string_view name;                       // "Shape"
  std::span<const std::string_view> variants;
  std::span<const bool> has_payload;
};

// source_ is kept to recover the text of null keys; path_ is the chain of fields being read, used
// for error positions.
class Reader {
 public:
  // yaml-cpp marks leave out a leading byte-order mark.
  explicit Reader(std::string_view source) : source_(source.starts_with("\xEF\xBB\xBF") ? source.substr(3) : source) {}

  // The lambda writes into cfg, so cfg is complete only when read_struct succeeds.
  Result<TrackingConfig> tracking_config(const YAML::Node& node) {
    TrackingConfig cfg;
    static constexpr StructDesc desc{"TrackingConfig", kTrackingConfigFields};
    Q2_TRY_VOID(read_struct(node, desc, [&](int field, const YAML::Node& v) {
      return tracking_config_field(cfg, field, v);
    }));
    return cfg;
  }

 private:
  using FieldReader = std::function<Status(int, const YAML::Node&)>;

  // Case numbers are positions in kTrackingConfigFields; reordering that list means renumbering
  // here. field_identifier has already bounded the index, so the final return is not reached from
  // read_struct.
  Status tracking_config_field(TrackingConfig& c, int field, const YAML::Node& v) {
    switch (field) {
      case 0: return read_bool(v, c.do_update_background_model);
      case 1: return read_polarity(v, c.polarity);
      case 2: return read_f32(v, c.alpha);
      case 3: return read_f32(v, c.n_sigma);
      case 4: return read_uint(v, c.bright_non_gaussian_cutoff, "u8");
      case 5: return read_uint(v, c.bright_non_gaussian_replacement, "u8");
      case 6: return read_uint(v, c.bg_update_interval, "u16");
      case 7: return read_uint(v, c.diff_threshold, "u8");
      case 8: return read_f32(v, c.threshold_fraction);
      case 9: return read_bool(v, c.use_cmp);
      case 10: return read_uint(v, c.max_num_points, "u16");
      case 11: return read_uint(v, c.feature_window_size, "u16");
      case 12: return read_f32(v, c.clear_fraction);
      case 13: return read_uint(v, c.despeckle_threshold, "u8");
      case 14: return read_shape(v, c.valid_region);
    }
    return {};
  }

  // ---- errors ----

  YamlPosition position(const YAML::Node& at) const {
    // Marks are 0-based and become 1-based line and column; a null mark leaves the position unset.
    // Segments join with dots, except index segments: {"valid_region", "Circle", "[2]"} gives
    // "valid_region.Circle[2]", and an empty path gives ".".
    YamlPosition p;
    auto m = at.Mark();
    if (!m.is_null()) {
      p.index = m.pos;
      p.line = m.line + 1;
      p.column = m.column + 1;
    }
    for (const auto& seg : path_) {
      if (!p.path.empty() && seg.front() != '[') p.path += '.';
      p.path += seg;
    }
    if (p.path.empty()) p.path = ".";
    return p;
  }

  q2::Unexpected<YamlReadError> fail(const YAML::Node& at, std::string msg) const {
    return q2::Err(YamlReadError::message(std::move(msg), position(at)));
  }
  q2::Unexpected<YamlReadError> invalid_type(const YAML::Node& at, const Value& v, std::string_view expected) const {
    return fail(at, "invalid type: " + unexpected(v) + ", expected " + std::string(expected));
  }
  q2::Unexpected<YamlReadError> invalid_value(const YAML::Node& at, const Value& v, std::string_view expected) const {
    return fail(at, "invalid value: " + unexpected(v) + ", expected " + std::string(expected));
  }
  q2::Unexpected<YamlReadError> invalid_length(const YAML::Node& at, size_t n, std::string_view expected) const {
    return fail(at, "invalid length " + std::to_string(n) + ", expected " + std::string(expected));
  }

  // Keeps the path of the node being read while a nested read runs.
  struct PathSegment {
    // The destructor pops on every exit, early error returns included, so path_ stays balanced; an
    // error built inside the nested read still sees the segment.
    PathSegment(std::vector<std::string>& p, std::string seg) : path(p) { path.push_back(std::move(seg)); }
    ~PathSegment() { path.pop_back(); }
    std::vector<std::string>& path;
  };

  // ---- scalars ----

  // yaml-cpp turns the plain words Null and NULL into null nodes and drops
  // their text, though only "~" and "null" are null here. A key (never an
  // empty value standing before the next token) still has its text at its mark.
  std::string_view null_key_word(const YAML::Node& key) const {
    // The word must end the text or be followed by a separator: "NULL: 3" yields "NULL". An
    // out-of-range or null mark yields an empty view.
    auto m = key.Mark();
    if (m.is_null() || m.pos < 0 || static_cast<size_t>(m.pos) >= source_.size()) return {};
    std::string_view rest = source_.substr(static_cast<size_t>(m.pos));
    for (std::string_view w : {"Null", "NULL", "null", "~"}) {
      if (!rest.starts_with(w)) continue;
      if (rest.size() == w.size()) return w;
      char after = rest[w.size()];
      if (std::string_view(" \t\r\n:,]}#").find(after) != std::string_view::npos) return w;
    }
    return {};
  }

  // yaml-cpp tags a plain scalar "?" and a quoted one "!", which is how plain is told apart; null
  // and undefined nodes read as Null.
  Value value(const YAML::Node& n) const {
    Value v;
    switch (n.Type()) {
      case YAML::NodeType::Sequence: v.kind = Value::Kind::Seq; return v;
      case YAML::NodeType::Map: v.kind = Value::Kind::Map; return v;
      case YAML::NodeType::Scalar: return scalar_value(n.Scalar(), n.Tag() == "?");
      default: v.kind = Value::Kind::Null; return v;
    }
  }

  // Null and NULL keys become text, so they can match a field name; "null" and "~" stay Null and
  // are refused as identifiers.
  Value key_value(const YAML::Node& key) const {
    if (key.IsNull()) {
      std::string_view w = null_key_word(key);
      if (w == "Null" || w == "NULL") return scalar_value(w, false);
    }
    return value(key);
  }

  // Only a plain true or false passes; "yes" or a quoted "true" is an invalid type.
  Status read_bool(const YAML::Node& n, bool& out) {
    Value v = value(n);
    if (v.kind != Value::Kind::Bool) return invalid_type(n, v, "a boolean");
    out = v.boolean;
    return {};
  }

  // An integer outside 0 through T's maximum is an invalid value rather than a wrapped one: 300
  // for a u8 is refused naming "integer `300`".
  template <class T>
  Status read_uint(const YAML::Node& n, T& out, std::string_view type_name) {
    Value v = value(n);
    if (v.kind != Value::Kind::Int) return invalid_type(n, v, type_name);
    if (v.integer < 0 || v.integer > std::numeric_limits<T>::max()) return invalid_value(n, v, type_name);
    out = static_cast<T>(v.integer);
    return {};
  }

  // Integers are accepted and rounded to float: 16777217 becomes 16777216.
  Status read_f32(const YAML::Node& n, float& out) {
    Value v = value(n);
    if (v.kind == Value::Kind::Int) out = static_cast<float>(v.integer);
    else if (v.kind == Value::Kind::Float) out = static_cast<float>(v.real);  // beyond range: infinite
    else return invalid_type(n, v, "f32");
    return {};
  }

  // ---- records ----

  // A field identifier: a name (unknown names: nullopt, the entry is
  // skipped), or a plain unsigned integer naming a field by position.
  Result<std::optional<int>> field_identifier(const YAML::Node& key, const StructDesc& d) {
    Value v = key_value(key);
    if (v.kind == Value::Kind::Text) return find_name(d.fields, v.text);
    if (v.kind == Value::Kind::Int && v.integer >= 0) {
      if (v.integer < static_cast<std::int64_t>(d.fields.size())) return std::optional<int>(static_cast<int>(v.integer));
      return invalid_value(key, v, "field index 0 <= i < " + std::to_string(d.fields.size()));
    }
    return invalid_type(key, v, "field identifier");
  }

  // A mapping is read in document order. Duplicates are caught by index, so a name and its
  // position both naming one field collide. A missing-field error names the first absent field in
  // declaration order. A sequence reads its first n_fields elements; the length check comes only
  // after they are read, so a field's own error wins.
  Status read_struct(const YAML::Node& node, const StructDesc& d, const FieldReader& field) {
    const size_t n_fields = d.fields.size();
    if (node.IsMap()) {
      std::vector<bool> seen(n_fields, false);
      for (auto it = node.begin(); it != node.end(); ++it) {
        const YAML::Node key = it->first;
        Q2_TRY(auto id, field_identifier(key, d));
        if (!id) continue;  // unrecognised key: its value is not looked at
        auto name = d.fields[static_cast<size_t>(*id)];
        if (seen[static_cast<size_t>(*id)]) return fail(key, "duplicate field `" + std::string(name) + "`");
        seen[static_cast<size_t>(*id)] = true;
        PathSegment seg(path_, std::string(name));
        Q2_TRY_VOID(field(*id, it->second));
      }
      for (size_t i = 0; i < n_fields; ++i)
        if (!seen[i]) return fail(node, "missing field `" + std::string(d.fields[i]) + "`");
      return {};
    }
    if (node.IsSequence()) {
      size_t count = 0;
      for (auto it = node.begin(); it != node.end(); ++it, ++count) {
        // With three fields, five elements report "invalid length 5, expected sequence of 3
        // elements" and two report "tuple of 3 elements".
        if (count >= n_fields) continue;  // counted for the length error only
        PathSegment seg(path_, "[" + std::to_string(count) + "]");
        Q2_TRY_VOID(field(static_cast<int>(count), *it));
      }
      if (count < n_fields) return invalid_length(node, count, "tuple of " + std::to_string(n_fields) + " elements");
      if (count > n_fields)
        return invalid_length(node, count, "sequence of " + std::to_string(n_fields) + " elements");
      return {};
    }
    return invalid_type(node, value(node), "struct " + std::string(d.name));
  }

  // The dst order must match kCircleParamsFields; each field is a u16.
  Status read_circle(const YAML::Node& node, CircleParams& c) {
    static constexpr StructDesc desc{"CircleParams", kCircleParamsFields};
    return read_struct(node, desc, [&](int field, const YAML::Node& v) -> Status {
      std::uint16_t* dst[] = {&c.center_x, &c.center_y, &c.radius};
      return read_uint(v, *dst[field], "u16");
    });
  }

  // ---- enumerations ----

  // Reads the variant; `payload` reads the value of a variant that has one.
  Result<int> read_enum(const YAML::Node& node, const EnumDesc& d, const FieldReader& payload) {
    // Two forms are accepted: a scalar naming a variant by name or index, and a map whose single
    // entry is a variant with its value.
    Value v = value(node);
    const auto count = static_cast<std::int64_t>(d.variants.size());
    auto unknown = [&](const YAML::Node& at, std::string_view name) {
      return fail(at, "unknown variant `" + std::string(name) + "`, expected " + one_of(d.variants));
    };
    if (v.kind == Value::Kind::Seq) return invalid_type(node, v, "string or singleton map");
    if (v.kind == Value::Kind::Map) {
      const size_t n = node.size();
      if (n == 0) return invalid_length(node, 0, "map containing 1 entry");
      auto first = node.begin();
      const YAML::Node key = first->first;
      const YAML::Node val = first->second;
      // The first entry is checked fully before the entry count, so a map with a bad first entry
      // reports that entry rather than its length.
      if (key.IsSequence() || key.IsMap())
        return invalid_type(key, value(key), "variant of enum `" + std::string(d.name) + "`");
      // The key is taken as a name whatever it looks like: the key 0 is "0".
      std::string_view name = key.IsNull() ? null_key_word(key) : std::string_view(key.Scalar());
      auto idx = find_name(d.variants, name);
      if (!idx) return unknown(key, name);
      PathSegment seg(path_, std::string(name));
      if (d.has_payload[static_cast<size_t>(*idx)]) {
        Q2_TRY_VOID(payload(*idx, val));
      } else {
        // A unit variant in map form needs a null value, as in "Everything: ~".
        Value pv = value(val);
        if (pv.kind != Value::Kind::Null) return invalid_type(val, pv, "unit");
      }
      // With n of 2 or more and a valid first entry, the length error names n.
      if (n != 1) return invalid_length(node, n, "map containing 1 entry");
      return *idx;
    }
    std::optional<int> idx;
    if (v.kind == Value::Kind::Text) {
      idx = find_name(d.variants, v.text);
      if (!idx) return unknown(node, v.text);
    } else if (v.kind == Value::Kind::Int && v.integer >= 0) {
      if (v.integer >= count) return invalid_value(node, v, "variant index 0 <= i < " + std::to_string(count));
      idx = static_cast<int>(v.integer);
    } else {
      return invalid_type(node, v, "variant identifier");
    }
    // A scalar cannot give a payload, so naming Circle this way, by name or by index 1, fails.
    if (d.has_payload[static_cast<size_t>(*idx)]) return fail(node, "invalid type: unit variant, expected newtype variant");
    return *idx;
  }

  // All three ContrastPolarity variants are units, so the payload reader is never called and may
  // be null.
  Status read_polarity(const YAML::Node& node, ContrastPolarity& out) {
    static constexpr bool payload[] = {false, false, false};
    static constexpr EnumDesc desc{"ContrastPolarity", kContrastPolarityNames, payload};
    Q2_TRY(int idx, read_enum(node, desc, nullptr));
    out = static_cast<ContrastPolarity>(idx);
    return {};
  }

  // Index 0 is Everything; otherwise circle, which only the payload reader fills, becomes the
  // shape.
  Status read_shape(const YAML::Node& node, Shape& out) {
    static constexpr bool payload[] = {false, true};
    static constexpr EnumDesc desc{"Shape", kShapeNames, payload};
    CircleParams circle;
    Q2_TRY(int idx, read_enum(node, desc, [&](int, const YAML::Node& v) { return read_circle(v, circle); }));
    if (idx == 0) out = Everything{};
    else out = circle;
    return {};
  }

  std::string_view source_;
  std::vector<std::string> path_;
};

}  // namespace

q2::Result<TrackingConfig, YamlReadError> deserialize_tracking_config(std::string_view text) {
  // LoadAll parses the whole stream up front, so a syntax error in any document fails before any
  // field is read.
  std::vector<YAML::Node> docs;
  try {
    docs = YAML::LoadAll(std::string(text));
  } catch (const YAML::Exception& e) {
    YamlPosition at;
    // Scan errors carry 0-based marks; they are made 1-based to match position().
    if (!e.mark.is_null()) {
      at.index = e.mark.pos;
      at.line = e.mark.line + 1;
      at.column = e.mark.column + 1;
    }
    return q2::Err(YamlReadError::scan(e.msg, std::move(at)));
  }
  // A text with no documents is reported as an early end of stream.
  if (docs.empty()) return q2::Err(YamlReadError::end_of_stream());
  Reader reader(text);
  // The first document is read before the document count is checked, so its field errors come
  // ahead of the more-than-one-document error.
  Q2_TRY(auto cfg, reader.tracking_config(docs.front()));
  if (docs.size() > 1) return q2::Err(YamlReadError::more_than_one_document());
  return cfg;
}

}  // namespace image_tracker
