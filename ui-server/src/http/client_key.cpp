/*
 * Creates, parses and prints 16-byte client keys in UUID text form. Random keys come from OpenSSL
 * with the version and variant bits set. Text is accepted bare, hyphenated, in braces or after
 * "urn:uuid:".
 */
#include "ui-server/client_key.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace ui_server {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 hex digits, with hyphens exactly at 8-4-4-4-12 when `hyphenated`.
std::optional<ClientKey::Bytes> parse_digits(std::string_view s, bool hyphenated) {
  ClientKey::Bytes b{};
  size_t digit = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (s[i] != '-') return std::nullopt;
      continue;
    }
    int v = hex_value(s[i]);
    if (v < 0) return std::nullopt;
    // Each hex digit fills half a byte, high nibble first: "a1" gives 0xa1.
    b[digit / 2] = static_cast<uint8_t>(b[digit / 2] << 4 | v);
    ++digit;
  }
  if (digit != 32) return std::nullopt;
  return b;
}

}  // namespace

ClientKey ClientKey::new_random() {
  Bytes b;
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    // The OS generator is gone; no key would be unpredictable.
    std::fputs("fatal: no random bytes for a client key\n", stderr);
    std::abort();
  }
  // For example, a random byte 6 of 0xA7 becomes 0x47, and a byte 8 of 0x3C becomes 0xBC.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return ClientKey(b);
}

std::optional<ClientKey> ClientKey::parse(std::string_view s) {
  // The length picks the form: 45 with the urn prefix and 38 in braces are cut to 36 hyphenated
  // characters, 32 means bare digits, and any other length fails.
  if (s.size() == 45 && s.substr(0, 9) == "urn:uuid:")
    s.remove_prefix(9);
  else if (s.size() == 38 && s.front() == '{' && s.back() == '}')
    s = s.substr(1, 36);
  std::optional<Bytes> b;
  if (s.size() == 36)
    b = parse_digits(s, true);
  else if (s.size() == 32)
    b = parse_digits(s, false);
  if (!b) return std::nullopt;
  return ClientKey(*b);
}

std::string ClientKey::to_string() const {
  static const char hex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (size_t i = 0; i < bytes_.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 digit groups, in lowercase.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[bytes_[i] >> 4];
    s += hex[bytes_[i] & 0xF];
  }
  return s;
}

std::string ClientKey::debug() const { return "ClientKey(" + to_string() + ")"; }

}  // namespace ui_server
