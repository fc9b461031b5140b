/*
 * Tests how request paths become asset keys, that the embedded front-end table holds exactly the
 * built files and inflates each to the bytes on disk, and that `content()` refuses gzip entries
 * whose data or recorded size does not match. A small zlib helper produces gzip data for
 * hand-built entries.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui-server/asset_table.h"
#include "ui-server/frontend_assets.h"

namespace {

using namespace ui_server;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Uses EXPECT, not ASSERT: an unreadable file logs the path and returns an empty string, which
  // then fails the byte comparison.
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<unsigned char> gzip(const std::string& text) {
  z_stream z{};
  // Adding 16 to MAX_WBITS makes zlib write a gzip wrapper instead of a zlib one.
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The buffer is sized from deflateBound plus slack, so one Z_FINISH call completes; a short
  // buffer would fail the Z_STREAM_END check.
  std::vector<unsigned char> out(deflateBound(&z, text.size()) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(AssetKey, PathJoiningTable) {
  struct Row {
    const char* path;
    std::optional<std::string> key;
  };
  // Per the rows, "/./../x" gives "p/../x" while "/../index.html" gives nothing: ".." is refused
  // only as the first component, and a path not starting with "/" has no key.
  const Row rows[] = {
      {"/index.html", "p/index.html"},
      {"/static/js/main.js", "p/static/js/main.js"},
      {"/index.html/", "p/index.html"},   // trailing empty component dropped
      {"/./index.html", "p/index.html"},  // leading "." dropped
      {"/index.html/.", "p/index.html"},
      {"//index.html", "p/index.html"},                 // leading empty component dropped
      {"/static//js/main.js", "p/static//js/main.js"},  // inner components stay
      {"/static/./js/main.js", "p/static/./js/main.js"},
      {"/static/../index.html", "p/static/../index.html"},
      {"/", "p/"},
      {"/..", std::nullopt},
      {"/../index.html", std::nullopt},
      {"/./../x", "p/../x"},
      {"index.html", std::nullopt},
      {"*", std::nullopt},
      {"", std::nullopt},
      {"http://host/index.html", std::nullopt},
  };
  // Each key is the prefix "p/" joined to the path after its leading slash, e.g. "/index.html"
  // gives "p/index.html".
  for (const auto& r : rows) EXPECT_EQ(asset_key_for_path("p/", r.path), r.key) << r.path;
}

// The embedded table holds exactly the front end's built files, and each
// inflates to the same bytes.
TEST(FrontendAssets, EveryBuiltFileInflatesToItsContent) {
  const char* urls[] = {"/index.html",
                        "/static/js/main.js",
                        "/static/css/main.css",
                        "/static/media/Roboto-Light.ttf",
                        "/static/media/Roboto-Regular.ttf",
                        "/static/media/Roboto-Medium.ttf",
                        "/static/media/MaterialIcons-Regular.ttf"};
  const AssetTable& table = frontend_asset_table();
  // Comparing counts makes any extra file in the table fail, not only a missing one.
  EXPECT_EQ(table.entries().size(), std::size(urls));
  for (const char* url : urls) {
    auto key = asset_key_for_path(kFrontendAssetPrefix, url);
    ASSERT_TRUE(key);
    const AssetEntry* e = table.find(*key);
    ASSERT_NE(e, nullptr) << url;
    EXPECT_EQ(e->compression, AssetCompression::Gzip);
    auto content = table.content(*key);
    ASSERT_TRUE(content) << url;
    // `url` keeps its leading slash, so it appends directly to the dist directory path.
    EXPECT_TRUE(*content == read_file(std::string(UI_SERVER_FRONTEND_DIST_DIR) + url)) << url;
  }
  // A key absent from the table yields an empty optional.
  EXPECT_FALSE(table.content(std::string(kFrontendAssetPrefix) + "missing.html"));
}

TEST(AssetTable, StoredEntriesAndBrokenGzip) {
  static const std::string hello = "hello, world";
  // The buffers are static, like the entries array built from them, so they live for the whole
  // program.
  static const auto packed = gzip(hello);
  static const unsigned char plain[] = {'a', 'b', 'c'};
  // Dropping 5 bytes cuts into the 8-byte gzip trailer of CRC and length.
  static std::vector<unsigned char> truncated(packed.begin(), packed.end() - 5);
  static std::vector<unsigned char> trailing = [] {
    auto v = packed;
    v.push_back('x');
    return v;
  }();
  // Each entry is key, compression, stored bytes and recorded inflated size; "hello, world"
  // inflates to 12 bytes, so "c/short" records 11 and "d/long" 13.
  static const AssetEntry entries[] = {
      {"a/plain", AssetCompression::None, plain, 3},
      {"b/hello", AssetCompression::Gzip, packed, hello.size()},
      {"c/short", AssetCompression::Gzip, packed, hello.size() - 1},  // inflates longer than recorded
      {"d/long", AssetCompression::Gzip, packed, hello.size() + 1},   // inflates shorter
      {"e/truncated", AssetCompression::Gzip, truncated, hello.size()},
      {"f/trailing", AssetCompression::Gzip, trailing, hello.size()},
      {"g/not-gzip", AssetCompression::Gzip, plain, 3},
  };
  AssetTable table(entries);
  EXPECT_EQ(table.content("a/plain"), "abc");
  EXPECT_EQ(table.content("b/hello"), hello);
  // "a" and "z" are absent keys; "a" being a prefix of "a/plain" checks that lookup matches whole
  // keys only.
  for (const char* bad : {"c/short", "d/long", "e/truncated", "f/trailing", "g/not-gzip", "a", "z"})
    EXPECT_EQ(table.content(bad), std::nullopt) << bad;
}

}  // namespace
