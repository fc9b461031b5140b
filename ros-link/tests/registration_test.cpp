/*
 * Tests the registration helpers: deriving the ROS name from a camera name, the registration JSON
 * with binning applied, and decoding the listen-address answer in its object and array forms.
 */
#include "ros-link/registration.h"

#include <gtest/gtest.h>

namespace ros_link {
namespace {

TEST(RosName, ReplacesEveryDashOnly) {
  EXPECT_EQ(ros_name("cam-1-left"), "cam_1_left");
  // Spaces, dots and slashes are kept, so the result may still not be a valid ROS base name.
  EXPECT_EQ(ros_name("Basler a.b/c"), "Basler a.b/c");
}

TEST(CameraRegistrationInfo, SizeTimesBinning) {
  // No binning and binning 1 give the same size, while binning 2 doubles both width and height.
  // The framerate is 100.0 in each case.
  EXPECT_EQ(camera_registration_info_json(1280, 1024, std::nullopt),
            R"({"expected_trigger_framerate":100.0,"width":1280,"height":1024})");
  EXPECT_EQ(camera_registration_info_json(1280, 1024, 1),
            R"({"expected_trigger_framerate":100.0,"width":1280,"height":1024})");
  EXPECT_EQ(camera_registration_info_json(1280, 1024, 2),
            R"({"expected_trigger_framerate":100.0,"width":2560,"height":2048})");
}

struct AddrCase {
  const char* json;
  // When decoding must fail, this is null and debug_or_error holds the expected error, or null if
  // its text is not compared.
  const char* listen;  // null: refused
  const char* debug_or_error;
};

TEST(AddrInfo, DecodesBothFormsAndRefusesTheRest) {
  // A filename field takes precedence over host and port. A one-element array reads as a filename,
  // even "h", and a two-element one as host and port. Ports must fit an unsigned 32-bit value.
  // Unknown fields are ignored, but duplicate ones are refused.
  const AddrCase cases[] = {
      {R"({"filename":"/tmp/detections.sock"})", "file:///tmp/detections.sock",
       R"(UnixDomainSocket(AddrInfoUnixDomainSocket { filename: "/tmp/detections.sock" }))"},
      {R"({"host":"192.168.1.10","port":28931})", "192.168.1.10:28931",
       R"(IpAddr(AddrInfoIP { host: "192.168.1.10", port: 28931 }))"},
      {R"( {"filename":"/tmp/x","host":"h","port":1} )", "file:///tmp/x", nullptr},
      {R"(["/tmp/y"])", "file:///tmp/y", nullptr},
      {R"(["h", 7])", "h:7", nullptr},
      {R"({"host":"h","port":4294967295,"extra":[1]})", "h:4294967295", nullptr},
      {R"({"host":"192.168.1.10","port":-1})", nullptr,
       "invalid value: integer `-1`, expected u32 at line 1 column 33"},
      {R"({"port":28931})", nullptr, "missing field `host` at line 1 column 14"},
      {R"({"host":"h","port":4294967296})", nullptr,
       "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"host":"h","port":1.5})", nullptr, "invalid type: floating point `1.5`, expected u32 at line 1 column 23"},
      {R"({"host":"h","port":1,"port":2})", nullptr, "duplicate field `port` at line 1 column 30"},
      {R"(["h"])", "file://h", nullptr},
      {R"([7])", nullptr, "invalid length 1, expected struct AddrInfoIP with 2 elements at line 1 column 3"},
      {R"(["h", 1, 2])", nullptr, "invalid length 3, expected fewer elements in array at line 1 column 11"},
      {R"(5)", nullptr, "invalid type: integer `5`, expected struct AddrInfoIP at line 1 column 1"},
      {"not json", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = decode_addr_info(c.json);
    if (c.listen) {
      ASSERT_TRUE(r.ok()) << r.error().display();
      EXPECT_EQ(listen_address(*r), c.listen);
      if (c.debug_or_error) {
        EXPECT_EQ(debug(*r), c.debug_or_error);
      }
    } else {
      ASSERT_FALSE(r.ok());
      if (c.debug_or_error) {
        EXPECT_EQ(r.error().display(), c.debug_or_error);
      }
    }
  }
}

}  // namespace
}  // namespace ros_link
