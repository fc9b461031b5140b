// Reading TrackingConfig from YAML. Every scalar is resolved here from its
// text and whether it was plain, so that "yes" is no boolean and a quoted 3
// is text. Maps are walked in document order, which is how duplicate keys
// are caught.
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "common/debug_text.h"
#include "common/float_format.h"
#include "common/yaml_text.h"
#include "tracker/config_yaml.h"
#include "yaml_document.h"

namespace tracker {
namespace {

using yaml_doc::Node;

template <class T>
using Result = q2::Result<T, YamlReadError>;
using Status = q2::Status<YamlReadError>;

// A node as the typed reads see it.
struct Value {
  // Null, Bool, Int, Float and Text come from resolving a scalar; Seq and Map carry only the kind,
  // for type errors.
  enum class Kind { Null, Bool, Int, Float, Text, Seq, Map };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0.0;
  // The scalar's source text, kept for every scalar so that text values and error messages can
  // quote it; it points into the node's text, so the node must outlive the Value.
  std::string_view text;
};

Value scalar_value(std::string_view text, bool plain) {
  Value v;
  v.text = text;
  // A non-plain scalar is always text, whatever its characters look like.
  if (!plain) {
    v.kind = Value::Kind::Text;
    return v;
  }
  // Plain scalars get their type from the shared resolver in common/yaml_text.h.
  auto p = q2::yaml::resolve_plain(text);
  using PK = q2::yaml::PlainScalar::Kind;
  switch (p.kind) {
    case PK::Null:
      v.kind = Value::Kind::Null;
      break;
    case PK::Bool:
      v.kind = Value::Kind::Bool;
      v.boolean = p.boolean;
      break;
    case PK::Int:
      v.kind = Value::Kind::Int;
      v.integer = p.integer;
      break;
    case PK::Float:
      v.kind = Value::Kind::Float;
      v.real = p.real;
      break;
    case PK::Text:
      v.kind = Value::Kind::Text;
      break;
  }
  return v;
}

// What was found, as the messages name it: "integer `5`", "unit value", ...
std::string unexpected(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      return "unit value";
    case Value::Kind::Bool:
      return v.boolean ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Int:
      return "integer `" + std::to_string(v.integer) + "`";
    case Value::Kind::Float: {
      std::string f = q2::shortest_f64(v.real);
      // A finite value whose shortest form has no decimal point gets .0 appended so it still reads
      // as a float; non-finite values are left as written.
      if (std::isfinite(v.real) && f.find('.') == std::string::npos) f += ".0";
      return "floating point `" + f + "`";
    }
    case Value::Kind::Text:
      return "string " + q2::debug_str(v.text);
    case Value::Kind::Seq:
      return "sequence";
    case Value::Kind::Map:
      return "map";
  }
  return {};
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names) {
  // An empty list falls through to the loop and gives only "one of ".
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  std::string out = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

// The position of the first equal name, which is the field or variant index used everywhere below.
std::optional<int> find_name(std::span<const std::string_view> names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return std::nullopt;
}

// A record read from a mapping or a sequence of its fields.
struct StructDesc {
  std::string_view name;                     // "TrackingConfig"
  std::span<const std::string_view> fields;  // declaration order
};

// An enumeration whose variants carry at most one payload.
struct EnumDesc {
  std::string_view name;  // "Shape"
  std::span<const std::string_view> variants;
  // has_payload[i] tells whether variants[i] carries a payload; both spans are indexed by the same
  // variant index, so they must be equally long.
  std::span<const bool> has_payload;
};

class Reader {
 public:
  // Fields are written straight into cfg as they are met, and cfg is returned only when every
  // field was present once and read without error.
  Result<TrackingConfig> tracking_config(const Node& node) {
    TrackingConfig cfg;
    static constexpr StructDesc desc{"TrackingConfig", kTrackingConfigFields};
    Q2_TRY_VOID(
        read_struct(node, desc, [&](int field, const Node& v) { return tracking_config_field(cfg, field, v); }));
    return cfg;
  }

 private:
  using FieldReader = std::function<Status(int, const Node&)>;

  // field is a position in kTrackingConfigFields, so these cases must follow that table's order,
  // as the writer's f[i] do; an index with no case reads nothing and succeeds.
  Status tracking_config_field(TrackingConfig& c, int field, const Node& v) {
    switch (field) {
      case 0:
        return read_bool(v, c.do_update_background_model);
      case 1:
        return read_polarity(v, c.polarity);
      case 2:
        return read_f32(v, c.alpha);
      case 3:
        return read_f32(v, c.n_sigma);
      case 4:
        return read_uint(v, c.bright_non_gaussian_cutoff, "u8");
      case 5:
        return read_uint(v, c.bright_non_gaussian_replacement, "u8");
      case 6:
        return read_uint(v, c.bg_update_interval, "u16");
      case 7:
        return read_uint(v, c.diff_threshold, "u8");
      case 8:
        return read_f32(v, c.threshold_fraction);
      case 9:
        return read_bool(v, c.use_cmp);
      case 10:
        return read_uint(v, c.max_num_points, "u16");
      case 11:
        return read_uint(v, c.feature_window_size, "u16");
      case 12:
        return read_f32(v, c.clear_fraction);
      case 13:
        return read_uint(v, c.despeckle_threshold, "u8");
      case 14:
        return read_shape(v, c.valid_region);
    }
    return {};
  }

  // ---- errors ----

  YamlPosition position(const Node& at) const {
    // Marks are zero-based and shown one-based. The path joins segments with '.', but an index
    // segment attaches directly, so segments a, [2], b give a[2].b, and the top level shows as
    // '.'.
    YamlPosition p;
    p.index = at.mark.index;
    p.line = at.mark.line + 1;
    p.column = at.mark.column + 1;
    for (const auto& seg : path_) {
      if (!p.path.empty() && seg.front() != '[') p.path += '.';
      p.path += seg;
    }
    if (p.path.empty()) p.path = ".";
    return p;
  }

  // Every error carries the position of the node it was raised at and the path current at that
  // moment.
  q2::Unexpected<YamlReadError> fail(const Node& at, std::string msg) const {
    return q2::Err(YamlReadError::message(std::move(msg), position(at)));
  }
  q2::Unexpected<YamlReadError> invalid_type(const Node& at, const Value& v, std::string_view expected) const {
    return fail(at, "invalid type: " + unexpected(v) + ", expected " + std::string(expected));
  }
  q2::Unexpected<YamlReadError> invalid_value(const Node& at, const Value& v, std::string_view expected) const {
    return fail(at, "invalid value: " + unexpected(v) + ", expected " + std::string(expected));
  }
  q2::Unexpected<YamlReadError> invalid_length(const Node& at, size_t n, std::string_view expected) const {
    return fail(at, "invalid length " + std::to_string(n) + ", expected " + std::string(expected));
  }

  // Keeps the path of the node being read while a nested read runs.
  struct PathSegment {
    // Pushed on construction and popped on destruction, so the path is restored however the nested
    // read returns, including early returns through Q2_TRY.
    PathSegment(std::vector<std::string>& p, std::string seg) : path(p) { path.push_back(std::move(seg)); }
    ~PathSegment() { path.pop_back(); }
    std::vector<std::string>& path;
  };

  // ---- scalars ----

  static Value value(const Node& n) {
    // Sequences and maps yield only their kind; scalars are resolved from their text.
    Value v;
    switch (n.type) {
      case Node::Type::Sequence:
        v.kind = Value::Kind::Seq;
        return v;
      case Node::Type::Mapping:
        v.kind = Value::Kind::Map;
        return v;
      case Node::Type::Scalar:
        break;
    }
    return scalar_value(n.text, n.plain);
  }

  Status read_bool(const Node& n, bool& out) {
    Value v = value(n);
    if (v.kind != Value::Kind::Bool) return invalid_type(n, v, "a boolean");
    out = v.boolean;
    return {};
  }

  template <class T>
  Status read_uint(const Node& n, T& out, std::string_view type_name) {
    Value v = value(n);
    if (v.kind != Value::Kind::Int) return invalid_type(n, v, type_name);
    if (v.integer < 0 || v.integer > std::numeric_limits<T>::max()) return invalid_value(n, v, type_name);
    out = static_cast<T>(v.integer);
    return {};
  }

  Status read_f32(const Node& n, float& out) {
    // Integers are accepted and converted; booleans, text and collections are type errors.
    Value v = value(n);
    if (v.kind == Value::Kind::Int)
      out = static_cast<float>(v.integer);
    else if (v.kind == Value::Kind::Float)
      out = static_cast<float>(v.real);  // beyond range: infinite
    else
      return invalid_type(n, v, "f32");
    return {};
  }

  // ---- records ----

  // A field identifier: a name (unknown names: nullopt, the entry is
  // skipped), or a plain unsigned integer naming a field by position.
  Result<std::optional<int>> field_identifier(const Node& key, const StructDesc& d) {
    // Any text key is looked up by name, quoted or not; a negative integer, a boolean or a float
    // is a type error.
    Value v = value(key);
    if (v.kind == Value::Kind::Text) return find_name(d.fields, v.text);
    if (v.kind == Value::Kind::Int && v.integer >= 0) {
      if (v.integer < static_cast<std::int64_t>(d.fields.size()))
        return std::optional<int>(static_cast<int>(v.integer));
      // For a record of 3 fields, the key 3 fails with field index 0 <= i < 3.
      return invalid_value(key, v, "field index 0 <= i < " + std::to_string(d.fields.size()));
    }
    return invalid_type(key, v, "field identifier");
  }

  Status read_struct(const Node& node, const StructDesc& d, const FieldReader& field) {
    const size_t n_fields = d.fields.size();
    if (node.type == Node::Type::Mapping) {
      std::vector<bool> seen(n_fields, false);
      // Entries are visited in document order, and seen marks fields by index, so a repeated name,
      // or a name together with the index of the same field, is a duplicate reported at the second
      // key.
      for (const auto& [key_ptr, val] : node.entries) {
        const Node& key = *key_ptr;
        Q2_TRY(auto id, field_identifier(key, d));
        if (!id) continue;  // unrecognised key: its value is not looked at
        auto name = d.fields[static_cast<size_t>(*id)];
        if (seen[static_cast<size_t>(*id)]) return fail(key, "duplicate field `" + std::string(name) + "`");
        seen[static_cast<size_t>(*id)] = true;
        PathSegment seg(path_, std::string(name));
        Q2_TRY_VOID(field(*id, *val));
      }
      // Checked only after every entry was read, so an error in a present field is reported before
      // a missing one; the first missing field in declaration order is named, at the map itself.
      for (size_t i = 0; i < n_fields; ++i)
        if (!seen[i]) return fail(node, "missing field `" + std::string(d.fields[i]) + "`");
      return {};
    }
    if (node.type == Node::Type::Sequence) {
      // Items past the fields are only counted, for the length error.
      const size_t count = node.items.size();
      for (size_t i = 0; i < count && i < n_fields; ++i) {
        PathSegment seg(path_, "[" + std::to_string(i) + "]");
        Q2_TRY_VOID(field(static_cast<int>(i), *node.items[i]));
      }
      // Errors inside items come before a length error. Too few items give a tuple error and too
      // many a sequence error, each with the count, so 2 items for 3 fields give invalid length 2,
      // expected tuple of 3 elements.
      if (count < n_fields) return invalid_length(node, count, "tuple of " + std::to_string(n_fields) + " elements");
      if (count > n_fields) return invalid_length(node, count, "sequence of " + std::to_string(n_fields) + " elements");
      return {};
    }
    // A scalar in place of a record is a type error naming the struct.
    return invalid_type(node, value(node), "struct " + std::string(d.name));
  }

  Status read_circle(const Node& node, CircleParams& c) {
    static constexpr StructDesc desc{"CircleParams", kCircleParamsFields};
    return read_struct(node, desc, [&](int field, const Node& v) -> Status {
      // field picks the destination by position in kCircleParamsFields, and every field is read as
      // u16.
      std::uint16_t* dst[] = {&c.center_x, &c.center_y, &c.radius};
      return read_uint(v, *dst[field], "u16");
    });
  }

  // ---- enumerations ----

  // Reads the variant; `payload` reads the value of a variant that has one.
  Result<int> read_enum(const Node& node, const EnumDesc& d, const FieldReader& payload) {
    Value v = value(node);
    const auto count = static_cast<std::int64_t>(d.variants.size());
    auto unknown = [&](const Node& at, std::string_view name) {
      return fail(at, "unknown variant `" + std::string(name) + "`, expected " + one_of(d.variants));
    };
    // A sequence can never name a variant.
    if (v.kind == Value::Kind::Seq) return invalid_type(node, v, "string or singleton map");
    if (v.kind == Value::Kind::Map) {
      const size_t n = node.entries.size();
      // Only the first entry is looked at; an empty map fails here.
      if (n == 0) return invalid_length(node, 0, "map containing 1 entry");
      const Node& key = *node.entries.front().first;
      const Node& val = *node.entries.front().second;
      if (key.type != Node::Type::Scalar)
        return invalid_type(key, value(key), "variant of enum `" + std::string(d.name) + "`");
      // The key is taken as a name whatever it looks like: the key 0 is "0".
      std::string_view name = key.text;
      auto idx = find_name(d.variants, name);
      if (!idx) return unknown(key, name);
      PathSegment seg(path_, std::string(name));
      // A variant with a payload reads its value through payload under the variant's path segment;
      // a unit variant's value must resolve to null.
      if (d.has_payload[static_cast<size_t>(*idx)]) {
        Q2_TRY_VOID(payload(*idx, val));
      } else {
        Value pv = value(val);
        if (pv.kind != Value::Kind::Null) return invalid_type(val, pv, "unit");
      }
      // Extra entries are reported only after the first entry's value has been read, with the same
      // length message as the empty map.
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
    // A bare name or index cannot supply a payload, so a variant that needs one is rejected even
    // when it is found.
    if (d.has_payload[static_cast<size_t>(*idx)])
      return fail(node, "invalid type: unit variant, expected newtype variant");
    return *idx;
  }

  Status read_polarity(const Node& node, ContrastPolarity& out) {
    static constexpr bool payload[] = {false, false, false};
    static constexpr EnumDesc desc{"ContrastPolarity", kContrastPolarityNames, payload};
    // No variant has a payload, so the null payload reader is never called.
    Q2_TRY(int idx, read_enum(node, desc, nullptr));
    // The index is cast straight to the enum, so kContrastPolarityNames must list the variants in
    // the enum's value order.
    out = static_cast<ContrastPolarity>(idx);
    return {};
  }

  Status read_shape(const Node& node, Shape& out) {
    static constexpr bool payload[] = {false, true};
    static constexpr EnumDesc desc{"Shape", kShapeNames, payload};
    CircleParams circle;
    // circle is filled only when the payload reader runs, which happens only for variant 1.
    Q2_TRY(int idx, read_enum(node, desc, [&](int, const Node& v) { return read_circle(v, circle); }));
    // Variant 0 becomes Everything; variant 1 takes the circle read above.
    if (idx == 0)
      out = Everything{};
    else
      out = circle;
    return {};
  }

  std::vector<std::string> path_;
};

}  // namespace

q2::Result<TrackingConfig, YamlReadError> deserialize_tracking_config(std::string_view text) {
  // A scan or parse failure has no node, so its position carries only the mark, one-based, with an
  // empty path.
  auto stream = yaml_doc::parse_stream(text);
  if (!stream.ok()) {
    const auto& e = stream.error();
    YamlPosition at{e.mark.index, e.mark.line + 1, e.mark.column + 1, {}};
    return q2::Err(YamlReadError::scan(e.info, std::move(at)));
  }
  const auto& docs = (*stream)->documents;
  // An empty stream is an end-of-stream error rather than a default config.
  if (docs.empty()) return q2::Err(YamlReadError::end_of_stream());
  Reader reader;
  // The first document is read before the document count is checked, so an error inside it is
  // reported ahead of the more-than-one-document error.
  Q2_TRY(auto cfg, reader.tracking_config(*docs.front()));
  if (docs.size() > 1) return q2::Err(YamlReadError::more_than_one_document());
  return cfg;
}

}  // namespace tracker
