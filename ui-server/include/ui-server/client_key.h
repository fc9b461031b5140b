#pragma once
// ClientKey: the identity of one browser client, a random UUID version 4.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ui_server {

class ClientKey {
 public:
  using Bytes = std::array<uint8_t, 16>;

  // 16 fresh bytes from the OS-seeded generator, version 4, RFC 4122 variant.
  static ClientKey new_random();
  // Any UUID text: hyphenated (36), simple (32 hex digits), braced
  // ("{...}") or "urn:uuid:..." form; hex digits in either case.
  static std::optional<ClientKey> parse(std::string_view text);
  static ClientKey from_bytes(const Bytes& b) { return ClientKey(b); }

  // Hyphenated lower-case text, 36 characters.
  std::string to_string() const;
  // ClientKey(67e55044-10b1-426f-9247-bb680e5fe0c8)
  std::string debug() const;
  const Bytes& bytes() const { return bytes_; }

  auto operator<=>(const ClientKey&) const = default;

 private:
  explicit ClientKey(const Bytes& b) : bytes_(b) {}
  Bytes bytes_{};
};

}  // namespace ui_server

template <>
struct std::hash<ui_server::ClientKey> {
  size_t operator()(const ui_server::ClientKey& k) const noexcept {
    size_t h = 0;
    for (auto b : k.bytes()) h = h * 131 + b;
    return h;
  }
};
