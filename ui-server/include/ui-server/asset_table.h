#pragma once
// The read-only table of embedded files: key text -> stored bytes, either as
// they are or gzip-compressed (inflated again on every request).
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ui_server {

enum class AssetCompression { None, Gzip };

struct AssetEntry {
  std::string_view key;
  AssetCompression compression = AssetCompression::None;
  std::span<const unsigned char> stored;
  size_t size = 0;  // length of the content once inflated
};

class AssetTable {
 public:
  // `entries` sorted by key, without duplicates; they must outlive the table.
  constexpr explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  const AssetEntry* find(std::string_view key) const;
  // The content under `key`, inflated when stored compressed; nullopt when
  // there is no such key or the stored bytes do not inflate to its size.
  std::optional<std::string> content(std::string_view key) const;
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

// Inflates a gzip member to exactly `size` bytes (nullopt otherwise).
std::optional<std::string> gunzip(std::span<const unsigned char> stored, size_t size);

// The table key of a request path: nullopt when the path names no file (it
// does not begin with "/", or its first component is ".."). The rest after
// the leading "/" is appended to `prefix` with empty and "." components at
// either end dropped; inner components stay as written.
std::optional<std::string> asset_key_for_path(std::string_view prefix, std::string_view path);

}  // namespace ui_server
