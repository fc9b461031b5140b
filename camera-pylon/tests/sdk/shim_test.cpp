// The C-ABI shim called directly: result codes, null pointers, exception
// lines, casts, texts and status bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "camera-emulator/device.h"
#include "camera-emulator/device_info.h"
#include "camera-emulator/nodes.h"
#include "camera-emulator/session.h"
#include "camera-emulator/stream_grabber.h"
#include "camera-emulator/tl_factory.h"
#include "shim/shim.h"

namespace {

// Reinterprets an emulator object as the matching opaque shim type. The shim's handles are
// emulator objects, as the casts back to camemu::Device below show.
template <class S, class T>
S* shim(T* p) {
  return reinterpret_cast<S*>(p);
}

class ShimTest : public ::testing::Test {
 protected:
  // Clearing the device-list variable before each test keeps a list set by an earlier test from
  // leaking in.
  void SetUp() override {
    unsetenv("CAMERA_EMULATOR_DEVICES");
    ASSERT_EQ(Pylon_initialize(), SHIM_NO_ERROR);
    ASSERT_EQ(CPylon_new_tl_factory(&factory), SHIM_NO_ERROR);
  }
  void TearDown() override {
    EXPECT_EQ(Pylon_terminate(), SHIM_NO_ERROR);
    // Cleared again because several tests set their own device list.
    unsetenv("CAMERA_EMULATOR_DEVICES");
  }

  // Each info passed to the callback becomes the caller's to delete with CDeviceInfo_delete.
  // Returning false lets enumeration go on to the next device.
  static bool keep(void* user, ShimDeviceInfo* info) {
    static_cast<std::vector<ShimDeviceInfo*>*>(user)->push_back(info);
    return false;
  }
  std::vector<ShimDeviceInfo*> enumerate() {
    std::vector<ShimDeviceInfo*> infos;
    EXPECT_EQ(CTlFactory_enumerate_devices(factory, &ShimTest::keep, &infos), SHIM_NO_ERROR);
    return infos;
  }
  // Creates and opens the first camera; releases every device information.
  ShimDevice* open_first(uint64_t bits = 0xa) {
    auto infos = enumerate();
    ShimDevice* d = nullptr;
    EXPECT_EQ(CTlFactory_create_device(factory, infos.at(0), &d), SHIM_NO_ERROR);
    for (auto* i : infos) EXPECT_EQ(CDeviceInfo_delete(i), SHIM_NO_ERROR);
    EXPECT_EQ(IPylonDevice_open(d, bits), SHIM_NO_ERROR);
    return d;
  }
  ShimNode* node(ShimDevice* d, const char* name) {
    ShimNodeMap* map = nullptr;
    EXPECT_EQ(IPylonDevice_node_map(d, &map), SHIM_NO_ERROR);
    ShimNode* n = nullptr;
    EXPECT_EQ(INodeMap_node(map, name, &n), SHIM_NO_ERROR) << name;
    return n;
  }

  ShimTlFactory* factory = nullptr;
};

TEST_F(ShimTest, TestedNullPointersGiveCode4) {
  ShimDevice* d = open_first();
  ShimNodeMap* map = nullptr;
  ShimNode* n = nullptr;
  ShimIntegerNode* in = nullptr;
  ShimGrabResult* r = nullptr;
  ShimWaitObject* w = nullptr;
  ShimStreamGrabber* g = nullptr;
  ShimBufferHandle h = nullptr;
  void* buf = nullptr;
  size_t size = 0;
  uint8_t byte = 0;
  char text[8];
  int64_t i64 = 0;
  double f64 = 0;
  ShimNode* null_node = nullptr;
  // Each call passes exactly one null pointer with the other arguments valid. The lambdas capture
  // by reference, so map, w and r, assigned just before the loop, are what they see.
  const std::vector<std::pair<const char*, std::function<ShimErrorCode()>>> calls = {
      {"create_device factory",
       [&] {
         // Left unset because the null factory makes the call fail before any output is written.
         ShimDevice* o;
         return CTlFactory_create_device(nullptr, nullptr, &o);
       }},
      {"create_device out", [&] { return CTlFactory_create_device(factory, nullptr, nullptr); }},
      {"open", [&] { return IPylonDevice_open(nullptr, 0xa); }},
      {"channels", [&] { return IPylonDevice_num_stream_grabber_channels(nullptr, &size); }},
      {"stream_grabber", [&] { return IPylonDevice_stream_grabber(nullptr, 0, &g); }},
      {"device node_map device", [&] { return IPylonDevice_node_map(nullptr, &map); }},
      {"device node_map out", [&] { return IPylonDevice_node_map(d, nullptr); }},
      {"INodeMap_node map", [&] { return INodeMap_node(nullptr, "Width", &n); }},
      {"INodeMap_node out", [&] { return INodeMap_node(map, "Width", nullptr); }},
      {"interface type", [&] { return INode_principal_interface_type(nullptr, &byte); }},
      {"cast address", [&] { return INode_to_integer_node(nullptr, &in); }},
      {"cast node", [&] { return INode_to_integer_node(&null_node, &in); }},
      {"IInteger_get_value", [&] { return IInteger_get_value(nullptr, &i64); }},
      {"IInteger_get_range", [&] { return IInteger_get_range(nullptr, &i64, &i64); }},
      {"IInteger_set_value", [&] { return IInteger_set_value(nullptr, 1); }},
      {"IBoolean_get_value", [&] { return IBoolean_get_value(nullptr, &byte); }},
      {"IBoolean_set_value", [&] { return IBoolean_set_value(nullptr, true); }},
      {"IFloat_get_value", [&] { return IFloat_get_value(nullptr, &f64); }},
      {"IFloat_get_range", [&] { return IFloat_get_range(nullptr, &f64, &f64); }},
      {"IFloat_set_value", [&] { return IFloat_set_value(nullptr, 1); }},
      {"IString_get_value", [&] { return IString_get_value(nullptr, text, sizeof text); }},
      {"IEnumeration_get_value", [&] { return IEnumeration_get_value(nullptr, text, sizeof text); }},
      {"IEnumeration_set_value", [&] { return IEnumeration_set_value(nullptr, "On"); }},
      {"ICommand_execute", [&] { return ICommand_execute(nullptr); }},
      {"CDeviceInfo_delete", [&] { return CDeviceInfo_delete(nullptr); }},
      {"property info", [&] { return IProperties_get_property_value(nullptr, "SerialNumber", text, sizeof text); }},
      {"property buffer",
       [&] {
         auto infos = enumerate();
         // Null output buffer with a real info and a real length.
         ShimErrorCode c = IProperties_get_property_value(infos[0], "SerialNumber", nullptr, 8);
         for (auto* i : infos) CDeviceInfo_delete(i);
         return c;
       }},
      {"grabber open", [&] { return IStreamGrabber_open(nullptr); }},
      {"grabber close", [&] { return IStreamGrabber_close(nullptr); }},
      {"prepare_grab", [&] { return IStreamGrabber_prepare_grab(nullptr); }},
      {"cancel_grab", [&] { return IStreamGrabber_cancel_grab(nullptr); }},
      {"finish_grab", [&] { return IStreamGrabber_finish_grab(nullptr); }},
      {"grabber node_map", [&] { return IStreamGrabber_node_map(nullptr, &map); }},
      {"register_buffer", [&] { return IStreamGrabber_register_buffer(nullptr, text, 8, &h); }},
      {"deregister_buffer", [&] { return IStreamGrabber_deregister_buffer(nullptr, h); }},
      {"queue_buffer", [&] { return IStreamGrabber_queue_buffer(nullptr, h); }},
      {"get_wait_object", [&] { return IStreamGrabber_get_wait_object(nullptr, &w); }},
      {"retrieve grabber", [&] { return IStreamGrabber_retrieve_result(nullptr, &r, &byte); }},
      {"get_buffer result", [&] { return GrabResult_get_buffer(nullptr, &buf, &size); }},
      {"get_buffer out", [&] { return GrabResult_get_buffer(r, nullptr, &size); }},
      {"status", [&] { return GrabResult_status(nullptr, &byte); }},
      {"error_code",
       [&] {
         uint32_t v;
         return GrabResult_error_code(nullptr, &v);
       }},
      {"size_x",
       [&] {
         int32_t v;
         return GrabResult_size_x(nullptr, &v);
       }},
      {"size_y",
       [&] {
         int32_t v;
         return GrabResult_size_y(nullptr, &v);
       }},
      {"time_stamp",
       [&] {
         uint64_t v;
         return GrabResult_time_stamp(nullptr, &v);
       }},
      {"block_id",
       [&] {
         uint64_t v;
         return GrabResult_block_id(nullptr, &v);
       }},
      {"handle", [&] { return GrabResult_handle(nullptr, &h); }},
      {"error_description", [&] { return GrabResult_error_description(nullptr, nullptr); }},
      {"delete", [&] { return GrabResult_delete(nullptr); }},
      {"wait object", [&] { return WaitObject_wait(nullptr, 0, &byte); }},
  };
  ASSERT_EQ(IPylonDevice_node_map(d, &map), SHIM_NO_ERROR);
  ShimStreamGrabber* grabber = nullptr;
  ASSERT_EQ(IPylonDevice_stream_grabber(d, 0, &grabber), SHIM_NO_ERROR);
  ASSERT_EQ(IStreamGrabber_open(grabber), SHIM_NO_ERROR);
  ASSERT_EQ(IStreamGrabber_get_wait_object(grabber, &w), SHIM_NO_ERROR);
  // r gets a live result so that "get_buffer out" fails only because of its null output pointer.
  r = shim<ShimGrabResult>(new camemu::GrabResult());
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), SHIM_ERROR_NULL_POINTER) << name;
  // These two need a live grabber and wait object, so they are checked apart from the table.
  EXPECT_EQ(IStreamGrabber_retrieve_result(grabber, nullptr, &byte), SHIM_ERROR_NULL_POINTER);
  EXPECT_EQ(WaitObject_wait(w, 0, nullptr), SHIM_ERROR_NULL_POINTER);
  EXPECT_EQ(GrabResult_delete(r), SHIM_NO_ERROR);
  std_string_delete(nullptr);  // does nothing
}

TEST_F(ShimTest, EmulatorExceptionsBecomeCode5AndOneLineOnStandardError) {
  ShimDevice* d = open_first();
  ShimNode* gain = node(d, "Gain");
  ShimFloatNode* f = nullptr;
  // This cast takes the node's address, and on success it clears the source node, as the Width
  // case below shows.
  ASSERT_EQ(INode_to_float_node(&gain, &f), SHIM_NO_ERROR);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(IFloat_set_value(f, 99), SHIM_ERROR_PYLON_EXCEPTION);
  // Each emulator exception becomes code 5 plus one stderr line: the fixed prefix, then the
  // exception's message.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "GenericException during call to Pylon: Gain: value 99 must be between 0 and 24\n");
  // Out-parameters stay unwritten on failure.
  ShimStreamGrabber* g = nullptr;
  ASSERT_EQ(IPylonDevice_stream_grabber(d, 0, &g), SHIM_NO_ERROR);
  ShimWaitObject* w = nullptr;
  ASSERT_EQ(IStreamGrabber_get_wait_object(g, &w), SHIM_NO_ERROR);
  ::testing::internal::CaptureStderr();
  // A non-null sentinel shows whether the failing call touched the output.
  ShimStreamGrabber* untouched = reinterpret_cast<ShimStreamGrabber*>(0x1);
  EXPECT_EQ(IPylonDevice_stream_grabber(d, 5, &untouched), SHIM_ERROR_PYLON_EXCEPTION);
  EXPECT_EQ(untouched, reinterpret_cast<ShimStreamGrabber*>(0x1));
  // The descriptor of a grabber that is not open: reported, never mistaken
  // for descriptor 5.
  EXPECT_EQ(WaitObject_get_fd(w), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "GenericException during call to Pylon: Emulated-10000001: no stream grabber channel 5 (the device has 1)\n"
            "GenericException during call to Pylon: Emulated-10000001: wait object: the stream grabber is not open\n");
}

TEST_F(ShimTest, NodeLookupAndCasts) {
  ShimDevice* d = open_first();
  ShimNodeMap* map = nullptr;
  ASSERT_EQ(IPylonDevice_node_map(d, &map), SHIM_NO_ERROR);
  ShimNode* n = reinterpret_cast<ShimNode*>(0x1);
  // A failed name lookup writes null to the output rather than leaving it as it was.
  EXPECT_EQ(INodeMap_node(map, "NoSuchFeature", &n), SHIM_ERROR_NAME_NOT_FOUND);
  EXPECT_EQ(n, nullptr);

  ShimNode* width = node(d, "Width");
  uint8_t type = 99;
  EXPECT_EQ(INode_principal_interface_type(width, &type), SHIM_NO_ERROR);
  EXPECT_EQ(type, 2);  // integer
  ShimFloatNode* f = reinterpret_cast<ShimFloatNode*>(0x1);
  // The shim does not check the type here. Casting an integer node to a float node succeeds with a
  // null result and still clears the source. The binding checks the type before it gets this far.
  EXPECT_EQ(INode_to_float_node(&width, &f), SHIM_NO_ERROR);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(width, nullptr);

  struct Case {
    const char* name;
    uint8_t type;
  };
  // By the node types named in the binding tests, the codes are: category 8, float 5, enumeration
  // 9, command 4, string 6, boolean 3.
  for (Case c : {Case{"Root", 8}, Case{"Gain", 5}, Case{"PixelFormat", 9}, Case{"AcquisitionStart", 4},
                 Case{"DeviceModelName", 6}, Case{"ChunkModeActive", 3}}) {
    EXPECT_EQ(INode_principal_interface_type(node(d, c.name), &type), SHIM_NO_ERROR);
    EXPECT_EQ(type, c.type) << c.name;
  }
}

// A node whose interface type the shim does not know.
class StrangeNode : public camemu::Node {
 public:
  StrangeNode() : Node("Strange", nullptr, camemu::NodeRules{}) {}
  // 42 lies outside the interface types the shim maps.
  camemu::InterfaceType principal_interface_type() const override { return camemu::InterfaceType(42); }
};

TEST_F(ShimTest, UnknownValuesGiveEnumNotMatched) {
  ShimDevice* d = open_first();
  // The node is added straight into the emulator's map through the device cast back to its
  // emulator type.
  reinterpret_cast<camemu::Device*>(d)->node_map().add(std::make_unique<StrangeNode>());
  uint8_t byte = 77;
  EXPECT_EQ(INode_principal_interface_type(node(d, "Strange"), &byte), SHIM_ERROR_ENUM_NOT_MATCHED);
  // The byte keeps its old value when the type cannot be mapped.
  EXPECT_EQ(byte, 77);

  camemu::GrabResult r;
  EXPECT_EQ(GrabResult_status(shim<ShimGrabResult>(&r), &byte), SHIM_NO_ERROR);
  // A default-constructed result reports 255, which the binding reads as UndefinedGrabStatus.
  EXPECT_EQ(byte, 255);
  r.status = camemu::GrabStatus::Canceled;
  EXPECT_EQ(GrabResult_status(shim<ShimGrabResult>(&r), &byte), SHIM_NO_ERROR);
  EXPECT_EQ(byte, 3);
  r.status = camemu::GrabStatus(7);
  // Status 7 has no shim value, so reading it fails with ENUM_NOT_MATCHED.
  EXPECT_EQ(GrabResult_status(shim<ShimGrabResult>(&r), &byte), SHIM_ERROR_ENUM_NOT_MATCHED);
}

TEST_F(ShimTest, OpenPassesTheLowSixBits) {
  ShimDevice* d = open_first(0x7f);
  // From 0x7f, only the low six bits reach the emulator: 0x3f.
  EXPECT_EQ(reinterpret_cast<camemu::Device*>(d)->stats().access, 0x3fu);
}

TEST_F(ShimTest, TextsAreBoundedCopies) {
  setenv("CAMERA_EMULATOR_DEVICES", ("model=" + std::string(299, 'm') + ";model=" + std::string(300, 'n')).c_str(), 1);
  auto infos = enumerate();
  ASSERT_EQ(infos.size(), 2u);
  char buf[300];
  std::fill(std::begin(buf), std::end(buf), 'x');
  // 299 characters fit in the 300-byte buffer, with a terminator in the last byte.
  ASSERT_EQ(IProperties_get_property_value(infos[0], "ModelName", buf, sizeof buf), SHIM_NO_ERROR);
  EXPECT_EQ(std::string(buf, 299), std::string(299, 'm'));
  EXPECT_EQ(buf[299], '\0');
  ASSERT_EQ(IProperties_get_property_value(infos[1], "ModelName", buf, sizeof buf), SHIM_NO_ERROR);
  // 300 characters fill the whole buffer with no terminator, and the shim still returns NO_ERROR.
  // The binding is what rejects texts of 300 bytes or more.
  EXPECT_EQ(std::string(buf, 300), std::string(300, 'n'));
  // Short text: zeros after it; unknown property: buffer untouched.
  std::fill(std::begin(buf), std::end(buf), 'x');
  // With a 12-byte limit, "Emulated" takes 8 bytes and bytes 8 to 11 are zeroed. Byte 12 keeps its
  // 'x' because it lies beyond the limit given.
  ASSERT_EQ(IProperties_get_property_value(infos[0], "VendorName", buf, 12), SHIM_NO_ERROR);
  EXPECT_EQ(std::string(buf, 13), std::string("Emulated\0\0\0\0x", 13));
  EXPECT_EQ(IProperties_get_property_value(infos[0], "Colour", buf, sizeof buf), SHIM_ERROR_NAME_NOT_FOUND);
  // The failed lookup leaves the text from the previous read in place.
  EXPECT_EQ(buf[0], 'E');
  for (auto* i : infos) CDeviceInfo_delete(i);
}

TEST_F(ShimTest, EnumerationCallbackOwnershipAndStop) {
  setenv("CAMERA_EMULATOR_DEVICES", "", 1);
  int calls = 0;
  auto count = [](void* user, ShimDeviceInfo* info) {
    ++*static_cast<int*>(user);
    // The callback owns each info it receives, so it deletes it here.
    CDeviceInfo_delete(info);
    return false;
  };
  EXPECT_EQ(CTlFactory_enumerate_devices(factory, count, &calls), SHIM_NO_ERROR);
  // With an empty device list, the callback is never called.
  EXPECT_EQ(calls, 0);

  setenv("CAMERA_EMULATOR_DEVICES", "default;default;default", 1);
  struct Seen {
    std::vector<ShimDeviceInfo*> infos;
  } seen;
  auto stop_at_second = [](void* user, ShimDeviceInfo* info) {
    auto& s = *static_cast<Seen*>(user);
    s.infos.push_back(info);
    return s.infos.size() == 2;
  };
  // Returning true on the second device stops enumeration with CALLBACK_FAIL. The third device is
  // never delivered.
  EXPECT_EQ(CTlFactory_enumerate_devices(factory, stop_at_second, &seen), SHIM_ERROR_CALLBACK_FAIL);
  EXPECT_EQ(seen.infos.size(), 2u);
  for (auto* i : seen.infos) EXPECT_EQ(CDeviceInfo_delete(i), SHIM_NO_ERROR);
}

TEST_F(ShimTest, RetrieveWithNothingPendingAndErrorDescriptions) {
  // fail_every=1 makes every frame fail. 32x16 gives 512-byte frames, matching the buffer below.
  setenv("CAMERA_EMULATOR_DEVICES", "fps=0,width=32,height=16,fail_every=1", 1);
  ShimDevice* d = open_first();
  ShimStreamGrabber* g = nullptr;
  ASSERT_EQ(IPylonDevice_stream_grabber(d, 0, &g), SHIM_NO_ERROR);
  ASSERT_EQ(IStreamGrabber_open(g), SHIM_NO_ERROR);
  ASSERT_EQ(IStreamGrabber_prepare_grab(g), SHIM_NO_ERROR);
  ShimGrabResult* r = reinterpret_cast<ShimGrabResult*>(0x1);
  uint8_t ready = 9;
  // With nothing pending, the call succeeds, sets ready to 0 and leaves the result pointer
  // untouched.
  EXPECT_EQ(IStreamGrabber_retrieve_result(g, &r, &ready), SHIM_NO_ERROR);
  EXPECT_EQ(ready, 0);
  EXPECT_EQ(r, reinterpret_cast<ShimGrabResult*>(0x1));

  std::vector<uint8_t> buf(512);
  ShimBufferHandle h = nullptr;
  ASSERT_EQ(IStreamGrabber_register_buffer(g, buf.data(), buf.size(), &h), SHIM_NO_ERROR);
  ASSERT_EQ(IStreamGrabber_queue_buffer(g, h), SHIM_NO_ERROR);
  ShimNode* start = node(d, "AcquisitionStart");
  ShimCommandNode* cmd = nullptr;
  ASSERT_EQ(INode_to_command_node(&start, &cmd), SHIM_NO_ERROR);
  ASSERT_EQ(ICommand_execute(cmd), SHIM_NO_ERROR);
  ShimWaitObject* w = nullptr;
  ASSERT_EQ(IStreamGrabber_get_wait_object(g, &w), SHIM_NO_ERROR);
  uint8_t signalled = 0;
  ASSERT_EQ(WaitObject_wait(w, 10000, &signalled), SHIM_NO_ERROR);
  ASSERT_EQ(signalled, 1);
  ASSERT_EQ(IStreamGrabber_retrieve_result(g, &r, &ready), SHIM_NO_ERROR);
  ASSERT_EQ(ready, 1);
  uint8_t status = 0;
  EXPECT_EQ(GrabResult_status(r, &status), SHIM_NO_ERROR);
  // 4 is the Failed status byte.
  EXPECT_EQ(status, 4);
  ShimStdString* s = std_string_new();
  EXPECT_EQ(GrabResult_error_description(r, s), SHIM_NO_ERROR);
  // The description numbers frames from 1, so the first frame is "frame 1".
  EXPECT_STREQ(std_string_c_str(s), "injected grab failure of frame 1");
  std_string_delete(s);
  ShimBufferHandle back = nullptr;
  EXPECT_EQ(GrabResult_handle(r, &back), SHIM_NO_ERROR);
  // The result carries the handle of the buffer that was registered and queued.
  EXPECT_EQ(back, h);
  EXPECT_EQ(GrabResult_delete(r), SHIM_NO_ERROR);
}

// A plain TEST with no ShimTest fixture, so Pylon_initialize has not been called when the version
// is read.
TEST(ShimVersion, AvailableBeforeTheSessionStarts) {
  const char* v = nullptr;
  ASSERT_EQ(Pylon_getVersionString(&v), SHIM_NO_ERROR);
  EXPECT_STREQ(v, "5.0.9-emulated");
}

}  // namespace
