/*
 * Issues and checks the client-key tokens. encode_client_token joins a fixed HS256 header and a
 * claims object holding the key, each in unpadded base64url, with dots, and appends an HMAC-SHA256
 * of those two parts. decode_client_token_at splits at the last two dots, decodes and checks the
 * header, verifies the signature, and only then decodes the claims, checks iat, exp and nbf
 * against the given time and parses the key. Each failure becomes a TokenError carrying its kind
 * and the inner error's display and debug texts; decode_client_token only supplies the current
 * clock.
 */
#include "ui-server/token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/base64.h"
#include "common/json_read.h"
#include "common/log_quote.h"
#include "common/utf8_error.h"

namespace ui_server {
namespace {

using nlohmann::json;
using q2::Base64Alphabet;
using q2::Err;

// Fixed: the header every token we issue starts with.
constexpr std::string_view kHeader = R"({"typ":"JWT","alg":"HS256"})";

// Order matters: header_algorithm returns the index into this list, and check_signature treats 0
// to 2 as HMAC with SHA-256/384/512 and 3 and above as RSA.
constexpr std::array<std::string_view, 6> kAlgorithms = {"HS256", "HS384", "HS512", "RS256", "RS384", "RS512"};
// Optional header fields that, when present and not null, must be strings; a number or object in
// any of them refuses the header.
constexpr std::array<std::string_view, 6> kHeaderTexts = {"typ", "cty", "jku", "kid", "x5u", "x5t"};

// For kinds whose message is just the kind name, so both inner texts stay empty.
TokenError error(TokenErrorKind k) { return TokenError{k, {}, {}}; }

template <class E>
TokenError error(TokenErrorKind k, const E& inner) {
  // The inner error's texts are taken now as strings, so TokenError does not keep the inner error
  // itself.
  return TokenError{k, inner.display(), inner.debug()};
}

TokenError json_error(std::string message) { return error(TokenErrorKind::Json, q2::JsonError{std::move(message)}); }

// HMAC of `data` keyed with the secret, in base64url.
std::string sign(const EVP_MD* md, std::string_view secret, std::string_view data) {
  static const char empty = 0;  // HMAC wants a key pointer even for an empty key
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // len receives the digest size, e.g. 32 bytes for SHA-256, which unpadded base64url turns into
  // 43 characters.
  HMAC(md, secret.empty() ? &empty : secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &len);
  return q2::base64_encode(std::string_view(reinterpret_cast<const char*>(mac), len), Base64Alphabet::UrlSafe, false);
}

// base64url -> UTF-8 -> JSON.
q2::Result<json, TokenError> decode_part(std::string_view part) {
  // Each stage fails with its own kind: bad base64url gives Base64, bytes that are not UTF-8 give
  // Utf8, and only then is JSON parsed.
  auto bytes = q2::base64_decode_unpadded(part, Base64Alphabet::UrlSafe);
  if (!bytes.ok()) return Err(error(TokenErrorKind::Base64, bytes.error()));
  if (auto utf8 = q2::check_utf8(*bytes); !utf8.ok()) return Err(error(TokenErrorKind::Utf8, utf8.error()));
  auto v = q2::read_json(*bytes);
  if (!v.ok()) return Err(error(TokenErrorKind::Json, v.error()));
  return std::move(v).value();
}

// The header's algorithm, after checking the header's shape.
q2::Result<size_t, TokenError> header_algorithm(const json& h) {
  // A header that is not a JSON object is refused before any field is looked at.
  if (!h.is_object()) return Err(json_error(q2::json_invalid_type(h, "struct Header")));
  for (auto name : kHeaderTexts) {
    auto it = h.find(name);
    if (it != h.end() && !it->is_null() && !it->is_string())
      return Err(json_error(q2::json_invalid_type(*it, "a string")));
  }
  auto alg = h.find("alg");
  if (alg == h.end()) return Err(json_error("missing field `alg`"));
  if (!alg->is_string()) return Err(json_error(q2::json_invalid_type(*alg, "variant identifier")));
  const auto& name = alg->get_ref<const std::string&>();
  for (size_t i = 0; i < kAlgorithms.size(); ++i)
    if (kAlgorithms[i] == name) return i;
  // The unknown name is shortened by log_cut, so a long alg value does not grow the message.
  return Err(json_error("unknown variant `" + q2::log_cut(name) + "`, expected " + q2::json_one_of(kAlgorithms)));
}

q2::Result<q2::Unit, TokenError> check_signature(size_t alg, std::string_view signing_input, std::string_view signature,
                                                 std::string_view secret) {
  // Indexed by the algorithm's position; only entries 0 to 2 are reached, since 3 and above return
  // earlier.
  static const EVP_MD* (*const digests[])() = {EVP_sha256, EVP_sha384, EVP_sha512};
  if (alg >= 3) {
    // RSA needs a public key; a text secret never is one.
    auto raw = q2::base64_decode_unpadded(signature, Base64Alphabet::UrlSafe);
    if (!raw.ok()) return Err(error(TokenErrorKind::Base64, raw.error()));
    return Err(error(TokenErrorKind::InvalidSignature));
  }
  std::string expected = sign(digests[alg](), secret, signing_input);
  // The length check comes first because CRYPTO_memcmp compares a fixed count of bytes; its
  // running time does not depend on where the texts differ.
  if (expected.size() != signature.size() || CRYPTO_memcmp(expected.data(), signature.data(), expected.size()) != 0)
    return Err(error(TokenErrorKind::InvalidSignature));
  return q2::Unit{};
}

// A present time claim must be a whole number of seconds.
q2::Result<std::optional<int64_t>, TokenError> time_claim(const json& claims, const char* name) {
  auto it = claims.find(name);
  if (it == claims.end()) return std::optional<int64_t>();
  // nlohmann keeps large non-negative numbers as unsigned, and is_number_integer accepts those
  // too; without this check get<int64_t> would wrap e.g. 2^63 to a negative time.
  if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return Err(json_error("invalid value: integer `" + std::to_string(it->get<uint64_t>()) + "`, expected i64"));
  // Floats such as 1.5, strings and null are refused here.
  if (!it->is_number_integer()) return Err(json_error(q2::json_invalid_type(*it, "i64")));
  return std::optional<int64_t>(it->get<int64_t>());
}

}  // namespace

// The text shown to users; for an out-of-range kind it falls through to an empty string.
std::string TokenError::display() const {
  switch (kind) {
    case TokenErrorKind::InvalidToken:
      return "InvalidToken";
    case TokenErrorKind::Base64:
      return "Base64 error: " + inner_display;
    case TokenErrorKind::Utf8:
      return "UTF-8 error: " + inner_display;
    case TokenErrorKind::Json:
      return "JSON error: " + inner_display;
    case TokenErrorKind::InvalidSignature:
      return "InvalidSignature";
    case TokenErrorKind::ExpiredSignature:
      return "ExpiredSignature";
    case TokenErrorKind::InvalidIssuedAt:
      return "InvalidIssuedAt";
    case TokenErrorKind::ImmatureSignature:
      return "ImmatureSignature";
  }
  return {};
}

// Only the kinds with an inner error show its debug text; the rest wrap display(), e.g.
// Error(InvalidSignature).
std::string TokenError::debug() const {
  switch (kind) {
    case TokenErrorKind::Base64:
      return "Error(Base64(" + inner_debug + "))";
    case TokenErrorKind::Utf8:
      return "Error(Utf8(" + inner_debug + "))";
    case TokenErrorKind::Json:
      return "Error(Json(" + inner_debug + "))";
    default:
      return "Error(" + display() + ")";
  }
}

std::string encode_client_token(const ClientKey& key, std::string_view secret) {
  // The claims are written as text rather than through the JSON library, so the key text is placed
  // between the quotes as is.
  std::string claims = R"({"key":")" + key.to_string() + R"("})";
  std::string token = q2::base64_encode(kHeader, Base64Alphabet::UrlSafe, false);
  token += '.';
  token += q2::base64_encode(claims, Base64Alphabet::UrlSafe, false);
  // The signature covers exactly header.claims as they are sent, before the second dot is added.
  std::string signature = sign(EVP_sha256(), secret, token);
  token += '.';
  token += signature;
  return token;
}

q2::Result<JwtClaims, TokenError> decode_client_token(std::string_view token, std::string_view secret) {
  // Whole seconds since the Unix epoch, the same unit the time claims are compared in.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return decode_client_token_at(token, secret, now.count());
}

q2::Result<JwtClaims, TokenError> decode_client_token_at(std::string_view token, std::string_view secret, int64_t now) {
  // Split at the last dots: extra dots stay in the header part.
  auto last = token.rfind('.');
  if (last == std::string_view::npos) return Err(error(TokenErrorKind::InvalidToken));
  // For a.b.c.d the signature is d, the claims c and the header a.b, which then has to decode as
  // base64url.
  std::string_view signing_input = token.substr(0, last);
  std::string_view signature = token.substr(last + 1);
  auto middle = signing_input.rfind('.');
  if (middle == std::string_view::npos) return Err(error(TokenErrorKind::InvalidToken));
  std::string_view header_part = signing_input.substr(0, middle);
  std::string_view claims_part = signing_input.substr(middle + 1);

  Q2_TRY(json header, decode_part(header_part));
  Q2_TRY(size_t alg, header_algorithm(header));
  // The signature is checked before the claims are decoded, so claims of a wrongly signed token
  // are never read.
  Q2_TRY_VOID(check_signature(alg, signing_input, signature, secret));

  Q2_TRY(json claims, decode_part(claims_part));
  if (!claims.is_object()) return Err(json_error(q2::json_invalid_type(claims, "a map")));
  Q2_TRY(auto iat, time_claim(claims, "iat"));
  // Equal times pass each check: with now 100, iat 100, exp 100 and nbf 100 are all accepted,
  // while exp 99 gives ExpiredSignature; with several bad claims iat is reported first, then exp,
  // then nbf.
  if (iat && *iat > now) return Err(error(TokenErrorKind::InvalidIssuedAt));
  Q2_TRY(auto exp, time_claim(claims, "exp"));
  if (exp && *exp < now) return Err(error(TokenErrorKind::ExpiredSignature));
  Q2_TRY(auto nbf, time_claim(claims, "nbf"));
  if (nbf && *nbf > now) return Err(error(TokenErrorKind::ImmatureSignature));

  auto key = claims.find("key");
  if (key == claims.end()) return Err(json_error("missing field `key`"));
  if (!key->is_string()) return Err(json_error(q2::json_invalid_type(*key, "UUID parsable string")));
  const auto& key_text = key->get_ref<const std::string&>();
  auto parsed = ClientKey::parse(key_text);
  // Dumping the cut text as a JSON string quotes and escapes it for the message.
  if (!parsed) return Err(json_error("UUID parsing failed: invalid UUID text " + json(q2::log_cut(key_text)).dump()));
  return JwtClaims{*parsed};
}

}  // namespace ui_server
