#pragma once
// The YAML form of TrackingConfig: one reader for the configuration file and
// the browser's submissions, and the writer of the shared state and CSV heads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "tracker/config.h"

namespace tracker {

// Where in the text a mapping error arose: the node being read.
struct YamlPosition {
  std::int64_t index = 0;  // character offset, from 0
  int line = 1;            // from 1
  int column = 1;          // from 1
  std::string path;        // "." for the document, else keys and [indices]: "valid_region.Circle.radius"
  bool operator==(const YamlPosition&) const = default;
};

// The reader's error.
class YamlReadError {
 public:
  enum class Kind {
    Scan,                 // the text is not well-formed YAML
    EndOfStream,          // no document at all
    MoreThanOneDocument,  // a valid first document followed by more
    Message,              // the document does not fit the record
  };

  static YamlReadError scan(std::string info, YamlPosition at);
  static YamlReadError end_of_stream() { return YamlReadError(Kind::EndOfStream, {}, std::nullopt); }
  static YamlReadError more_than_one_document() { return YamlReadError(Kind::MoreThanOneDocument, {}, std::nullopt); }
  static YamlReadError message(std::string msg, YamlPosition at);

  Kind kind() const { return kind_; }
  // The mapping error's message ("missing field `alpha`") or the scanner's text.
  const std::string& message() const { return message_; }
  const std::optional<YamlPosition>& position() const { return position_; }

  // One line without a position, as the browser shows it: the mapping
  // error's message, "scan error", "EOF while parsing a value", or
  // "deserializing from YAML containing more than one document is not supported".
  std::string description() const;
  // The message with its place: "valid_region.Circle: missing field `radius` at line 16 column 3".
  std::string display() const;
  // The kind's name and all details, for start-up reports:
  // Message("missing field `alpha`", Some(Pos { marker: Marker { index: 4, line: 1, col: 5 }, path: "." }))
  std::string diagnostic() const;

 private:
  YamlReadError(Kind k, std::string msg, std::optional<YamlPosition> pos)
      : kind_(k), message_(std::move(msg)), position_(std::move(pos)) {}
  Kind kind_;
  std::string message_;
  std::optional<YamlPosition> position_;
};

// Reads a text holding exactly one YAML document into a TrackingConfig.
// All fifteen fields are required; unrecognised keys are ignored.
q2::Result<TrackingConfig, YamlReadError> deserialize_tracking_config(std::string_view text);

// The record as a YAML document: "---", then one line per field in
// declaration order, no line feed after the last line. Never fails.
std::string serialize_tracking_config(const TrackingConfig& cfg);

}  // namespace tracker
