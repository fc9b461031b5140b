// The binding layer over the shim and the emulator: error kinds and texts,
// traced call patterns, typed casts, texts and buffer ownership.
#include <gtest/gtest.h>

#include <algorithm>

#include "binding_fixture.h"
#include "camera-emulator/stream_grabber.h"
#include "common/log.h"

namespace camera_pylon::sdk::testing {
namespace {

// Wraps a bare kind in a PylonError so each case below can compare the kind's debug text alone.
std::string debug_of(PylonErrorKind k) { return PylonError(std::move(k)).debug(); }

TEST(PylonErrorText, DebugFormsOfEveryKind) {
  // Every debug form ends with this suffix, so each expected string is only the kind's own text
  // between "Error(" and this tail.
  const std::string state = ", State { next_error: None, backtrace: None })";
  struct Case {
    PylonErrorKind kind;
    std::string debug;
  };
  // Codes 1 to 4 map to their own named kinds, while 5, 6 and 4000000000 all come out as
  // PylonException. A const char* and a std::string both become Msg. In the NulError case the
  // index 1 matches the position of the zero byte in the three bytes that follow.
  const Case cases[] = {
      {PylonErrorKind::from_code(1), "Error(EnumNotMatched" + state},
      {PylonErrorKind::from_code(2), "Error(CallbackFail" + state},
      {PylonErrorKind::from_code(3), "Error(NameNotFound" + state},
      {PylonErrorKind::from_code(4), "Error(NullPointer" + state},
      {PylonErrorKind::from_code(5), "Error(PylonException" + state},
      {PylonErrorKind::from_code(6), "Error(PylonException" + state},
      {PylonErrorKind::from_code(4000000000u), "Error(PylonException" + state},
      {PylonErrorKind("No device matching name x found"), "Error(Msg(\"No device matching name x found\")" + state},
      {PylonErrorKind(std::string("owned")), "Error(Msg(\"owned\")" + state},
      {PylonErrorKind::WrongNodeType{"cannot cast type IFloat to integer node"},
       "Error(WrongNodeType(\"cannot cast type IFloat to integer node\")" + state},
      {PylonErrorKind::Utf8Error{q2::Utf8Error{2, 1}},
       "Error(Utf8Error(Utf8Error { valid_up_to: 2, error_len: Some(1) })" + state},
      {PylonErrorKind::ParseIntError{q2::ParseIntError{q2::IntErrorKind::InvalidDigit}},
       "Error(ParseIntError(ParseIntError { kind: InvalidDigit })" + state},
      {PylonErrorKind::NulError{NulError{1, {97, 0, 98}}}, "Error(NulError(NulError(1, [97, 0, 98]))" + state},
  };
  // Each case goes through debug_of, so a kind that prints wrongly fails with its expected text
  // shown beside it.
  for (const Case& c : cases) EXPECT_EQ(debug_of(c.kind), c.debug);
  // display gives the bare message, without the "Error(" wrapper and state that debug adds.
  EXPECT_EQ(PylonError("plain").display(), "plain");
  EXPECT_EQ(debug_name(ShimErrorCode::ERROR_PYLON_EXCEPTION), "ERROR_PYLON_EXCEPTION");
  EXPECT_EQ(debug_name(ShimErrorCode::NO_ERROR), "NO_ERROR");
}

// This is a plain TEST rather than a BindingTest, so none of the fixture's setup runs before the
// version is read.
TEST(PylonVersion, IsTheEmulatorsAndNeedsNoSession) { EXPECT_STREQ(pylon_version_string(), "5.0.9-emulated"); }

TEST_F(BindingTest, ChainCallsAreTracedAndFailuresAreNotLogged) {
  PylonDevice device = open_first();
  // The capture starts after the device is open, so only the two calls below are recorded.
  q2::log::Capture capture("trace");
  NodeMap map = ok(IPylonDevice_node_map(device));
  auto missing = INodeMap_node(map, "NoSuchFeature");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().debug(), "Error(NameNotFound, State { next_error: None, backtrace: None })");
  auto lines = capture.records();
  // The three records are the node_map call line, its OK line, and the INodeMap_node call line.
  // The failed lookup adds no OK line and no failure line.
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& r : lines) {
    EXPECT_EQ(r.target, "pylon");
    EXPECT_EQ(r.level, q2::log::Level::Trace);
  }
  EXPECT_TRUE(lines[0].message.starts_with("calling pylon_try_chain on IPylonDevice_node_map in "));
  // The traced location points into the binding's session.cpp, not into this test.
  EXPECT_NE(lines[0].message.find("camera-pylon/src/sdk/session.cpp:"), std::string::npos);
  EXPECT_EQ(lines[1].message, "  pylon_try_chain OK");
  EXPECT_TRUE(lines[2].message.starts_with("calling pylon_try_chain on INodeMap_node in "));
}

// The version getter goes through the panic-style wrapper, which still writes a call line and an
// OK line at trace level.
TEST_F(BindingTest, PanicCallsAreTracedToo) {
  q2::log::Capture capture("trace");
  EXPECT_STREQ(pylon_version_string(), "5.0.9-emulated");
  auto lines = capture.messages();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("calling pylon_try_panic on Pylon_getVersionString in "));
  EXPECT_EQ(lines[1], "  pylon_try_panic OK");
}

// Each node is cast to a type it does not have, and the expected text names the node's real
// interface and then the requested kind.
TEST_F(BindingTest, CastsTestTheTypeFirst) {
  PylonDevice device = open_first();
  NodeMap map = ok(IPylonDevice_node_map(device));
  struct Case {
    const char* node;
    std::function<PylonStatus(Node)> cast;
    const char* text;
  };
  // Reduces any result to a PylonStatus by dropping the value, so casts with different return
  // types fit the one std::function type in Case.
  auto status = [](auto r) -> PylonStatus {
    if (r.ok()) return {};
    return q2::Err(std::move(r).error());
  };
  const Case cases[] = {
      {"Gain", [&](Node n) { return status(INode_to_integer_node(std::move(n))); },
       "cannot cast type IFloat to integer node"},
      {"Width", [&](Node n) { return status(INode_to_boolean_node(std::move(n))); },
       "cannot cast type IInteger to boolean node"},
      {"PixelFormat", [&](Node n) { return status(INode_to_float_node(std::move(n))); },
       "cannot cast type IEnumeration to float node"},
      {"AcquisitionStart", [&](Node n) { return status(INode_to_string_node(std::move(n))); },
       "cannot cast type ICommand to string node"},
      {"DeviceModelName", [&](Node n) { return status(INode_to_enumeration_node(std::move(n))); },
       "cannot cast type IString to enumeration node"},
      {"Root", [&](Node n) { return status(INode_to_command_node(std::move(n))); },
       "cannot cast type ICategory to command node"},
  };
  for (const Case& c : cases) {
    Node n = ok(INodeMap_node(map, c.node));
    // The capture opens after the lookup, so only the cast's own records are inspected below.
    q2::log::Capture capture("trace");
    PylonStatus s = c.cast(std::move(n));
    ASSERT_FALSE(s.ok()) << c.node;
    const auto* w = s.error().kind().get<PylonErrorKind::WrongNodeType>();
    ASSERT_NE(w, nullptr) << c.node;
    EXPECT_EQ(w->text, c.text);
    // No record names an INode_to_ call. The wrong type is caught before any shim cast is traced.
    for (const auto& m : capture.messages()) EXPECT_EQ(m.find("INode_to_"), std::string::npos) << m;
  }
  // The matching cast works and reads the value.
  EXPECT_EQ(ok(IFloat_get_value(ok(float_node(map, "Gain")))), 0.0);
  // The emulator reports the packet size range as 220 to 16404.
  EXPECT_EQ(ok(IInteger_get_range(ok(integer_node(map, "GevSCPSPacketSize")))),
            (std::pair<int64_t, int64_t>{220, 16404}));
  EXPECT_EQ(ok(IEnumeration_get_value(ok(enumeration_node(map, "PixelFormat")))), "Mono8");
  EXPECT_EQ(ok(IString_get_value(ok(string_node(map, "DeviceVendorName")))), "Emulated");
  EXPECT_FALSE(ok(IBoolean_get_value(ok(boolean_node(map, "ChunkModeActive")))));
}

// Each by-name setter logs at debug level before it tries to set, so the wrong-type and refused
// attempts still show up in the messages.
TEST_F(BindingTest, SettersByNameLogFirstThenSet) {
  PylonDevice device = open_first();
  q2::log::Capture capture("debug");
  ok(set_integer_value(device, "GevSCPSPacketSize", 1500));
  ok(set_boolean_value(device, "ChunkModeActive", true));
  ok(set_enumeration_value(device, "ExposureAuto", "Continuous"));
  // Width is an integer node, so the enumeration cast fails before anything is set.
  auto wrong = set_enumeration_value(device, "Width", "Mono8");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().kind().get<PylonErrorKind::WrongNodeType>()->text,
            "cannot cast type IInteger to enumeration node");
  // The emulator rejects 1501 for this node, and the refusal comes back as a PylonException.
  auto refused = set_integer_value(device, "GevSCPSPacketSize", 1501);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().kind().is<PylonErrorKind::PylonException>());
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{
                "setting integer value GevSCPSPacketSize to 1500", "setting boolean value ChunkModeActive to true",
                "setting enumeration value ExposureAuto to Continuous", "setting enumeration value Width to Mono8",
                "setting integer value GevSCPSPacketSize to 1501"}));
  // Only the three successful sets reach the emulator. The failed attempts leave no trace in
  // values_set.
  EXPECT_EQ(emulated(device).values_set(),
            (std::vector<std::string>{"GevSCPSPacketSize 1500", "ChunkModeActive true", "ExposureAuto Continuous"}));
}

TEST_F(BindingTest, PropertyTextsUpTo299BytesReadWhole) {
  // Devices are separated by ';'. The third model is "ab" followed by one invalid byte, which
  // gives the Utf8Error with valid_up_to 2 and error_len 1 expected below.
  use_devices(("model=" + std::string(299, 'm') + ";model=" + std::string(300, 'n') + ";model=ab\xff").c_str());
  TlFactory factory = ok(CPylon_new_tl_factory());
  auto infos = ok(CTlFactory_enumerate_devices(factory));
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(ok(IProperties_get_property_value(infos[0], "ModelName")), std::string(299, 'm'));
  // A 300-byte text fills the shim's buffer with no room for a terminator, and the binding reports
  // that as a Msg error.
  auto long_text = IProperties_get_property_value(infos[1], "ModelName");
  ASSERT_FALSE(long_text.ok());
  EXPECT_EQ(
      long_text.error().debug(),
      "Error(Msg(\"text from the camera SDK is 300 bytes or longer\"), State { next_error: None, backtrace: None })");
  auto bad = IProperties_get_property_value(infos[2], "ModelName");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().debug(),
            "Error(Utf8Error(Utf8Error { valid_up_to: 2, error_len: Some(1) }), State { next_error: None, backtrace: "
            "None })");
  // An unknown property name gives NameNotFound rather than an empty text.
  auto missing = IProperties_get_property_value(infos[0], "Colour");
  EXPECT_TRUE(missing.error().kind().is<PylonErrorKind::NameNotFound>());
}

TEST_F(BindingTest, EmptyEnumerationAndDeviceCreation) {
  use_devices("");
  TlFactory factory = ok(CPylon_new_tl_factory());
  EXPECT_TRUE(ok(CTlFactory_enumerate_devices(factory)).empty());
  // The same factory picks up the new list on its next enumeration, so the device list is read
  // again on each enumerate call.
  use_devices("serial=4711");
  auto infos = ok(CTlFactory_enumerate_devices(factory));
  ASSERT_EQ(infos.size(), 1u);
  PylonDevice d = ok(CTlFactory_create_device(factory, infos[0]));
  EXPECT_EQ(d.serial(), "4711");
}

TEST_F(BindingTest, AccessModesCombineAsBitPositions) {
  // An empty set gives 0. Control and Stream give 0xa, and adding Event and Exclusive brings in
  // 0x30 between them, for 0x3a.
  EXPECT_EQ(access_mode_bits({}), 0u);
  EXPECT_EQ(access_mode_bits({DeviceAccessMode::Control, DeviceAccessMode::Stream}), 0xau);
  EXPECT_EQ(access_mode_bits({DeviceAccessMode::Control, DeviceAccessMode::Stream, DeviceAccessMode::Event,
                              DeviceAccessMode::Exclusive}),
            0x3au);
  use_devices("default;default");
  TlFactory factory = ok(CPylon_new_tl_factory());
  auto infos = ok(CTlFactory_enumerate_devices(factory));
  PylonDevice empty = ok(CTlFactory_create_device(factory, infos[0]));
  // Opening with no modes passes 0 straight through to the emulator.
  ok(IPylonDevice_open(empty, {}));
  EXPECT_EQ(emulated(empty).stats().access, 0u);
  PylonDevice both = ok(CTlFactory_create_device(factory, infos[1]));
  ok(IPylonDevice_open(both, {DeviceAccessMode::Control, DeviceAccessMode::Stream}));
  // Control lets it write, Stream lets it grab.
  ok(set_integer_value(both, "GevSCPSPacketSize", 1500));
  // Building the grabber is the check here: with Stream granted, open_grabber succeeds.
  StreamGrabber g = open_grabber(both);
}

TEST_F(BindingTest, BuffersPopLastRegisteredFirstAndAreDeregistered) {
  use_devices("width=32,height=16");
  PylonDevice device = open_first();
  StreamGrabber g = open_grabber(device);
  ok(IStreamGrabber_prepare_grab(g));
  // Three 64-byte buffers are filled with 1, 2 and 3 so each can be recognised when it comes back.
  for (uint8_t fill = 1; fill <= 3; ++fill) ok(IStreamGrabber_register_buffer(g, std::vector<uint8_t>(64, fill)));
  EXPECT_EQ(emulated(device).stats().buffers_registered, 3u);
  // Pops come back newest first, so the fills arrive as 3, 2, 1. The unsigned counter stops once
  // it wraps down to 0.
  for (uint8_t fill = 3; fill >= 1; --fill) {
    auto b = ok(g.pop_buffer());
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, std::vector<uint8_t>(64, fill));
  }
  // With nothing left registered, pop_buffer succeeds and returns no value instead of failing.
  EXPECT_FALSE(ok(g.pop_buffer()).has_value());
  EXPECT_EQ(emulated(device).stats().buffers_registered, 0u);
  // Each pop deregistered its buffer in the emulator, for three deregistrations in all.
  EXPECT_EQ(emulated(device).stats().deregistrations, 3u);
  ok(IStreamGrabber_finish_grab(g));
}

TEST_F(BindingTest, QueuedBufferIsNotPoppedAndAFailedRegistrationFreesItsBuffer) {
  use_devices("width=32,height=16");
  PylonDevice device = open_first();
  StreamGrabber g = open_grabber(device);
  // Registering before prepare_grab fails, and the grabber keeps no record of the rejected buffer.
  EXPECT_FALSE(IStreamGrabber_register_buffer(g, std::vector<uint8_t>(64)).ok());  // not prepared
  EXPECT_EQ(g.buffer_count(), 0u);
  ok(IStreamGrabber_prepare_grab(g));
  BufferHandle h = ok(IStreamGrabber_register_buffer(g, std::vector<uint8_t>(64)));
  ok(IStreamGrabber_queue_buffer(g, h));
  // A buffer still queued to the grabber cannot be popped. The failure leaves it counted.
  auto popped = g.pop_buffer();
  ASSERT_FALSE(popped.ok());
  EXPECT_TRUE(popped.error().kind().is<PylonErrorKind::PylonException>());
  EXPECT_EQ(g.buffer_count(), 1u);
  ok(IStreamGrabber_cancel_grab(g));
  // Cancelling turns the queued buffer into a Canceled result that carries the same handle, and
  // after that the buffer can be popped.
  auto r = ok(IStreamGrabber_retrieve_result(g));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(GrabResult_status(*r), GrabStatus::Canceled);
  EXPECT_EQ(GrabResult_handle(std::move(*r)), h);
  EXPECT_FALSE(ok(IStreamGrabber_retrieve_result(g)).has_value());
  EXPECT_TRUE(ok(g.pop_buffer()).has_value());
}

TEST_F(BindingTest, GrabberReleasedWithRegisteredBuffersDeregistersThem) {
  use_devices("width=32,height=16");
  PylonDevice device = open_first();
  {
    StreamGrabber g = open_grabber(device);
    ok(IStreamGrabber_prepare_grab(g));
    ok(IStreamGrabber_register_buffer(g, std::vector<uint8_t>(64)));
    ok(IStreamGrabber_register_buffer(g, std::vector<uint8_t>(64)));
  }
  // Destroying the grabber at the end of the scope deregistered both buffers.
  EXPECT_EQ(emulated(device).stats().buffers_registered, 0u);
}

TEST_F(BindingTest, GrabberOutlivingTheSessionFreesItsBuffersWithoutTheSdk) {
  use_devices("width=32,height=16");
  std::optional<StreamGrabber> kept;
  {
    PylonDevice device = open_first();
    kept.emplace(open_grabber(device));
    ok(IStreamGrabber_prepare_grab(*kept));
    ok(IStreamGrabber_register_buffer(*kept, std::vector<uint8_t>(64)));
  }
  // The device went out of scope first. The grabber now holds a registered buffer that the SDK no
  // longer knows about.
  pylon_terminate();  // the emulator's devices and grabbers are gone
  q2::log::Capture capture("trace");
  kept.reset();  // must not reach into the SDK (ASan would see it)
  // No trace records means the grabber's release made no call through the shim.
  EXPECT_TRUE(capture.messages().empty());
  // Brings the session back after the terminate above, so the test ends with the SDK initialised
  // again.
  ok(Pylon_initialize());
}

TEST_F(BindingTest, GrabResultReaders) {
  // The binding's GrabResult wraps a raw emulator result under the shim type. A
  // default-constructed one reads as UndefinedGrabStatus, and its debug name starts with an
  // underscore.
  GrabResult undefined(reinterpret_cast<ShimGrabResult*>(new camemu::GrabResult()));
  EXPECT_EQ(GrabResult_status(undefined), GrabStatus::UndefinedGrabStatus);
  EXPECT_EQ(debug_name(GrabResult_status(undefined)), "_UndefinedGrabStatus");

  auto* raw = new camemu::GrabResult();
  std::vector<uint8_t> pixels{1, 2, 3, 4, 5, 6};
  raw->status = camemu::GrabStatus::Failed;
  raw->error_code = 0xE2000001;
  raw->error_description = "bad \xff byte";
  // pixels is declared before r, so it is destroyed after r and the buffer pointer stays valid for
  // every read below.
  raw->buffer = pixels.data();
  raw->payload_size = 6;
  raw->size_x = 3;
  raw->size_y = 2;
  raw->time_stamp = 1234;
  raw->block_id = 41;
  GrabResult r(reinterpret_cast<ShimGrabResult*>(raw));
  EXPECT_EQ(GrabResult_status(r), GrabStatus::Failed);
  EXPECT_EQ(GrabResult_error_code(r), 0xE2000001u);
  // The invalid byte is replaced with U+FFFD, the bytes EF BF BD, instead of making the read fail.
  EXPECT_EQ(GrabResult_error_description(r), "bad \xEF\xBF\xBD byte");
  auto bytes = GrabResult_get_buffer(r);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), pixels);
  EXPECT_EQ(GrabResult_size_x(r), 3);
  EXPECT_EQ(GrabResult_size_y(r), 2);
  EXPECT_EQ(GrabResult_time_stamp(r), 1234u);
  EXPECT_EQ(GrabResult_block_id(r), 41u);
}

TEST(GrabResultDeathTest, UnknownStatusStopsTheProgram) {
  // The threadsafe style re-runs the test binary for the death check, so the child does not
  // inherit this process's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto* raw = new camemu::GrabResult();
  raw->status = camemu::GrabStatus(9);
  GrabResult r(reinterpret_cast<ShimGrabResult*>(raw));
  // The unchecked reader ends the program on a status it does not know. GrabResult_checked_status
  // returns EnumNotMatched for the same value instead.
  EXPECT_DEATH(GrabResult_status(r), "got error ERROR_ENUM_NOT_MATCHED");
  auto checked = GrabResult_checked_status(r);
  ASSERT_FALSE(checked.ok());
  EXPECT_TRUE(checked.error().kind().is<PylonErrorKind::EnumNotMatched>());
}

TEST_F(BindingTest, ClosedDeviceOpensAgain) {
  PylonDevice device = open_first();
  ok(IPylonDevice_close(device));
  // stats().open follows the device through close and a second open.
  EXPECT_FALSE(emulated(device).stats().open);
  ok(IPylonDevice_open(device, {DeviceAccessMode::Control}));
  EXPECT_TRUE(emulated(device).stats().open);
}

TEST_F(BindingTest, DescriptorFailureIsAnError) {
  PylonDevice device = open_first();
  StreamGrabber g = ok(IPylonDevice_stream_grabber(device, 0));
  WaitObjectHandle w = ok(IStreamGrabber_get_wait_object(g));
  ::testing::internal::CaptureStderr();
  // A wait object whose grabber is not open yet yields a PylonException instead of a descriptor.
  auto fd = WaitObject_get_fd(w);
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(fd.ok());
  EXPECT_TRUE(fd.error().kind().is<PylonErrorKind::PylonException>());
  ok(IStreamGrabber_open(g));
  // Once the grabber is open, the same wait object yields a valid descriptor.
  EXPECT_GE(ok(WaitObject_get_fd(w)), 0);
}

}  // namespace
}  // namespace camera_pylon::sdk::testing
