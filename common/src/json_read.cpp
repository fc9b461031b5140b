/*
 * Parses JSON text with nlohmann::json and turns each failure into a JsonError with a message, a
 * line and a column. A parser callback refuses nesting at kJsonMaxDepth or deeper, and refuses
 * repeats of the chosen keys in a top-level object, by throwing Refusal. A refusal is placed just
 * after the text's last non-whitespace byte. Library parse errors are placed at their byte offset,
 * with the library's location prefix removed and the quoted peer token shortened by log_cut.
 * Helpers also word "invalid type" messages and lists of accepted names.
 */
#include "common/json_read.h"

#include <algorithm>
#include <vector>

#include "common/debug_text.h"
#include "common/float_format.h"
#include "common/log_quote.h"

namespace q2 {
namespace {

// Thrown from the parser callback to stop parsing.
struct Refusal {
  std::string message;
};

void place(std::string_view text, size_t offset, JsonError* e) {
  // Clamped, so an offset past the end counts the whole text.
  offset = std::min(offset, text.size());
  auto head = text.substr(0, offset);
  e->line = 1 + static_cast<size_t>(std::count(head.begin(), head.end(), '\n'));
  auto nl = head.rfind('\n');
  e->column = nl == std::string_view::npos ? offset : offset - nl - 1;
}

// What nlohmann may put after the peer's token it quotes:
// "...; last read: '<token>'; expected string literal".
constexpr std::string_view kExpectedAfterToken = "'; expected ";
// The rfind match is taken as the trailing "expected" part only within this many bytes of the end,
// so the same characters deep inside a long token do not end the token early.
constexpr size_t kLongestExpected = 40;  // "'; expected '[', '{', or a literal" and the like

// The peer's token in nlohmann's message ("last read: '...'", "number
// overflow parsing '...'"), cut as log_cut cuts it; the rest stays.
std::string cut_token(std::string_view m) {
  size_t open = std::string_view::npos;
  // The first lead found wins.
  for (std::string_view lead : {std::string_view("last read: '"), std::string_view("overflow parsing '")}) {
    if (auto at = m.find(lead); at != std::string_view::npos) {
      open = at + lead.size();
      break;
    }
  }
  // When the message has no quoted token, it is returned unchanged.
  if (open == std::string_view::npos) return std::string(m);
  size_t close = m.size();
  // Otherwise the token ends at the closing quote; with neither, it runs to the end of the
  // message.
  if (auto e = m.rfind(kExpectedAfterToken);
      e != std::string_view::npos && e >= open && m.size() - e <= kLongestExpected)
    close = e;
  else if (m.size() > open && m.back() == '\'')
    close = m.size() - 1;
  // For "...; last read: 'tru'", the token is tru. Only the token passes through log_cut, and the
  // text around it is kept as is.
  return std::string(m.substr(0, open)) + log_cut(m.substr(open, close - open)) + std::string(m.substr(close));
}

// nlohmann's "[json.exception.parse_error.101] parse error at line 1,
// column 2: syntax error ..." without the parts we print ourselves. The
// message quotes the peer's last token, which may be huge: it is cut.
std::string bare_message(const char* what) {
  std::string_view w(what);
  if (auto col = w.find(", column "); col != std::string_view::npos) {
    if (auto colon = w.find(": ", col); colon != std::string_view::npos) w.remove_prefix(colon + 2);
  } else if (auto br = w.find("] "); br != std::string_view::npos) {
    w.remove_prefix(br + 2);
  }
  return cut_token(w);
}

}  // namespace

std::string JsonError::display() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string JsonError::debug() const {
  return "Error(" + debug_str(message) + ", line: " + std::to_string(line) + ", column: " + std::to_string(column) +
         ")";
}

JsonError json_error_at_end(std::string_view text, std::string message) {
  JsonError e{std::move(message)};
  auto last = text.find_last_not_of(" \t\r\n");
  place(text, last == std::string_view::npos ? 0 : last + 1, &e);
  return e;
}

Result<nlohmann::json, JsonError> read_json(std::string_view text,
                                            std::initializer_list<std::string_view> unique_keys) {
  using nlohmann::json;
  bool top_is_object = false;
  // Parallel to unique_keys: seen[i] records whether unique_keys[i] has appeared at the top level
  // yet.
  std::vector<bool> seen(unique_keys.size(), false);
  auto hook = [&](int depth, json::parse_event_t ev, json& parsed) {
    switch (ev) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // The code treats depth 0 as the outermost container, so with kJsonMaxDepth at N,
        // containers at depths 0..N-1 are accepted.
        if (depth >= kJsonMaxDepth) throw Refusal{"recursion limit exceeded"};
        // Set only for the outermost container, so a top-level array turns the duplicate-key check
        // off.
        if (depth == 0) top_is_object = ev == json::parse_event_t::object_start;
        break;
      case json::parse_event_t::key:
        // Only keys at depth 1 are checked, so repeated keys in nested objects are not refused.
        if (depth == 1 && top_is_object) {
          const auto& k = parsed.get_ref<const std::string&>();
          size_t i = 0;
          for (auto u : unique_keys) {
            if (u == k) {
              if (seen[i]) throw Refusal{"duplicate field `" + k + "`"};
              seen[i] = true;
            }
            ++i;
          }
        }
        break;
      default:
        break;
    }
    // Returning true keeps every parsed value.
    return true;
  };
  try {
    return json::parse(text.begin(), text.end(), hook);
  } catch (const Refusal& r) {
    // A refusal is placed at the end of the text, not at the offending key or bracket.
    return Err(json_error_at_end(text, r.message));
  } catch (const json::parse_error& e) {
    JsonError err{bare_message(e.what())};
    // A byte of 0 is guarded so the subtraction cannot wrap around.
    place(text, e.byte == 0 ? 0 : e.byte - 1, &err);
    // place gives a 0-based column; this makes it 1-based, counting the failing byte.
    ++err.column;
    return Err(std::move(err));
  } catch (const json::exception& e) {
    // Other library exceptions carry no byte offset, so they are placed at the end of the text.
    return Err(json_error_at_end(text, bare_message(e.what())));
  }
}

std::string json_unexpected(const nlohmann::json& v) {
  using nlohmann::json;
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_float:
      // Whole floats print without ".0", so 1.0 shows as "floating point `1`".
      return "floating point `" + shortest_f64(v.get<double>()) + "`";
    case json::value_t::string:
      // Long strings are escaped and cut by log_quote.
      return "string " + log_quote(v.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      // Any type not listed above is reported as "bytes".
      return "bytes";
  }
}

std::string json_invalid_type(const nlohmann::json& v, std::string_view expected) {
  std::string s = "invalid type: " + json_unexpected(v) + ", expected ";
  s += expected;
  return s;
}

std::string json_one_of(std::span<const std::string_view> names) {
  std::string s;
  // Two names give "`a` or `b`" and three or more give "one of `a`, `b`, `c`". One name gives just
  // "`a`", and none gives an empty string.
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  if (names.size() > 2) s = "one of ";
  bool first = true;
  for (auto n : names) {
    if (!first) s += ", ";
    first = false;
    s += '`';
    s += n;
    s += '`';
  }
  return s;
}

}  // namespace q2
