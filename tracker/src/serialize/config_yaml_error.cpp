/*
 * Builds and renders YAML read errors of four kinds: a scan failure, input that ends before a
 * value, a stream with more than one document, and a message tied to a position. The two factories
 * fill the kind, the text and the position. description gives the short fixed text, or the stored
 * message. display puts a non-root path before the message and adds line and column. diagnostic
 * gives a structured debug form with raw index, line and column, and debug-quoted strings.
 */
#include "common/debug_text.h"
#include "tracker/config_yaml.h"

namespace tracker {

YamlReadError YamlReadError::scan(std::string info, YamlPosition at) {
  return YamlReadError(Kind::Scan, std::move(info), std::move(at));
}

YamlReadError YamlReadError::message(std::string msg, YamlPosition at) {
  return YamlReadError(Kind::Message, std::move(msg), std::move(at));
}

std::string YamlReadError::description() const {
  switch (kind_) {
    case Kind::Scan:
      return "scan error";
    case Kind::EndOfStream:
      return "EOF while parsing a value";
    case Kind::MoreThanOneDocument:
      return "deserializing from YAML containing more than one document is not supported";
    case Kind::Message:
      return message_;
  }
  return {};
}

std::string YamlReadError::display() const {
  // Only Scan and Message carry their own text and a position; the other kinds print their fixed
  // description.
  if (kind_ != Kind::Scan && kind_ != Kind::Message) return description();
  std::string out;
  // A path of "." (the root) adds no prefix; any other path goes before the message, followed by
  // ": ".
  if (kind_ == Kind::Message && position_ && position_->path != ".") out = position_->path + ": ";
  out += message_;
  // Line and column are printed as the position stores them, with no shift.
  if (position_) out += " at line " + std::to_string(position_->line) + " column " + std::to_string(position_->column);
  return out;
}

namespace {
std::string marker(const YamlPosition& p) {
  return "Marker { index: " + std::to_string(p.index) + ", line: " + std::to_string(p.line) +
         ", col: " + std::to_string(p.column) + " }";
}
}  // namespace

std::string YamlReadError::diagnostic() const {
  switch (kind_) {
    case Kind::Scan: {
      // A scan error without a position prints the numbers of a default-constructed position.
      YamlPosition p = position_.value_or(YamlPosition{});
      return "Scan(ScanError { mark: " + marker(p) + ", info: " + q2::debug_str(message_) + " })";
    }
    case Kind::EndOfStream:
      return "EndOfStream";
    case Kind::MoreThanOneDocument:
      return "MoreThanOneDocument";
    case Kind::Message: {
      // "None" and "Some(...)" show whether a position is held.
      std::string pos = "None";
      if (position_)
        pos = "Some(Pos { marker: " + marker(*position_) + ", path: " + q2::debug_str(position_->path) + " })";
      return "Message(" + q2::debug_str(message_) + ", " + pos + ")";
    }
  }
  return {};
}

}  // namespace tracker
