// The tests' FMF reader on movies cut short, as a reader sees a movie that is
// still being written: it reads what is whole and never past the end.
#include "fmf/testing/fmf_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "camera/testing/test_frames.h"
#include "common/testing/files.h"
#include "common/testing/temp_dir.h"
#include "fmf/fmf_writer.h"

namespace {

namespace fs = std::filesystem;
using camera::PixelFormat;
using camera::testing::make_frame;

TEST(FmfReader, MoviesCutShortReadAsFarAsTheyAreWhole) {
  q2::testing::TempDir dir("fmf-reader");
  const fs::path whole = dir / "whole.fmf";
  {
    auto w = fmf::FMFWriter::create(whole, 4, 2, PixelFormat::MONO8, fmf::TimestampSource::HostTimestamps);
    ASSERT_TRUE(w.ok());
    for (uint64_t n = 0; n < 2; ++n) ASSERT_TRUE(w->write(make_frame(4, 2, PixelFormat::MONO8, 0, n)).ok());
  }
  const std::string bytes = q2::testing::read_file(whole);
  const size_t header = 41, record = 8 + 4 * 2;
  ASSERT_EQ(bytes.size(), header + 2 * record);
  struct Case {
    size_t length;
    uint64_t n_frames;  // as the header says, 0 where it is cut
    size_t records;
    size_t trailing;
  } cases[] = {
      {0, 0, 0, 0},
      {7, 0, 0, 7},
      {header - 1, 0, 0, header - 1},
      {header, 2, 0, 0},
      {header + record - 1, 2, 0, record - 1},
      {header + record, 2, 1, 0},
      {header + 2 * record, 2, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const fs::path cut = dir / "cut.fmf";
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << bytes.substr(0, c.length);
    const auto m = fmf::testing::read_fmf(cut);
    EXPECT_EQ(m.n_frames, c.n_frames);
    EXPECT_EQ(m.images.size(), c.records);
    EXPECT_EQ(m.timestamps.size(), c.records);
    EXPECT_EQ(m.trailing, c.trailing);
  }
  const auto missing = fmf::testing::read_fmf(dir / "missing.fmf");
  EXPECT_EQ(missing.n_frames, 0u);
  EXPECT_TRUE(missing.images.empty());
}

}  // namespace
