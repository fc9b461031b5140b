/*
 * Converts bytes to and from base64 in the standard or the URL alphabet. Encoding turns every 3
 * bytes into 4 symbols, with optional padding. Decoding looks each symbol up in a 256-entry
 * reverse table that is built once per alphabet. The decoder accepts unpadded text only and
 * insists that unused trailing bits are zero. Base64Error renders its failures as display and
 * debug texts.
 */
#include "common/base64.h"

#include <array>
#include <cstdint>

namespace q2 {
namespace {

const char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using Table = std::array<int8_t, 256>;

// Bytes outside the alphabet, '=' among them, map to -1, so padding is reported as InvalidByte by
// the decoder.
Table make_table(const char* alphabet) {
  Table t;
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}

// Both tables are function-local statics, built on first use with the initialisation guarantees of
// C++11 statics.
const Table& table(Base64Alphabet a) {
  static const Table std_table = make_table(kStd);
  static const Table url_table = make_table(kUrl);
  return a == Base64Alphabet::Standard ? std_table : url_table;
}

}  // namespace

void base64_append(std::string& out, std::string_view bytes, Base64Alphabet alphabet, bool pad) {
  // Appends after any existing content. The output is resized once up front and then written in
  // place.
  const char* a = alphabet == Base64Alphabet::Standard ? kStd : kUrl;
  const size_t whole = bytes.size() / 3;
  const size_t rest = bytes.size() - whole * 3;
  // A remainder of 1 byte needs 2 symbols and a remainder of 2 needs 3; padding always makes 4.
  // Five bytes give one group plus a remainder of 2: 7 symbols unpadded, 8 padded.
  const size_t tail = rest == 0 ? 0 : pad ? 4 : rest + 1;
  const size_t at = out.size();
  out.resize(at + whole * 4 + tail);
  char* o = out.data() + at;
  // The byte passes through unsigned char before widening, so bytes of 0x80 and above do not
  // sign-extend into the high bits.
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The 24 bits split into four 6-bit indices. Bytes 0x4D 0x61 0x6E give v = 0x4D616E and
    // indices 19, 22, 5, 46.
    const uint32_t v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
    o[0] = a[v >> 18];
    o[1] = a[(v >> 12) & 63];
    o[2] = a[(v >> 6) & 63];
    o[3] = a[v & 63];
    o += 4;
  }
  if (rest == 1) {
    // Missing bytes count as zero, so the last symbol's low bits are zero. This is the same rule
    // the decoder enforces.
    const uint32_t v = b(i) << 16;
    *o++ = a[v >> 18];
    *o++ = a[(v >> 12) & 63];
    if (pad) {
      *o++ = '=';
      *o++ = '=';
    }
  } else if (rest == 2) {
    const uint32_t v = b(i) << 16 | b(i + 1) << 8;
    *o++ = a[v >> 18];
    *o++ = a[(v >> 12) & 63];
    *o++ = a[(v >> 6) & 63];
    if (pad) *o++ = '=';
  }
}

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, bool pad) {
  std::string out;
  base64_append(out, bytes, alphabet, pad);
  return out;
}

std::string Base64Error::display() const {
  switch (kind) {
    case Base64ErrorKind::InvalidLength:
      return "Encoded text cannot have a 6-bit remainder.";
    case Base64ErrorKind::InvalidByte:
      return "Invalid byte " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
    case Base64ErrorKind::InvalidLastSymbol:
      return "Invalid last symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
  }
  // Reached only for a kind outside the enum.
  return {};
}

std::string Base64Error::debug() const {
  switch (kind) {
    case Base64ErrorKind::InvalidLength:
      return "InvalidLength";
    case Base64ErrorKind::InvalidByte:
      return "InvalidByte(" + std::to_string(offset) + ", " + std::to_string(byte) + ")";
    case Base64ErrorKind::InvalidLastSymbol:
      return "InvalidLastSymbol(" + std::to_string(offset) + ", " + std::to_string(byte) + ")";
  }
  return {};
}

// Every byte is checked first, so an invalid byte is reported before a bad length, at its own
// index.
Result<std::string, Base64Error> base64_decode_unpadded(std::string_view text, Base64Alphabet alphabet) {
  const Table& t = table(alphabet);
  for (size_t i = 0; i < text.size(); ++i)
    if (t[static_cast<unsigned char>(text[i])] < 0)
      return Err(Base64Error{Base64ErrorKind::InvalidByte, i, static_cast<unsigned char>(text[i])});
  // A length of 4n+1 leaves 6 bits, less than one byte. Lengths of 4n+2 and 4n+3 give 1 and 2
  // extra bytes, with 4 and 2 bits left over.
  if (text.size() % 4 == 1) return Err(Base64Error{Base64ErrorKind::InvalidLength});
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    // acc wraps harmlessly as an unsigned value; only its low bits, below 14, are ever read.
    acc = acc << 6 | static_cast<uint32_t>(t[static_cast<unsigned char>(c)]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Leftover bits must be zero, so that each byte string has one encoding.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    // For example, "QR" decodes 12 bits into one byte, 0x41; the 4 leftover bits 0001 are not
    // zero, so the result is InvalidLastSymbol at offset 1.
    return Err(
        Base64Error{Base64ErrorKind::InvalidLastSymbol, text.size() - 1, static_cast<unsigned char>(text.back())});
  }
  return out;
}

}  // namespace q2
