#pragma once
// Client tokens: a JSON web token (HS256) whose only claim is the client's
// key, {"key":"<uuid>"}. Any token signed with the current secret is
// accepted; nothing is recorded on the server.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "ui-server/client_key.h"

namespace ui_server {

struct JwtClaims {
  ClientKey key;
};

enum class TokenErrorKind {
  InvalidToken,       // fewer than three dot-separated parts
  Base64,             // a part is not base64url
  Utf8,               // a decoded part is not UTF-8
  Json,               // a part is not the expected JSON
  InvalidSignature,   // the signature does not match
  ExpiredSignature,   // "exp" before now
  InvalidIssuedAt,    // "iat" after now
  ImmatureSignature,  // "nbf" after now
};

struct TokenError {
  TokenErrorKind kind;
  std::string inner_display;  // the base64, UTF-8 or JSON error, when there is one
  std::string inner_debug;

  // "InvalidSignature", "JSON error: missing field `key`", ...
  std::string display() const;
  // Error(InvalidSignature), Error(Json(Error("missing field `key`", line: 0, column: 0)))
  std::string debug() const;
};

// The token for a key. Cannot fail.
std::string encode_client_token(const ClientKey& key, std::string_view secret);

// The claims of a token signed with `secret` (HS256, HS384 or HS512), with
// time claims checked against the current UTC time.
q2::Result<JwtClaims, TokenError> decode_client_token(std::string_view token, std::string_view secret);
// The same at a given time (seconds since 1970, UTC).
q2::Result<JwtClaims, TokenError> decode_client_token_at(std::string_view token, std::string_view secret, int64_t now);

}  // namespace ui_server
