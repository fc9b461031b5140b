/*
 * Checks FMFWriter against the byte layout alone. Each test writes into its own temporary
 * directory and reads the result back with the independent reader or as raw bytes. The tests cover
 * the 41-byte MONO8 and 45-byte Bayer headers, records of a timestamp plus width x height pixels,
 * and the count written at close. They also cover timestamp sources, refused frames, creation by
 * path or descriptor, moves, a write cut short by a size limit, and error texts.
 */
#include "fmf/fmf_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "camera/testing/test_frames.h"
#include "common/new_file.h"
#include "common/testing/files.h"
#include "common/testing/resource_limit.h"
#include "common/testing/temp_dir.h"
#include "fmf/testing/fmf_reader.h"

namespace {

namespace fs = std::filesystem;
using camera::PixelFormat;
using camera::testing::make_frame;
using fmf::FMFErrorKind;
using fmf::FMFWriter;
using fmf::TimestampSource;
using fmf::testing::read_fmf;
using q2::testing::read_bytes;

// The closed movie holds exactly `n` whole records and its header says so.
fmf::testing::FmfMovie expect_whole_movie(const std::string& path, uint64_t n) {
  // Reads the movie after close. Nonzero trailing bytes would mean a partial record, and a count
  // that differs from the records read would mean close never wrote it.
  auto m = read_fmf(path);
  EXPECT_EQ(m.n_frames, n);
  EXPECT_EQ(m.images.size(), n);
  EXPECT_EQ(m.trailing, 0u);
  return m;
}

class FmfWriterTest : public ::testing::Test {
 protected:
  // Most tests reuse the default name, so a test that writes it again must first remove the file,
  // because creation refuses an existing one.
  std::string path(const char* name = "movie.fmf") const { return (dir_ / name).string(); }

  FMFWriter create(uint32_t w, uint32_t h, PixelFormat f = PixelFormat::MONO8,
                   TimestampSource s = TimestampSource::HostTimestamps) {
    auto r = FMFWriter::create(path(), w, h, f, s);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().debug());
    return std::move(r).value();
  }

  q2::testing::TempDir tmp_{"fmf-test"};
  // Bound to the directory owned by tmp_, which must stay declared first so it exists before this
  // reference is taken.
  const fs::path& dir_ = tmp_.path();
};

TEST_F(FmfWriterTest, Mono8HeaderByteForByte) {
  create(640, 480).close();
  // The fields are version 3, name length 5, the name, 8 bits per pixel, height 480 (0x1E0) then
  // width 640 (0x280), and 640 x 480 + 8 = 307208 (0x4B008) bytes per record. The count is 0. In
  // all, 4+4+5+4+4+4+8+8 = 41 bytes.
  const std::vector<uint8_t> golden = {
      0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 'M', 'O', 'N', 'O', '8', 0x08, 0x00, 0x00, 0x00, 0xE0, 0x01, 0x00,
      0x00, 0x80, 0x02, 0x00, 0x00, 0x08, 0xB0, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,  // 307208 bytes
                                                                                     // per record
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                // frame count
  };
  ASSERT_EQ(golden.size(), 41u);
  EXPECT_EQ(read_bytes(path()), golden);
}

TEST_F(FmfWriterTest, BayerHeaders) {
  struct Case {
    PixelFormat f;
    const char* name;
  } cases[] = {{PixelFormat::BayerRGGB8, "RAW8:RGGB"},
               {PixelFormat::BayerBGGR8, "RAW8:BGGR"},
               {PixelFormat::BayerGBRG8, "RAW8:GBRG"},
               {PixelFormat::BayerGRBG8, "RAW8:GRBG"}};
  for (const auto& c : cases) {
    {
      // Closed when w leaves the block, so the file is the 45-byte header plus one record of 4 x 2
      // + 8 = 16 bytes.
      auto w = create(4, 2, c.f);
      ASSERT_TRUE(w.write(make_frame(4, 2, c.f)).ok());
    }
    auto b = read_bytes(path());
    ASSERT_EQ(b.size(), 45u + 16u) << c.name;
    std::vector<uint8_t> head(b.begin(), b.begin() + 45);
    // The name length is 9, which makes this header 4 bytes longer than MONO8's.
    std::vector<uint8_t> golden = {3, 0, 0, 0, 9, 0, 0, 0};
    golden.insert(golden.end(), c.name, c.name + 9);
    for (uint8_t x : {8, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}) golden.push_back(x);
    for (uint8_t x : {1, 0, 0, 0, 0, 0, 0, 0}) golden.push_back(x);  // count at offset 37
    EXPECT_EQ(head, golden) << c.name;
    // Removed so the next case can create the same name.
    fs::remove(path());
  }
}

TEST_F(FmfWriterTest, TenFramesCountedOnClose) {
  {
    auto w = create(640, 480);
    for (uint64_t n = 0; n < 10; ++n) ASSERT_TRUE(w.write(make_frame(640, 480, PixelFormat::MONO8, 0, n)).ok());
    EXPECT_EQ(w.n_frames(), 10u);
    // Until closed the header still says 0.
    EXPECT_EQ(read_fmf(path()).n_frames, 0u);
  }
  // 41 header bytes plus ten records of 307208 bytes: 41 + 3072080 = 3072121.
  EXPECT_EQ(fs::file_size(path()), 3072121u);
  expect_whole_movie(path(), 10);
}

TEST_F(FmfWriterTest, ReadBackFramesAndTimestamps) {
  std::vector<camera::CameraFrame> frames;
  {
    auto w = create(5, 3);
    for (uint64_t n = 0; n < 4; ++n) {
      // Each stored image must be exactly 5 x 3 bytes (the 23-byte record minus the 8-byte
      // timestamp), so the pixel checks below show that row padding never reaches the file.
      frames.push_back(make_frame(5, 3, PixelFormat::MONO8, n % 2 ? 8 : 0, n));  // padded and not
      ASSERT_TRUE(w.write(frames.back()).ok());
    }
  }
  auto m = read_fmf(path());
  EXPECT_EQ(m.version, 3u);
  EXPECT_EQ(m.format, "MONO8");
  EXPECT_EQ(m.bits_per_pixel, 8u);
  EXPECT_EQ(m.width, 5u);
  EXPECT_EQ(m.height, 3u);
  EXPECT_EQ(m.record_bytes, 5u * 3 + 8);
  ASSERT_EQ(m.n_frames, 4u);
  ASSERT_EQ(m.images.size(), 4u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(m.timestamps[i], camera::timestamp_to_f64(frames[i].host_timestamp));
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 5; ++x)
        EXPECT_EQ(m.images[i][y * 5 + x], camera::testing::pattern_value(x, y, i)) << i << " " << x << "," << y;
  }
}

TEST_F(FmfWriterTest, TimestampSources) {
  auto frame = make_frame(2, 2);
  // 1500 ms is stored as 1.5 seconds. Both 1.5 and the 0.25 and 42.125 below are exact in binary,
  // so comparing the read doubles exactly holds.
  frame.host_timestamp = camera::Timestamp(std::chrono::milliseconds(1500));
  {
    auto w = create(2, 2);
    ASSERT_TRUE(w.write(frame).ok());
  }
  EXPECT_EQ(read_fmf(path()).timestamps.at(0), 1.5);
  fs::remove(path());

  {
    auto w = create(2, 2, PixelFormat::MONO8, TimestampSource::DeviceTimestamps);
    // A device-timestamp writer refuses a frame without one, then accepts the same frame once 250
    // ms is set; only the accepted write makes a record.
    auto e = w.write(frame);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().debug(),
              "Error(Msg(\"DeviceTimestamps specified, but not present\"), State { next_error: None, "
              "backtrace: None })");
    frame.device_timestamp = camera::Timestamp(std::chrono::milliseconds(250));
    ASSERT_TRUE(w.write(frame).ok());
  }
  auto m = read_fmf(path());
  ASSERT_EQ(m.timestamps.size(), 1u);
  EXPECT_EQ(m.timestamps[0], 0.25);
  fs::remove(path());

  {
    auto w = create(2, 2, PixelFormat::MONO8, TimestampSource::CustomTimestamps);
    // A plain write is refused, so the timestamp must come through write_with_timestamp.
    EXPECT_EQ(w.write(frame).error().display(), "CustomTimestamps specified, but not provided");
    ASSERT_TRUE(w.write_with_timestamp(frame, 42.125).ok());
  }
  m = read_fmf(path());
  ASSERT_EQ(m.n_frames, 1u);
  EXPECT_EQ(m.timestamps[0], 42.125);
}

TEST_F(FmfWriterTest, RefusedFramesLeaveTheFileUnchanged) {
  auto w = create(8, 4);
  ASSERT_TRUE(w.write(make_frame(8, 4)).ok());
  // Taken after one good record (41 + 40 bytes). Every refused case must leave these bytes and the
  // count of 1.
  auto before = read_bytes(path());

  auto short_data = make_frame(8, 4);
  // 31 bytes is one short of height 4 x stride 8 = 32.
  short_data.image_data.resize(31);
  auto narrow_stride = make_frame(8, 4);
  narrow_stride.stride = 7;
  struct Case {
    const char* what;
    camera::CameraFrame frame;
    FMFErrorKind::Tag kind;
  } cases[] = {
      {"wider", make_frame(9, 4), FMFErrorKind::Tag::UnexpectedSize},
      {"higher", make_frame(8, 5), FMFErrorKind::Tag::UnexpectedSize},
      {"stride below width", std::move(narrow_stride), FMFErrorKind::Tag::UnexpectedSize},
      {"data shorter than height x stride", std::move(short_data), FMFErrorKind::Tag::UnexpectedSize},
      {"other format", make_frame(8, 4, PixelFormat::BayerRGGB8), FMFErrorKind::Tag::UnexpectedEncoding},
      {"16-bit format", make_frame(8, 4, PixelFormat::MONO16(camera::Endianness::Little)),
       FMFErrorKind::Tag::UnexpectedEncoding},
  };
  for (const auto& c : cases) {
    auto r = w.write(c.frame);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().kind().tag(), c.kind) << c.what;
    EXPECT_EQ(read_bytes(path()), before) << c.what;
    EXPECT_EQ(w.n_frames(), 1u);
  }
  EXPECT_EQ(w.write(make_frame(9, 4)).error().debug(),
            "Error(UnexpectedSize, State { next_error: None, backtrace: None })");
  // The writer stays usable.
  ASSERT_TRUE(w.write(make_frame(8, 4, PixelFormat::MONO8, 0, 1)).ok());
  w.close();
  expect_whole_movie(path(), 2);
}

TEST_F(FmfWriterTest, HeaderOnlyWhenNoFrames) {
  { auto w = create(16, 16, PixelFormat::BayerGBRG8); }
  auto m = read_fmf(path());
  // A writer dropped without frames leaves only the 45-byte Bayer header, whose count reads 0.
  EXPECT_EQ(fs::file_size(path()), 45u);
  EXPECT_EQ(m.n_frames, 0u);
}

TEST_F(FmfWriterTest, ExistingFileIsNeverOverwritten) {
  { std::ofstream(path()) << "precious"; }
  // Creation by path refuses an existing file with OS error 17 and leaves its eight bytes as they
  // were.
  auto r = FMFWriter::create(path(), 4, 4, PixelFormat::MONO8, TimestampSource::HostTimestamps);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind().tag(), FMFErrorKind::Tag::Io);
  EXPECT_EQ(r.error().display(), "File exists (os error 17)");
  EXPECT_EQ(read_bytes(path()), (std::vector<uint8_t>{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));

  // A missing parent directory is not made, so the open fails with OS error 2.
  auto missing_dir =
      FMFWriter::create(dir_ / "no" / "such.fmf", 4, 4, PixelFormat::MONO8, TimestampSource::HostTimestamps);
  ASSERT_FALSE(missing_dir.ok());
  EXPECT_EQ(missing_dir.error().debug(),
            "Error(Io(Os { code: 2, kind: NotFound, message: \"No such file or directory\" }), State { "
            "next_error: None, backtrace: None })");
}

// A file made by the caller (under a free name) gets the same movie as one
// the writer creates itself.
TEST_F(FmfWriterTest, WritesIntoAFileTheCallerCreated) {
  { std::ofstream(path()) << "precious"; }
  // The taken name stays as it is and movie_1.fmf is picked beside it. The writer built on that
  // descriptor must produce the same movie as one created by path.
  auto file = q2::create_new_file(path());
  ASSERT_TRUE(file.ok());
  ASSERT_EQ(file->path, path("movie_1.fmf"));
  auto w = FMFWriter::create(std::move(file->fd), 8, 2, PixelFormat::BayerRGGB8, TimestampSource::HostTimestamps);
  ASSERT_TRUE(w.ok()) << w.error().debug();
  for (uint64_t n = 0; n < 3; ++n) ASSERT_TRUE(w->write(make_frame(8, 2, PixelFormat::BayerRGGB8, 0, n)).ok());
  w->close();
  auto m = expect_whole_movie(path("movie_1.fmf"), 3);
  EXPECT_EQ(m.format, "RAW8:RGGB");
  EXPECT_EQ(read_bytes(path()), (std::vector<uint8_t>{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));

  // An unsupported format writes nothing into the given file.
  auto other = q2::create_new_file(path());
  ASSERT_TRUE(other.ok());
  // RGB8 is refused before anything is written, so the new file stays empty.
  auto refused = FMFWriter::create(std::move(other->fd), 4, 4, PixelFormat::RGB8, TimestampSource::HostTimestamps);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "not yet implemented: pixel format " + PixelFormat(PixelFormat::RGB8).debug());
  EXPECT_EQ(fs::file_size(other->path), 0u);
}

TEST_F(FmfWriterTest, UnsupportedFormatIsAnErrorAndCreatesNoFile) {
  for (PixelFormat f : {PixelFormat::RGB8, PixelFormat::MONO16(camera::Endianness::Big), PixelFormat::YUV422}) {
    // The format is checked before any file is made, which keeps the path free for the next format
    // in the loop.
    auto r = FMFWriter::create(path(), 4, 4, f, TimestampSource::HostTimestamps);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "not yet implemented: pixel format " + f.debug());
    EXPECT_FALSE(fs::exists(path()));
  }
}

TEST_F(FmfWriterTest, MoveKeepsOneOwnerAndClosesOnce) {
  auto a = create(2, 2);
  ASSERT_TRUE(a.write(make_frame(2, 2)).ok());
  // Only b owns the file after the move. Closing a, and closing b twice, must still leave a header
  // counting the two records.
  FMFWriter b = std::move(a);
  ASSERT_TRUE(b.write(make_frame(2, 2)).ok());
  EXPECT_FALSE(a.write(make_frame(2, 2)).ok());  // moved-from: no file
  a.close();
  b.close();
  b.close();
  EXPECT_EQ(read_fmf(path()).n_frames, 2u);
  static_assert(!std::is_copy_constructible_v<FMFWriter>);
}

// A write that fails mid-record (file size limit) is cut off again, so the
// next record starts where it must and the movie reads back whole.
TEST_F(FmfWriterTest, FailedWriteDoesNotMisalignLaterRecords) {
  auto w = create(100, 100);
  ASSERT_TRUE(w.write(make_frame(100, 100, PixelFormat::MONO8, 0, 0)).ok());
  // 41 header bytes plus one 100 x 100 record of 10008 bytes; the limit 5000 bytes past that stops
  // the second record partway.
  const rlim_t header_and_one = 41 + 10008;
  q2::testing::FileSizeLimit limit(header_and_one + 5000);  // half of the second record fits
  auto r = w.write(make_frame(100, 100, PixelFormat::MONO8, 0, 1));
  // Lifted right after the one write, so only that write runs under the limit.
  limit.restore();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind().tag(), FMFErrorKind::Tag::Io);
  // The partial bytes are cut off again, returning the file to 10049 bytes.
  EXPECT_EQ(fs::file_size(path()), header_and_one);
  EXPECT_EQ(w.n_frames(), 1u);

  ASSERT_TRUE(w.write(make_frame(100, 100, PixelFormat::MONO8, 0, 2)).ok());
  w.close();
  auto m = expect_whole_movie(path(), 2);
  ASSERT_EQ(m.images.size(), 2u);
  // Record 1 holds pattern frame 2, so nothing of the failed frame is left.
  EXPECT_EQ(m.images[1][0], camera::testing::pattern_value(0, 0, 2));
}

TEST(FmfErrorTexts, Kinds) {
  struct Case {
    FMFErrorKind kind;
    const char* display;
    const char* debug;
  } cases[] = {
      {FMFErrorKind::Msg{"m"}, "m", "Msg(\"m\")"},
      {FMFErrorKind::Io{q2::IoError::from_errno(ENOSPC)}, "No space left on device (os error 28)",
       "Io(Os { code: 28, kind: Other, message: \"No space left on device\" })"},
      {FMFErrorKind::Cell{}, "already borrowed", "Cell(BorrowMutError)"},
      {FMFErrorKind::UnexpectedSize{}, "UnexpectedSize", "UnexpectedSize"},
      {FMFErrorKind::UnexpectedEncoding{}, "UnexpectedEncoding", "UnexpectedEncoding"},
      {FMFErrorKind::UnimplementedVersion{}, "UnimplementedVersion", "UnimplementedVersion"},
      {FMFErrorKind::PrematureFileEnd{}, "PrematureFileEnd", "PrematureFileEnd"},
      {FMFErrorKind::UnknownFormat{}, "UnknownFormat", "UnknownFormat"},
  };
  // Each kind's description equals its display text; debug shows the variant and its payload.
  for (const auto& c : cases) {
    EXPECT_EQ(c.kind.display(), c.display);
    EXPECT_EQ(c.kind.description(), c.display);
    EXPECT_EQ(c.kind.debug(), c.debug);
  }
}

}  // namespace
