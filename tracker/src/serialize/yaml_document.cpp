/*
 * Turns YAML text into the arena-backed node tree by pulling libyaml events one at a time. Nodes
 * are built on an explicit stack of open collections, not by recursion. Scalars and collection
 * starts are appended to the stream's arena. A finished node is attached to the innermost open
 * collection, or becomes a document's top node when none is open. Anchors map names to arena nodes
 * within one document, so an alias becomes a second pointer to an existing node. A parser failure,
 * an undefined alias or too deep nesting ends the parse with a SyntaxError that carries a mark.
 */
#include "yaml_document.h"

#include <yaml.h>

#include <map>

namespace tracker::yaml_doc {
namespace {

// libyaml's size_t marks are narrowed to Mark's field types and kept 0-based.
Mark mark_of(const yaml_mark_t& m) {
  return Mark{static_cast<std::int64_t>(m.index), static_cast<int>(m.line), static_cast<int>(m.column)};
}

// Owns a libyaml parser that reads the caller's text in place, so the text must outlive the
// Parser.
struct Parser {
  yaml_parser_t p;
  Parser(std::string_view text) {
    yaml_parser_initialize(&p);
    yaml_parser_set_input_string(&p, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Parser() { yaml_parser_delete(&p); }
  // Copying is refused because the destructor frees p, and a copy would free it twice.
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Joins libyaml's optional context and its problem text. The context mark is shifted to 1-based
  // for the text, while the returned mark keeps problem_mark unchanged.
  SyntaxError error() const {
    std::string info;
    if (p.context) {
      info = p.context;
      info += " at line " + std::to_string(p.context_mark.line + 1) + " column " +
              std::to_string(p.context_mark.column + 1) + ", ";
    }
    info += p.problem ? p.problem : "unknown YAML error";
    return SyntaxError{info, mark_of(p.problem_mark)};
  }
};

// Deeper nesting is refused as it is met: the parser's cost per token grows
// with the depth, and nothing read from these files nests more than a few levels.
constexpr size_t kMaxDepth = 128;

// Owns one event so that every exit from the loop body frees it, early returns included.
struct Event {
  yaml_event_t e;
  ~Event() { yaml_event_delete(&e); }
};

}  // namespace

q2::Result<std::unique_ptr<Stream>, SyntaxError> parse_stream(std::string_view text) {
  auto stream = std::make_unique<Stream>();
  Parser parser(text);
  // std::less<> lets the alias lookup search by a const char* without building a std::string.
  std::map<std::string, const Node*, std::less<>> anchors;
  // Open collections, innermost last, each with the key waiting for its value.
  struct Open {
    Node* node;
    const Node* pending_key;
  };
  std::vector<Open> open;

  // Children of a mapping alternate: one node becomes pending_key, and the next pairs with it as
  // an entry. Duplicate keys therefore stay as separate entries.
  auto attach = [&](const Node* n) {
    if (open.empty()) {
      stream->documents.push_back(n);
      return;
    }
    Open& parent = open.back();
    if (parent.node->type == Node::Type::Sequence) {
      parent.node->items.push_back(n);
    } else if (!parent.pending_key) {
      parent.pending_key = n;
    } else {
      parent.node->entries.emplace_back(parent.pending_key, n);
      parent.pending_key = nullptr;
    }
  };
  // A repeated anchor name replaces the earlier node for any later alias.
  auto anchor = [&](const yaml_char_t* name, const Node* n) {
    if (name) anchors[reinterpret_cast<const char*>(name)] = n;
  };

  for (;;) {
    Event ev;
    // When libyaml fails, its parser state holds the context and problem that error() reads.
    if (!yaml_parser_parse(&parser.p, &ev.e)) return q2::Err(parser.error());
    const yaml_event_t& e = ev.e;
    switch (e.type) {
      case YAML_STREAM_END_EVENT:
        // Returns every document read; an empty stream gives zero documents.
        return stream;
      case YAML_DOCUMENT_START_EVENT:
        anchors.clear();  // anchors belong to one document
        break;
      case YAML_SCALAR_EVENT: {
        // A std::deque keeps the addresses of earlier nodes as more are appended, so the pointers
        // in items, entries, anchors and open stay valid.
        Node& n = stream->arena.emplace_back();
        n.type = Node::Type::Scalar;
        n.mark = mark_of(e.start_mark);
        n.text.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
        // A scalar counts as plain only if it has the plain style and no explicit tag.
        n.plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE && e.data.scalar.tag == nullptr;
        // The anchor is recorded before attach, so a later alias in the same document resolves to
        // this node.
        anchor(e.data.scalar.anchor, &n);
        attach(&n);
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        // open.size() counts the collections that enclose this one, so the 129th level is refused
        // before its node is made.
        if (open.size() >= kMaxDepth)
          return q2::Err(
              SyntaxError{"nesting deeper than " + std::to_string(kMaxDepth) + " levels", mark_of(e.start_mark)});
        Node& n = stream->arena.emplace_back();
        n.type = e.type == YAML_SEQUENCE_START_EVENT ? Node::Type::Sequence : Node::Type::Mapping;
        n.mark = mark_of(e.start_mark);
        // The anchor is registered before any children are read, so an alias inside the collection
        // can point back to it.
        anchor(e.type == YAML_SEQUENCE_START_EVENT ? e.data.sequence_start.anchor : e.data.mapping_start.anchor, &n);
        open.push_back({&n, nullptr});
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        // libyaml sends each end event after its start event, so open is not empty here.
        const Node* n = open.back().node;
        open.pop_back();
        // A collection is attached only when it closes, after all its children.
        attach(n);
        break;
      }
      case YAML_ALIAS_EVENT: {
        auto it = anchors.find(reinterpret_cast<const char*>(e.data.alias.anchor));
        if (it == anchors.end()) return q2::Err(SyntaxError{"found undefined alias", mark_of(e.start_mark)});
        attach(it->second);
        break;
      }
      // Stream start, document end and other events carry nothing that is kept.
      default:
        break;
    }
  }
}

}  // namespace tracker::yaml_doc
