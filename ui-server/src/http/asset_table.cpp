/*
 * Looks up embedded files in a table sorted by key, returns their content as stored or gunzipped
 * to the recorded size, and turns a request path into a table key.
 */
#include "ui-server/asset_table.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace ui_server {

const AssetEntry* AssetTable::find(std::string_view key) const {
  // Binary search, so entries_ must be sorted by key in ascending order; lower_bound gives the
  // first entry not below key, which counts only if it is equal.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  return it != entries_.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::string> AssetTable::content(std::string_view key) const {
  const AssetEntry* e = find(key);
  if (!e) return std::nullopt;
  if (e->compression == AssetCompression::None)
    return std::string(reinterpret_cast<const char*>(e->stored.data()), e->stored.size());
  return gunzip(e->stored, e->size);
}

std::optional<std::string> gunzip(std::span<const unsigned char> stored, size_t size) {
  // zlib counts lengths in uInt, so larger inputs or sizes are refused rather than truncated.
  if (stored.size() > std::numeric_limits<uInt>::max() || size > std::numeric_limits<uInt>::max()) return std::nullopt;
  z_stream z{};
  // 16 + MAX_WBITS makes inflate expect a gzip header and trailer.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out(size, '\0');
  // One extra byte of room tells a longer content from an exact fit.
  char spare;
  z.next_in = const_cast<Bytef*>(stored.data());
  z.avail_in = static_cast<uInt>(stored.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(size);
  int rc = inflate(&z, Z_FINISH);
  // The output is full but the stream has not ended, so one spare byte is offered; content longer
  // than size then pushes total_out past size.
  if (rc != Z_STREAM_END && z.avail_out == 0) {
    z.next_out = reinterpret_cast<Bytef*>(&spare);
    z.avail_out = 1;
    rc = inflate(&z, Z_FINISH);
  }
  // The content is accepted only when the stream ended, gave exactly size bytes and used all the
  // input; with size 10, content of 11 bytes fails.
  bool exact = rc == Z_STREAM_END && z.total_out == size && z.avail_in == 0;
  inflateEnd(&z);
  if (!exact) return std::nullopt;
  return out;
}

// Empty and "." components are trimmed at both ends; with prefix "assets/", "/./js//app.js/" gives
// "assets/js//app.js".
std::optional<std::string> asset_key_for_path(std::string_view prefix, std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string_view rest = path.substr(1);
  auto first = rest.substr(0, rest.find('/'));
  if (first == "..") return std::nullopt;
  auto droppable = [](std::string_view c) { return c.empty() || c == "."; };
  // Trim droppable components from the front ...
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view c = rest.substr(0, slash);
    if (!droppable(c)) break;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  // ... and from the back.
  while (!rest.empty()) {
    size_t slash = rest.rfind('/');
    std::string_view c = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (!droppable(c)) break;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
  }
  std::string key(prefix);
  key += rest;
  return key;
}

}  // namespace ui_server
