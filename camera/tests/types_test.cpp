/*
 * Checks the camera value types: PixelFormat's size, equality and names, and the text forms of
 * FrameROI, feature enums and errors. It also covers CameraFrame cloning, buffer return to a pool,
 * row completeness and timestamp conversion to seconds.
 */
#include <gtest/gtest.h>

#include "camera/camera_interface.h"
#include "camera/fmt.h"
#include "camera/testing/test_frames.h"
#include "common/buffer_pool.h"

namespace {

using camera::CameraError;
using camera::CameraErrorKind;
using camera::Endianness;
using camera::PixelFormat;

// A PixelFormat fits in two bytes, and byte order changes equality only for 16-bit formats. The
// variant numbers of YUV411 and BayerGRBG16 are held at 21 and 17.
TEST(PixelFormat, IsTwoBytesAndComparesByteOrderOnlyFor16Bit) {
  static_assert(sizeof(PixelFormat) == 2);
  EXPECT_NE(PixelFormat::RGB16(Endianness::Little), PixelFormat::RGB16(Endianness::Big));
  EXPECT_EQ(PixelFormat::MONO16(Endianness::Big), PixelFormat::MONO16(Endianness::Big));
  // The second byte of an 8-bit encoding carries no value.
  EXPECT_EQ(PixelFormat(PixelFormat::Variant::MONO8, Endianness::Big), PixelFormat::MONO8);
  EXPECT_NE(PixelFormat::MONO8, PixelFormat::BayerRGGB8);
  EXPECT_EQ(static_cast<int>(PixelFormat::YUV411.variant()), 21);
  EXPECT_EQ(static_cast<int>(PixelFormat::BayerGRBG16(Endianness::Big).variant()), 17);
}

TEST(PixelFormat, DebugTexts) {
  struct Case {
    PixelFormat f;
    const char* text;
  } cases[] = {
      {PixelFormat::MONO8, "MONO8"},
      {PixelFormat::BayerRGGB8, "BayerRGGB8"},
      {PixelFormat::RGB16(Endianness::Little), "RGB16(Little)"},
      {PixelFormat::RGB16(Endianness::Big), "RGB16(Big)"},
      {PixelFormat::MONO16(Endianness::Big), "MONO16(Big)"},
      {PixelFormat::YUV411, "YUV411"},
  };
  // debug() and fmt output must agree for each case; 16-bit formats add the byte order in
  // parentheses.
  for (const auto& c : cases) {
    EXPECT_EQ(c.f.debug(), c.text);
    EXPECT_EQ(fmt::format("{}", c.f), c.text);
  }
  // Every variant's name must parse back to that variant, from 0 up to kVariantCount - 1.
  for (int i = 0; i < PixelFormat::kVariantCount; ++i) {
    auto v = static_cast<PixelFormat::Variant>(i);
    EXPECT_EQ(camera::pixel_format_variant_from_name(camera::name(v)), v);
  }
}

// The debug text lists xmin, ymin, width and height in that order, and fmt prints the same text.
TEST(FrameROI, DebugText) {
  camera::FrameROI roi{0, 0, 1280, 1024};
  EXPECT_EQ(roi.debug(), "FrameROI { xmin: 0, ymin: 0, width: 1280, height: 1024 }");
  EXPECT_EQ(fmt::format("{}", roi), roi.debug());
}

TEST(Features, NamesRoundTrip) {
  EXPECT_EQ(camera::name(camera::AutoMode::Continuous), "Continuous");
  EXPECT_EQ(camera::name(camera::TriggerMode::On), "On");
  EXPECT_EQ(camera::name(camera::TriggerSelector::FrameBurstStart), "FrameBurstStart");
  EXPECT_EQ(camera::name(camera::AcquisitionMode::MultiFrame), "MultiFrame");
  EXPECT_EQ(camera::name(camera::Endianness::Little), "Little");
  EXPECT_EQ(camera::name(camera::ChunkSelector::Image), "Image");
  // Casting 39 checks that the name table reaches that ChunkSelector value.
  EXPECT_EQ(camera::name(static_cast<camera::ChunkSelector>(39)), "Scan3dCoordinateReferenceValue");
  EXPECT_EQ(fmt::format("SetGainAuto({})", camera::AutoMode::Continuous), "SetGainAuto(Continuous)");

  // The first three values of AutoMode, TriggerSelector and AcquisitionMode must round-trip
  // through name and the matching from_name parser.
  for (int i = 0; i < 3; ++i) {
    auto a = static_cast<camera::AutoMode>(i);
    EXPECT_EQ(camera::auto_mode_from_name(camera::name(a)), a);
    auto t = static_cast<camera::TriggerSelector>(i);
    EXPECT_EQ(camera::trigger_selector_from_name(camera::name(t)), t);
    auto q = static_cast<camera::AcquisitionMode>(i);
    EXPECT_EQ(camera::acquisition_mode_from_name(camera::name(q)), q);
  }
  for (int i = 0; i < camera::kChunkSelectorCount; ++i) {
    auto c = static_cast<camera::ChunkSelector>(i);
    EXPECT_EQ(camera::chunk_selector_from_name(camera::name(c)), c);
  }
  EXPECT_EQ(camera::trigger_mode_from_name("On"), camera::TriggerMode::On);
  // Parsing is case-sensitive, and an empty name gives nullopt.
  EXPECT_EQ(camera::auto_mode_from_name("continuous"), std::nullopt);
  EXPECT_EQ(camera::trigger_mode_from_name(""), std::nullopt);
}

TEST(CameraError, Texts) {
  struct Case {
    CameraErrorKind kind;
    const char* display;
    const char* description;
    const char* debug;
  } cases[] = {
      {CameraErrorKind("expected stream grabber"), "expected stream grabber", "expected stream grabber",
       "Msg(\"expected stream grabber\")"},
      {CameraErrorKind::IoError{q2::IoError::from_errno(ENOENT)}, "No such file or directory (os error 2)",
       "No such file or directory (os error 2)",
       "IoError(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })"},
      {CameraErrorKind::SetLoggerError{}, "attempted to set a logger after the logging system was already initialized",
       "attempted to set a logger after the logging system was already initialized",
       "SetLoggerError(SetLoggerError(()))"},
      {CameraErrorKind::Utf8Error{{5, 1}}, "invalid utf-8 sequence of 1 bytes from index 5",
       "invalid utf-8: corrupt contents", "Utf8Error(Utf8Error { valid_up_to: 5, error_len: Some(1) })"},
      {CameraErrorKind::RecvError{}, "receiving on a closed channel", "receiving on a closed channel",
       "RecvError(RecvError)"},
      {CameraErrorKind::SingleFrameError{}, "SingleFrameError", "SingleFrameError", "SingleFrameError"},
      {CameraErrorKind::CI2Error{"x"}, "CI2Error: x", "CI2Error", "CI2Error(\"x\")"},
      {CameraErrorKind::Timeout{}, "Timeout", "Timeout", "Timeout"},
  };
  // The cases are listed in tag order, so tag++ checks each kind's tag number starting from 0.
  // Display and description differ only for Utf8Error and CI2Error.
  int tag = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.kind.tag()), tag++);
    EXPECT_EQ(c.kind.display(), c.display);
    EXPECT_EQ(c.kind.description(), c.description);
    EXPECT_EQ(c.kind.debug(), c.debug);
  }
}

TEST(CameraError, FromTextAndDebugForm) {
  CameraError borrowed("expected stream grabber");
  CameraError owned(std::string("expected ") + "stream grabber");
  // An error built from a C string and one built from a std::string both carry the Msg kind and
  // print the same texts.
  for (const CameraError* e : {&borrowed, &owned}) {
    EXPECT_TRUE(e->kind().is<CameraErrorKind::Msg>());
    EXPECT_EQ(e->display(), "expected stream grabber");
    EXPECT_EQ(e->debug(), "Error(Msg(\"expected stream grabber\"), State { next_error: None, backtrace: None })");
  }
  // A kind-only error displays just the kind name.
  CameraError t(CameraErrorKind::Timeout{});
  EXPECT_EQ(t.kind().tag(), CameraErrorKind::Tag::Timeout);
  EXPECT_EQ(t.display(), "Timeout");
}

// Stride 6 with width 4 adds padding, and the device time is set so that clone is seen to copy it
// too. The static_asserts keep CameraFrame move-only with a nothrow move.
TEST(CameraFrame, CloneCopiesEverything) {
  auto f = camera::testing::make_frame(4, 3, PixelFormat::BayerGRBG8, 6, 9);
  f.device_timestamp = camera::testing::test_timestamp(1);
  auto g = f.clone();
  EXPECT_EQ(g.image_data, f.image_data);
  EXPECT_EQ(g.block_id, f.block_id);
  EXPECT_EQ(g.host_frame_number, 9u);
  EXPECT_EQ(g.roi, f.roi);
  EXPECT_EQ(g.stride, 6u);
  EXPECT_EQ(g.device_timestamp, f.device_timestamp);
  EXPECT_EQ(g.host_timestamp, f.host_timestamp);
  EXPECT_EQ(g.pixel_format, PixelFormat::BayerGRBG8);
  static_assert(!std::is_copy_constructible_v<camera::CameraFrame>);
  static_assert(std::is_nothrow_move_constructible_v<camera::CameraFrame>);
}

// The pool's idle count shows when a pooled buffer returns. A move carries the buffer and the pool
// along, and only the destruction of the last owner gives the buffer back.
TEST(CameraFrame, APooledFrameGivesItsBufferBackWhenItGoes) {
  auto pool = q2::BufferPool::create();
  const std::vector<uint8_t> pixels(64, 7);
  auto pooled = [&] {
    camera::CameraFrame f;
    f.image_data = pool->copy_of(pixels);
    f.buffer_pool = pool;
    return f;
  };

  {
    auto f = pooled();
    auto moved = std::move(f);  // the buffer moves with the frame
    EXPECT_EQ(pool->idle(), 0u);
    EXPECT_FALSE(f.buffer_pool);
  }  // both gone: one buffer back
  EXPECT_EQ(pool->idle(), 1u);

  auto a = pooled();  // takes the idle buffer
  auto b = pooled();
  EXPECT_EQ(pool->idle(), 0u);
  a = std::move(b);  // a's buffer goes back; b's is a's now
  EXPECT_EQ(pool->idle(), 1u);
  EXPECT_EQ(a.image_data, pixels);

  auto copy = a.clone();  // a buffer of its own
  EXPECT_FALSE(copy.buffer_pool);
  { auto gone = std::move(copy); }
  // The clone has no pool, so destroying it left the idle count at 1.
  EXPECT_EQ(pool->idle(), 1u);
}

// Width 4, height 3 and stride 6 give 18 bytes, which passes the check; removing one byte leaves
// 17, which fails it.
TEST(CameraFrame, CompleteRows) {
  auto f = camera::testing::make_frame(4, 3, PixelFormat::MONO8, 6);
  EXPECT_TRUE(f.has_complete_rows());
  f.image_data.pop_back();
  EXPECT_FALSE(f.has_complete_rows());
}

// 1500 ms converts to 1.5, and a negative duration converts to a negative value.
TEST(Timestamp, SecondsAsDouble) {
  using namespace std::chrono;
  EXPECT_EQ(camera::timestamp_to_f64(camera::Timestamp(milliseconds(1500))), 1.5);
  EXPECT_EQ(camera::timestamp_to_f64(camera::Timestamp(nanoseconds(-500000000))), -0.5);
  // 2021-03-04T05:06:07.000000123Z: whole seconds plus 123e-9.
  EXPECT_EQ(camera::timestamp_to_f64(camera::testing::test_timestamp(0)), 1614834367.0 + 123 * 1e-9);
}

}  // namespace
