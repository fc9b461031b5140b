// Tracking-data files in a temporary directory: header, rows, snapshot and
// the saving state machine.
#include "app/frames/tracking_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/entry/app_info.h"
#include "app/entry/entry.h"
#include "camera/testing/test_frames.h"
#include "camera_command_test_time.h"
#include "common/error_chain.h"
#include "common/testing/checks_without_root.h"
#include "common/testing/files.h"
#include "common/testing/resource_limit.h"
#include "common/testing/temp_dir.h"
#include "tracker/config_yaml.h"

namespace {

namespace fs = std::filesystem;
using app::SavingState;
using app::TrackingData;
using q2::testing::read_file;
using tracker::DisplayPoint;

constexpr auto fixed_time = app::test_time::at_19_45_12_on_13_december_2026;

camera::CameraFrame frame(uint64_t n) { return camera::testing::make_frame(32, 24, camera::PixelFormat::MONO8, 0, n); }

tracker::TrackingConfig config() { return tracker::TrackingConfig::default_config(); }

class TrackingFiles : public ::testing::Test {
 protected:
  // Runs f with standard output captured; returns what it printed.
  template <class F>
  std::string printed(F&& f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
  }

  void step(TrackingData& td, uint64_t n, std::vector<DisplayPoint> pts) {
    auto r = td.frame_step(frame(n), pts, config);
    ASSERT_TRUE(r.ok()) << r.error().display();
  }

  q2::testing::TempDir tmp_{"q2-tracking"};
  const fs::path& root_ = tmp_.path();
  const fs::path dir_ = root_ / "a" / "b";  // made with its parents at the first opening
};

TEST(TrackingTable, HeaderLinesFromYaml) {
  const std::string rev(40, 'a');
  EXPECT_EQ(app::tracking_table_header(rev, "---\nalpha: 1\r\nbeta: 2\n"), "# CSV file saved by tarsio (" + rev +
                                                                               ").\n"
                                                                               "# -- start of yaml config --\n"
                                                                               "# ---\n"
                                                                               "# alpha: 1\n"
                                                                               "# beta: 2\n"
                                                                               "# -- end of yaml config --\n"
                                                                               "timestamp,frame,x_px,y_px\n");
  // Ten YAML lines: fourteen header lines.
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "k" + std::to_string(i) + ": v\n";
  std::string h = app::tracking_table_header(rev, ten);
  EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 14);
}

TEST(TrackingTable, RowForm) {
  camera::CameraFrame f;
  f.host_frame_number = 77;
  f.host_timestamp = camera::Timestamp(std::chrono::milliseconds(42'500));
  std::vector<DisplayPoint> pts{{12.34f, 3.0f, std::nullopt, 9}, {0.25f, 1023.96f, 0.5f, 1}};
  fmt::memory_buffer out;
  app::append_tracking_rows(out, f, pts);
  EXPECT_EQ(fmt::to_string(out), "42.500,77,12.3,3.0\n42.500,77,0.2,1024.0\n");
}

TEST_F(TrackingFiles, SnapshotAtFirstFrameRowsFromTheNext) {
  TrackingData td(dir_, fixed_time);
  td.start();
  EXPECT_EQ(td.state(), SavingState::Pending);
  const std::string out = printed([&] { step(td, 5, {{1, 2, {}, 0}, {3, 4, {}, 0}, {5, 6, {}, 0}}); });
  const fs::path csv = dir_ / "kinetra20261213_194512.csv";
  const fs::path jpg = dir_ / "kinetra20261213_194512.jpg";
  EXPECT_EQ(out, "saving data to " + csv.string() + ".\n");
  ASSERT_EQ(td.state(), SavingState::Saving);

  const std::string header =
      app::tracking_table_header(app::build_revision(), tracker::serialize_tracking_config(config()));
  EXPECT_EQ(read_file(csv), header);  // the first frame writes no rows
  step(td, 6, {{10.0f, 20.04f, {}, 0}, {11.06f, 21.0f, {}, 0}});
  step(td, 7, {});
  // Rows reach the file at once: nothing waits in a buffer.
  const std::string t = fmt::format("{:.3f}", camera::timestamp_to_f64(camera::testing::test_timestamp(6)));
  EXPECT_EQ(read_file(csv), header + t + ",6,10.0,20.0\n" + t + ",6,11.1,21.0\n");

  // The snapshot is a JPEG of the first frame that a decoder reads.
  const std::string pgm = (root_ / "snap.pgm").string();
  ASSERT_EQ(std::system(("djpeg -pnm -outfile " + pgm + " " + jpg.string()).c_str()), 0);
  EXPECT_EQ(read_file(pgm).substr(0, 9), "P5\n32 24\n");

  EXPECT_EQ(printed([&] { td.stop(); }), "stopping data saving.\n");
  EXPECT_EQ(td.state(), SavingState::NotSaving);
  step(td, 8, {{1, 1, {}, 0}});
  EXPECT_EQ(read_file(csv), header + t + ",6,10.0,20.0\n" + t + ",6,11.1,21.0\n");
}

TEST_F(TrackingFiles, StopPrintsOnlyWhenSavingWasAsked) {
  TrackingData td(dir_, fixed_time);
  EXPECT_EQ(printed([&] { td.stop(); }), "");
  td.start();
  EXPECT_EQ(printed([&] { td.stop(); }), "stopping data saving.\n");
  EXPECT_FALSE(fs::exists(dir_));  // no tracked frame: no file, no directory
}

TEST_F(TrackingFiles, NoFileIsReplaced) {
  TrackingData td(dir_, fixed_time);
  fs::create_directories(dir_);
  std::ofstream(dir_ / "kinetra20261213_194512.jpg") << "old";
  std::ofstream(dir_ / "kinetra20261213_194512_1.csv") << "old";
  // Two openings within the same second, and names taken by others.
  for (int i = 0; i < 2; ++i) {
    td.start();
    printed([&] { step(td, 1, {}); });
    ASSERT_EQ(td.state(), SavingState::Saving);
  }
  EXPECT_EQ(read_file(dir_ / "kinetra20261213_194512.jpg"), "old");
  EXPECT_EQ(read_file(dir_ / "kinetra20261213_194512_1.csv"), "old");
  EXPECT_FALSE(fs::exists(dir_ / "kinetra20261213_194512_1.jpg"));  // the pair shares one base name
  for (const char* base : {"kinetra20261213_194512_2", "kinetra20261213_194512_3"}) {
    EXPECT_TRUE(fs::exists(dir_ / (std::string(base) + ".jpg"))) << base;
    EXPECT_TRUE(fs::exists(dir_ / (std::string(base) + ".csv"))) << base;
  }
  EXPECT_EQ(td.table_path(), (dir_ / "kinetra20261213_194512_3.csv").string());
}

// Rows that do not fit (a full disk; here the file-size limit, which lets
// part of the write through) are cut off again: the table ends with its
// last whole row. Run in a child process: the limit is process-wide.
TEST_F(TrackingFiles, FailedRowWriteLeavesWholeRowsOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [this] {
    app::ignore_write_signals();
    TrackingData td(dir_, fixed_time);
    td.start();
    printed([&] { step(td, 1, {}); });
    step(td, 2, {{1, 2, {}, 0}});
    const fs::path csv = td.table_path();
    const std::string whole = read_file(csv);
    const q2::testing::ResourceLimit limit(RLIMIT_FSIZE, whole.size() + 10);  // part of the next row fits
    auto r = td.frame_step(frame(3), std::vector<DisplayPoint>{{3, 4, {}, 0}, {5, 6, {}, 0}}, config);
    const std::string after = read_file(csv);
    std::fprintf(stderr, "failed %d, %s, state %d, %zu bytes more\n", !r.ok(),
                 r.ok() ? "" : r.error().display().c_str(), int(td.state()), after.size() - whole.size());
    const bool ok = !r.ok() && after == whole && td.state() == SavingState::NotSaving;
    fs::remove_all(root_);  // the child's own folder: no destructor runs here
    std::_Exit(ok ? 0 : 3);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "failed 1, cannot write .*\\.csv, state 0, 0 bytes more");
}

// A folder without write permission stops every user but root, so the
// table runs in a child process that is not root.
TEST_F(TrackingFiles, FailedOpeningEndsSavingAndNamesTheCause) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    camera::CameraFrame (*frame)();
    std::string text;  // in the error
  };
  const Case cases[] = {
      {"directory blocked by a file",
       [](const fs::path& d) {
         fs::create_directories(d.parent_path());
         std::ofstream(d) << "x";
       },
       [] { return frame(1); }, "cannot create directory"},
      {"snapshot cannot be made", [](const fs::path&) {},
       [] { return camera::testing::make_frame(4, 4, camera::PixelFormat::RGB8, 0, 1); }, "cannot make the snapshot"},
      {"directory not writable",
       [](const fs::path& d) {
         fs::create_directories(d);
         ::chmod(d.c_str(), 0500);
       },
       [] { return frame(1); },
       "cannot create " + (dir_ / "kinetra20261213_194512.jpg").string() + ": Permission denied (os error 13)"},
  };
  auto failures = [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      fs::remove_all(root_ / "a");
      c.prepare(dir_);
      TrackingData td(dir_, fixed_time);
      td.start();
      const std::vector<DisplayPoint> none;
      auto r = td.frame_step(c.frame(), none, config);
      ASSERT_FALSE(r.ok());
      const std::string chain = q2::error_chain_text(r.error());
      EXPECT_NE(chain.find(c.text), std::string::npos) << chain;
      EXPECT_EQ(td.state(), SavingState::NotSaving);
      ::chmod(dir_.c_str(), 0700);
    }
  };
  if (!q2::testing::checks_without_root(failures, {root_})) GTEST_SKIP() << "root, and root could not be given up";
}

}  // namespace
