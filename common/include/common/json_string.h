#pragma once
// A JSON string literal as our records write it: \" and \\, \b \t \n \f \r,
// other characters below U+0020 as \u00xx (lower-case hex); everything else,
// "/" , U+007F and non-ASCII text included, is copied unchanged.
#include <string>
#include <string_view>

namespace q2 {

void append_json_string(std::string& out, std::string_view s);

// The same double-quoted form, with U+007F also written as \u007f: a YAML
// double-quoted scalar (YAML takes JSON's escapes; DEL must be escaped there).
void append_yaml_double_quoted(std::string& out, std::string_view s);

}  // namespace q2
