/*
 * Checks the client-token encoder and decoder against tokens signed by hand and against an
 * external JWT implementation. token() applies HMAC to any header and claims text, so malformed or
 * unusual headers can be built; outcome() decodes at the fixed clock kNow and flattens the result
 * to "ok <key>" or the error's debug text, so each table row compares a single string. The interop
 * test runs a Python peer script through popen and requires tokens to verify in both directions,
 * with a wrong secret refused on both sides.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "ui-server/token.h"

namespace {

using namespace ui_server;
using q2::Base64Alphabet;

// A fixed clock for decode_client_token_at, so the exp, iat and nbf rows give the same outcome on
// every run.
constexpr int64_t kNow = 1700000000;
// Non-ASCII bytes make signer and verifier agree on using the secret as raw bytes; any re-encoding
// on one side would show as InvalidSignature.
const std::string kSecret =
    "s\xc3\xab"
    "cret \xf0\x9f\x99\x82";  // non-ASCII bytes, used raw
// Lower-case canonical text; the "key upper case" row expects this same lower-case text back from
// the decoder.
const std::string kKey = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// URL-safe alphabet, matching the segments the encoder emits, which the round-trip test checks use
// only letters, digits, '-', '_' and '.'.
std::string b64(std::string_view s) { return q2::base64_encode(s, Base64Alphabet::UrlSafe, false); }

// A token signed by hand with any header and claims text.
std::string token(const std::string& header, const std::string& claims, const EVP_MD* md = EVP_sha256(),
                  const std::string& secret = kSecret) {
  // The MAC covers the two encoded segments joined by a dot, not the raw JSON.
  std::string input = b64(header) + "." + b64(claims);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // len receives the digest size (32 bytes for SHA-256, 48 for SHA-384, 64 for SHA-512), all of
  // which fit in EVP_MAX_MD_SIZE.
  HMAC(md, secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(input.data()),
       input.size(), mac, &len);
  return input + "." + b64(std::string_view(reinterpret_cast<const char*>(mac), len));
}

std::string hs256(const std::string& claims) { return token(R"({"alg":"HS256","typ":"JWT"})", claims); }
// extra goes inside the braces and must begin with a comma: with_key(",\"exp\":5") gives
// {"key":"<kKey>","exp":5}.
std::string with_key(const std::string& extra) { return R"({"key":")" + kKey + "\"" + extra + "}"; }

// "ok <key>" or the error's debug form.
std::string outcome(const std::string& t, const std::string& secret = kSecret) {
  // The _at form takes the clock, so expiry rows do not depend on the real time.
  auto r = decode_client_token_at(t, secret, kNow);
  if (r.ok()) return "ok " + r->key.to_string();
  return r.error().debug();
}

TEST(ClientToken, RoundTripWithFixedHeader) {
  auto key = ClientKey::new_random();
  auto t = encode_client_token(key, kSecret);
  // The encoder's header always has the same members in the same order, so its first segment is a
  // constant string.
  EXPECT_EQ(t.substr(0, t.find('.')), "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9");
  EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_."),
            std::string::npos);
  // The text between the first and the last dot is the claims segment.
  auto claims = t.substr(t.find('.') + 1, t.rfind('.') - t.find('.') - 1);
  EXPECT_EQ(*q2::base64_decode_unpadded(claims, Base64Alphabet::UrlSafe), R"({"key":")" + key.to_string() + "\"}");
  auto back = decode_client_token(t, kSecret);
  ASSERT_TRUE(back.ok()) << back.error().debug();
  EXPECT_EQ(back->key, key);
  // An empty secret still signs and verifies (start-up refuses it earlier).
  EXPECT_EQ(decode_client_token(encode_client_token(key, ""), "")->key, key);
}

TEST(ClientToken, DecodeTable) {
  const auto good = encode_client_token(*ClientKey::parse(kKey), kSecret);
  std::string tampered = good;
  // Flips the low bit of the fifth character after the first dot, inside the claims segment,
  // leaving the dot structure intact; the table expects the signature check to reject it.
  tampered[tampered.find('.') + 5] ^= 1;
  const std::string ok = "ok " + kKey;
  struct Row {
    std::string what;
    std::string token;
    std::string secret;
    std::string want;
  };
  // Rows show the decoder's order of checks: a missing dot is InvalidToken, but a third dot
  // reaches base64 decoding; an RS256 header parses and then fails the signature check; "exp now"
  // is accepted and "exp passed" (one second earlier) is not, so expiry has no leeway; "iat
  // checked before exp" reports InvalidIssuedAt even though exp is long past.
  const Row rows[] = {
      {"own token", good, kSecret, ok},
      {"other secret", good, "secret", "Error(InvalidSignature)"},
      {"tampered claims", tampered, kSecret, "Error(InvalidSignature)"},
      {"no dot", "abc", kSecret, "Error(InvalidToken)"},
      {"one dot", "abc.def", kSecret, "Error(InvalidToken)"},
      {"empty", "", kSecret, "Error(InvalidToken)"},
      {"three dots", "x." + good, kSecret, "Error(Base64(InvalidByte(1, 46)))"},
      {"signature cut", good.substr(0, good.size() - 1), kSecret, "Error(InvalidSignature)"},
      {"header not base64", "e!." + good.substr(good.find('.') + 1), kSecret, "Error(Base64(InvalidByte(1, 33)))"},
      {"header not utf-8", token("{\"alg\":\"HS256\xff\"}", with_key("")), kSecret,
       "Error(Utf8(Utf8Error { valid_up_to: 13, error_len: Some(1) }))"},
      {"header not json", token("{alg", with_key("")), kSecret,
       "Error(Json(Error(\"syntax error while parsing object key - invalid literal; last read: \\'{a\\'; expected "
       "string literal\", line: 1, column: 2)))"},
      {"alg none", token(R"({"alg":"none"})", with_key("")), kSecret,
       "Error(Json(Error(\"unknown variant `none`, expected one of `HS256`, `HS384`, `HS512`, `RS256`, `RS384`, "
       "`RS512`\", line: 0, column: 0)))"},
      {"no alg", token(R"({"typ":"JWT"})", with_key("")), kSecret,
       "Error(Json(Error(\"missing field `alg`\", line: 0, column: 0)))"},
      {"header array", token(R"(["HS256"])", with_key("")), kSecret,
       "Error(Json(Error(\"invalid type: sequence, expected struct Header\", line: 0, column: 0)))"},
      {"kid number", token(R"({"alg":"HS256","kid":7})", with_key("")), kSecret,
       "Error(Json(Error(\"invalid type: integer `7`, expected a string\", line: 0, column: 0)))"},
      {"extra header members", token(R"({"alg":"HS256","kid":"k1","cty":null,"zip":1})", with_key("")), kSecret, ok},
      {"HS384", token(R"({"alg":"HS384"})", with_key(""), EVP_sha384()), kSecret, ok},
      {"HS512", token(R"({"alg":"HS512"})", with_key(""), EVP_sha512()), kSecret, ok},
      {"HS512 header, HS256 signature", token(R"({"alg":"HS512"})", with_key(""), EVP_sha256()), kSecret,
       "Error(InvalidSignature)"},
      {"RS256", token(R"({"alg":"RS256"})", with_key("")), kSecret, "Error(InvalidSignature)"},
      {"RS256, signature not base64", b64(R"({"alg":"RS256"})") + "." + b64(with_key("")) + ".a!", kSecret,
       "Error(Base64(InvalidByte(1, 33)))"},
      {"extra claims", hs256(with_key(R"(,"name":"x","iss":5)")), kSecret, ok},
      {"exp passed", hs256(with_key(",\"exp\":" + std::to_string(kNow - 1))), kSecret, "Error(ExpiredSignature)"},
      {"exp now", hs256(with_key(",\"exp\":" + std::to_string(kNow))), kSecret, ok},
      {"exp later", hs256(with_key(",\"exp\":" + std::to_string(kNow + 60))), kSecret, ok},
      {"exp text", hs256(with_key(R"(,"exp":"soon")")), kSecret,
       "Error(Json(Error(\"invalid type: string \\\"soon\\\", expected i64\", line: 0, column: 0)))"},
      {"exp fraction", hs256(with_key(R"(,"exp":1.5)")), kSecret,
       "Error(Json(Error(\"invalid type: floating point `1.5`, expected i64\", line: 0, column: 0)))"},
      {"iat later", hs256(with_key(",\"iat\":" + std::to_string(kNow + 1))), kSecret, "Error(InvalidIssuedAt)"},
      {"iat earlier", hs256(with_key(",\"iat\":" + std::to_string(kNow - 1))), kSecret, ok},
      {"nbf later", hs256(with_key(",\"nbf\":" + std::to_string(kNow + 1))), kSecret, "Error(ImmatureSignature)"},
      {"iat checked before exp", hs256(with_key(",\"exp\":1,\"iat\":" + std::to_string(kNow + 1))), kSecret,
       "Error(InvalidIssuedAt)"},
      {"key not uuid", hs256(R"({"key":"not-a-uuid"})"), kSecret,
       "Error(Json(Error(\"UUID parsing failed: invalid UUID text \\\"not-a-uuid\\\"\", line: 0, column: 0)))"},
      {"key number", hs256(R"({"key":5})"), kSecret,
       "Error(Json(Error(\"invalid type: integer `5`, expected UUID parsable string\", line: 0, column: 0)))"},
      {"no key", hs256(R"({"sub":"x"})"), kSecret, "Error(Json(Error(\"missing field `key`\", line: 0, column: 0)))"},
      {"claims array", hs256("[]"), kSecret,
       "Error(Json(Error(\"invalid type: sequence, expected a map\", line: 0, column: 0)))"},
      {"key upper case", hs256(R"({"key":"67E55044-10B1-426F-9247-BB680E5FE0C8"})"), kSecret, ok},
  };
  // Streaming r.what names the failing row in the test output.
  for (const auto& r : rows) EXPECT_EQ(outcome(r.token, r.secret), r.want) << r.what;
}

TEST(ClientToken, ErrorDisplay) {
  // display() gives the short form; the debug form is what the table compares.
  EXPECT_EQ(decode_client_token_at("x", kSecret, kNow).error().display(), "InvalidToken");
  auto json_err = decode_client_token_at(hs256(R"({"sub":"x"})"), kSecret, kNow).error();
  EXPECT_EQ(json_err.kind, TokenErrorKind::Json);
  EXPECT_EQ(json_err.display(), "JSON error: missing field `key`");
}

// Runs Debian's PyJWT as the peer; returns its standard output.
std::string pyjwt(const std::string& args) {
  // UI_SERVER_TEST_DATA_DIR is a string literal joined with the adjacent literals at compile time;
  // args reach the shell, so callers wrap values in single quotes.
  std::string cmd = "/usr/bin/python3 " UI_SERVER_TEST_DATA_DIR "/pyjwt_peer.py " + args;
  // pclose as deleter waits for the child when the function returns.
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // Trailing newlines are dropped, so a peer that prints nothing gives "".
  return out;
}

TEST(ClientTokenInterop, PyJwtPeer) {
  // Single quotes pass the secret's raw bytes to the shell unchanged; kSecret contains no single
  // quote.
  const std::string q = "'" + kSecret + "'";
  // PyJWT's tokens (header members in its own order) are accepted.
  for (const char* alg : {"HS256", "HS512"}) {
    // An exp far after kNow, so only the signature decides the outcome.
    auto t = pyjwt("encode " + q + " " + alg + " '{\"key\":\"" + kKey + "\",\"exp\":4102444800}'");
    // Exactly two dots means the three segments of a signed token.
    ASSERT_EQ(std::count(t.begin(), t.end(), '.'), 2) << t;
    EXPECT_EQ(outcome(t), "ok " + kKey) << alg;
    EXPECT_EQ(outcome(t, "other"), "Error(InvalidSignature)") << alg;
  }
  // exp 1 lies before kNow, so the decoder must report expiry.
  auto expired = pyjwt("encode " + q + " HS256 '{\"key\":\"" + kKey + "\",\"exp\":1}'");
  EXPECT_EQ(outcome(expired), "Error(ExpiredSignature)");

  // Ours verify in PyJWT, header and claims exactly as issued.
  auto key = ClientKey::new_random();
  // The peer prints a JSON object holding the header and claims it verified.
  auto seen = nlohmann::json::parse(pyjwt("decode " + q + " " + encode_client_token(key, kSecret)));
  // JSON equality ignores member order, so this checks the header carries exactly typ and alg with
  // these values.
  EXPECT_EQ(seen["header"], nlohmann::json::parse(R"({"typ":"JWT","alg":"HS256"})"));
  EXPECT_EQ(seen["claims"], nlohmann::json({{"key", key.to_string()}}));
  // ...and PyJWT refuses them under another secret.
  EXPECT_EQ(pyjwt("decode 'other' " + encode_client_token(key, kSecret) + " 2>/dev/null"), "");
}

}  // namespace
