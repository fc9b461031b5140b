#pragma once
// A YAML stream parsed with libyaml into plain nodes that keep what the
// configuration reader needs and a general loader drops: whether a scalar was
// plain (unquoted, untagged), its exact text, the position of every node, and
// mapping entries in document order, duplicates included.
//
// Nodes live in one arena owned by the stream; an alias is a second pointer
// to its anchored node, so nothing is copied or expanded and cycles are
// harmless. Nothing here recurses over the input, and nesting deeper than
// 128 levels is refused as a syntax error.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tracker::yaml_doc {

struct Mark {
  std::int64_t index = 0;  // from 0
  int line = 0;            // from 0
  int column = 0;          // from 0
};

struct Node {
  enum class Type { Scalar, Sequence, Mapping };
  Type type = Type::Scalar;
  bool plain = false;  // a scalar written without quotes and without a tag
  std::string text;    // a scalar's text
  Mark mark;
  std::vector<const Node*> items;                            // a sequence's items
  std::vector<std::pair<const Node*, const Node*>> entries;  // a mapping's entries
};

struct Stream {
  std::deque<Node> arena;
  std::vector<const Node*> documents;  // each document's top node
};

// The text is not well-formed YAML: the parser's description and position.
struct SyntaxError {
  std::string info;
  Mark mark;
};

q2::Result<std::unique_ptr<Stream>, SyntaxError> parse_stream(std::string_view text);

}  // namespace tracker::yaml_doc
