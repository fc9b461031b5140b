/*
 * Tests the camera-calibration path. A CameraInfo request body built byte by byte is decoded,
 * rendered as YAML and compared with a golden file, then stored on disk under a checked ROS name.
 * Request writes the wire body that decode_camera_info_request reads, and decoded() fills in
 * camera_name, which the body does not carry. The StoreCameraInfo fixture gives each test a fresh
 * temporary folder. Its tests check that a store replaces the file whole, leaves no temporary file
 * behind and fails with an error labelled by its step.
 */
#include "ros-link/camera_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "common/testing/files.h"
#include "common/testing/resource_limit.h"
#include "common/testing/temp_dir.h"
#include "tcpros.h"

namespace ros_link {
namespace {

namespace fs = std::filesystem;

// A sensor_msgs/CameraInfo request, as ROS tools serialize it.
struct Request {
  // The defaults give the body that the golden file matches; each test changes only the fields it
  // checks.
  std::string frame_id = "cam";
  uint32_t height = 480, width = 640;
  std::string distortion_model = "plumb_bob";
  std::vector<double> d = {-0.25, 0.1, 0, 0, 0};
  std::vector<double> k = {500, 0, 320, 0, 500, 240, 0, 0, 1};
  std::vector<double> r = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // K and R are 3 x 3 and P is 3 x 4, the shapes that KeepsEveryValue expects after decoding.
  std::vector<double> p = {500, 0, 320, 0, 0, 500, 240, 0, 0, 0, 1, 0};

  std::vector<uint8_t> body() const {
    std::vector<uint8_t> out;
    // The header is seq 7, then stamp seconds 1 and nanoseconds 2, each a 4-byte field.
    for (uint32_t v : {7u, 1u, 2u}) tcpros::put_u32(out, v);  // header seq and stamp
    tcpros::put_string(out, frame_id);
    tcpros::put_u32(out, height);
    tcpros::put_u32(out, width);
    tcpros::put_string(out, distortion_model);
    // Only D carries a count, because K, R and P are fixed-size arrays in CameraInfo and go out
    // with no prefix.
    tcpros::put_u32(out, static_cast<uint32_t>(d.size()));
    for (const auto* values : {&d, &k, &r, &p})
      for (double v : *values) {
        // Each double is written as its 64-bit pattern, low half first and then the high half.
        uint64_t b = std::bit_cast<uint64_t>(v);
        tcpros::put_u32(out, static_cast<uint32_t>(b));
        tcpros::put_u32(out, static_cast<uint32_t>(b >> 32));
      }
    // binning_x and binning_y are 1, and the four roi numbers are all 0.
    for (uint32_t v : {1u, 1u, 0u, 0u, 0u, 0u}) tcpros::put_u32(out, v);  // binning, roi
    out.push_back(0);                                                     // do_rectify
    return out;
  }
};

using q2::testing::read_file;

// This uses EXPECT_TRUE rather than ASSERT_TRUE because ASSERT cannot be used in a function that
// returns a value; the error text is still printed when decoding fails.
RosCameraInfo decoded(const Request& req, std::string name = "cam_a") {
  auto info = decode_camera_info_request(req.body());
  EXPECT_TRUE(info) << info.error();
  info->camera_name = std::move(name);
  return std::move(info).value();
}

TEST(CameraInfoYaml, ExampleIsTheGoldenFile) {
  // ROS_LINK_TEST_DATA_DIR names the test data folder. An empty read means there is nothing to
  // compare against, so the test stops.
  const auto golden = read_file(fs::path(ROS_LINK_TEST_DATA_DIR) / "cam_a.yaml");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(camera_info_yaml(decoded(Request{})), golden);
}

TEST(CameraInfoYaml, EmptyDistortionAndOddValues) {
  Request req;
  // An empty D still gives a 1 x 0 matrix with an inline empty list, and the next key follows it
  // directly.
  req.d = {};
  auto text = camera_info_yaml(decoded(req));
  EXPECT_NE(text.find("distortion_coefficients:\n  rows: 1\n  cols: 0\n  data: []\nrectification_matrix:"),
            std::string::npos)
      << text;

  // NaN and infinity use the spellings shown, 1e-7 is written in plain decimal rather than
  // exponent form, and -0.0 is written as 0.
  req.d = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), 1e-7, -0.0};
  text = camera_info_yaml(decoded(req));
  EXPECT_NE(text.find("  data:\n    - NaN\n    - -inf\n    - 0.0000001\n    - 0\nrectification_matrix:"),
            std::string::npos)
      << text;
}

TEST(CameraInfoYaml, StringsAreQuotedWhenAReaderCouldMisreadThem) {
  // Each pair is a distortion model and the exact text expected after "distortion_model: ".
  // Identifiers and valid UTF-8 letters stay bare. Empty text, numbers, "yes", a leading space and
  // a dash are quoted. Quotes, backslashes and tabs are escaped inside the quotes.
  const std::pair<std::string, std::string> cases[] = {
      {"plumb_bob", "plumb_bob"},
      {"", "\"\""},
      {"1.5", "\"1.5\""},
      {"rational_polynomial", "rational_polynomial"},
      {"equi-distant", "\"equi-distant\""},
      {"yes", "\"yes\""},
      {" x", "\" x\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"a\tb", "\"a\\tb\""},
      // Characters a YAML reader refuses raw or reads as line breaks are
      // always quoted and escaped.
      {"bell\x07", "\"bell\\u0007\""},
      {"del\x7f", "\"del\\u007f\""},
      {"nel\xc2\x85", "\"nel\\u0085\""},
      {"ls\xe2\x80\xa8", "\"ls\\u2028\""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  // The search includes a newline on both sides, so a value cannot match merely as a prefix of a
  // longer one.
  for (const auto& [model, written] : cases) {
    Request req;
    req.distortion_model = model;
    auto text = camera_info_yaml(decoded(req));
    EXPECT_NE(text.find("\ndistortion_model: " + written + "\n"), std::string::npos) << text;
  }
}

TEST(CameraInfoRequest, RefusesBodiesThatDoNotDecode) {
  // The unchanged body must decode, so each refusal below comes from its single change.
  auto good = Request{}.body();
  ASSERT_TRUE(decode_camera_info_request(good));

  // One byte past do_rectify is refused, and the error gives the count of leftover bytes.
  auto longer = good;
  longer.push_back(0);
  EXPECT_EQ(decode_camera_info_request(longer).error(), "1 bytes left after the last field");

  // Cut anywhere: refused.
  for (size_t n = 0; n < good.size(); n += 7) EXPECT_FALSE(decode_camera_info_request(std::span(good).first(n))) << n;

  // A D count far beyond the body is refused before anything is reserved.
  auto huge = good;
  // This is the offset of D's count: 12 header bytes, 4 + 3 for frame_id "cam", 8 for height and
  // width, and 4 + 9 for "plumb_bob". The ASSERT confirms it by finding the count 5 there.
  const size_t d_count_at = 12 + 4 + 3 + 8 + 4 + 9;
  ASSERT_EQ(tcpros::get_u32(huge.data() + d_count_at), 5u);
  // Four 0xFF bytes make the count the largest 32-bit value, which the body cannot hold.
  for (int i = 0; i < 4; ++i) huge[d_count_at + i] = 0xFF;
  EXPECT_EQ(decode_camera_info_request(huge).error(), "the body ends before D");

  Request not_utf8;
  // 0xFF never occurs in UTF-8, and the error gives its index, 1, just after "a".
  not_utf8.distortion_model = "a\xff";
  EXPECT_EQ(decode_camera_info_request(not_utf8.body()).error(), "distortion_model is not UTF-8 at byte 1");
  not_utf8 = Request{};
  // Invalid UTF-8 in frame_id is refused as well, so the check covers both strings.
  not_utf8.frame_id = "\xc0\xaf";
  EXPECT_FALSE(decode_camera_info_request(not_utf8.body()));
}

TEST(CameraInfoRequest, KeepsEveryValue) {
  Request req;
  // Non-default sizes and eight coefficients show that D's length is taken from the body.
  req.height = 1024;
  req.width = 1280;
  req.d = {1, 2, 3, 4, 5, 6, 7, 8};
  auto info = decoded(req, "x");
  EXPECT_EQ((std::tuple{info.image_width, info.image_height}), (std::tuple{1280u, 1024u}));
  // D comes back as a 1 x n row, matching the YAML's "rows: 1".
  EXPECT_EQ(info.distortion_coefficients, RosMatrix::make(1, 8, req.d));
  EXPECT_EQ(info.camera_matrix, RosMatrix::make(3, 3, req.k));
  EXPECT_EQ(info.rectification_matrix, RosMatrix::make(3, 3, req.r));
  EXPECT_EQ(info.projection_matrix, RosMatrix::make(3, 4, req.p));
}

TEST(CameraInfoDir, FromHomeOrPasswordDatabase) {
  // HOME is joined exactly as given, so a trailing slash gives a doubled slash.
  EXPECT_EQ(camera_info_dir("/home/u/", std::nullopt), "/home/u//.ros/camera_info");
  // An empty HOME is still used and does not fall back to the password database.
  EXPECT_EQ(camera_info_dir("", "/home/pw"), "/.ros/camera_info");
  // When HOME is unset (null), the password database entry is used.
  EXPECT_EQ(camera_info_dir(nullptr, "/home/pw"), "/home/pw/.ros/camera_info");
  // With neither source available, the tilde is left as literal text.
  EXPECT_EQ(camera_info_dir(nullptr, std::nullopt), "~/.ros/camera_info");
}

TEST(RosBaseName, OnlyOneGraphNamePart) {
  // Each accepted name starts with a letter. The refused ones cover slashes, dot paths, a tilde, a
  // leading digit or underscore, a dot and a space.
  for (const char* ok : {"cam_a", "Basler_22001234", "c"}) EXPECT_TRUE(is_ros_base_name(ok)) << ok;
  for (const char* bad : {"", "a/b", "/abs", "..", "../x", "~cam", "1cam", "cam.a", "cam a", "_cam"})
    EXPECT_FALSE(is_ros_base_name(bad)) << bad;
}

class StoreCameraInfo : public ::testing::Test {
 protected:
  // Returns the folder's entry names sorted, so a leftover temporary file shows up in the
  // comparison whatever the listing order.
  std::vector<std::string> entries(const fs::path& dir) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  q2::testing::TempDir tmp_{"q2-camera-info"};
  // root_ refers into tmp_, so tmp_ must be declared first, because members are initialized in
  // declaration order.
  const fs::path& root_ = tmp_.path();
};

TEST_F(StoreCameraInfo, CreatesTheFolderAndReplacesTheFile) {
  // None of these folders exist yet, so store_camera_info must create the whole chain.
  const auto dir = (root_ / "home" / ".ros" / "camera_info").string();
  auto path = store_camera_info(dir, "cam_a", "---\nfirst: long text");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, dir + "/cam_a.yaml");
  // The shorter second text fully replaces the first, leaving no tail of the longer one.
  path = store_camera_info(dir, "cam_a", "---\nb: 2");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(read_file(*path), "---\nb: 2");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"cam_a.yaml"});  // no temporary file stays
  // The expected mode is read and write for owner, group and others, with the process umask
  // removed. The lambda reads the umask by setting it to 0 and restoring it at once.
  EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all,
            fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec) &
                ~static_cast<fs::perms>([] {
                  mode_t m = ::umask(0);
                  ::umask(m);
                  return m;
                }()));
}

TEST_F(StoreCameraInfo, RefusesNamesThatAreNotOneGraphName) {
  const auto dir = (root_ / "ci").string();
  // Each of these names fails the name check before anything is created, so the folder never
  // appears.
  for (const char* name : {"../escape", "a/b", "/etc/x", ""}) {
    auto r = store_camera_info(dir, name, "---");
    ASSERT_FALSE(r) << name;
    EXPECT_TRUE(r.error().starts_with("file name: the ROS name ")) << r.error();
  }
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(entries(root_), std::vector<std::string>{});
}

TEST_F(StoreCameraInfo, AFolderThatCannotBeMadeFailsTheCreateDirStep) {
  // A plain file where a parent folder should be makes folder creation fail, and the failure is
  // reported under the "create dir" step.
  std::ofstream(root_ / "home") << "a file, not a folder";
  auto r = store_camera_info((root_ / "home" / ".ros" / "camera_info").string(), "cam_a", "---");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "create dir: Not a directory (os error 20)");
}

TEST_F(StoreCameraInfo, AFailedWriteLeavesTheEarlierFileWhole) {
  const auto dir = root_.string();
  const std::string earlier = "---\nearlier: 1";
  ASSERT_TRUE(store_camera_info(dir, "cam_a", earlier));

  // The file-size limit makes the write fail part-way, as a full disk would.
  q2::testing::FileSizeLimit limit(8);
  // With the 8-byte limit the longer text cannot be written in full.
  auto r = store_camera_info(dir, "cam_a", "---\nlater: a text longer than the limit");
  // The limit is restored before the ASSERT below, since a failing ASSERT returns early and would
  // leave the limit in place.
  limit.restore();

  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "write yaml: File too large (os error 27)");
  // The earlier content must survive intact, and no temporary file may remain.
  EXPECT_EQ(read_file(root_ / "cam_a.yaml"), earlier);
  EXPECT_EQ(entries(root_), std::vector<std::string>{"cam_a.yaml"});
}

TEST_F(StoreCameraInfo, ConcurrentStoresNeverShowAPartialFile) {
  const auto dir = root_.string();
  // The two texts have different lengths, so a partial or mixed file would differ from both.
  const std::string a = "---\na: " + std::string(20000, 'a');
  const std::string b = "---\nb: " + std::string(30000, 'b');
  ASSERT_TRUE(store_camera_info(dir, "cam_a", a));
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  // The reader keeps reading until both writers finish, and it counts every read that matches
  // neither text.
  std::thread reader([&] {
    while (!done) {
      auto text = read_file(root_ / "cam_a.yaml");
      if (text != a && text != b) ++bad;
    }
  });
  std::vector<std::thread> writers;
  for (const auto* text : {&a, &b})
    writers.emplace_back([&dir, text] {
      for (int i = 0; i < 100; ++i) ASSERT_TRUE(store_camera_info(dir, "cam_a", *text));
    });
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(entries(root_), std::vector<std::string>{"cam_a.yaml"});
}

}  // namespace
}  // namespace ros_link
