#pragma once
// The emulated cameras, as CAMERA_EMULATOR_DEVICES describes them.
//
// Unset: one default camera. Empty: no camera. Otherwise cameras separated
// by ";", each either the word "default" or comma-separated key=value pairs
// (keys and their defaults: see DeviceConfig and the README), e.g.
//   CAMERA_EMULATOR_DEVICES="serial=1001,fps=200,scene=ramp;sfnc=1,filter=BayerRG"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camemu {

enum class SceneKind { Spots, Ramp };
enum class ColorFilter { None, BayerRG, BayerBG, BayerGB, BayerGR };

const char* color_filter_name(ColorFilter f);  // "None", "BayerRG", ...

struct DeviceConfig {
  std::string serial;               // default: 10000001, 10000002, ... by position
  std::string model;                // default: "Emulated <w>x<h> Mono" or "... Color"
  std::string vendor = "Emulated";  // the camera's name is <vendor>-<serial>
  uint32_t width = 640;             // sensor size in pixels
  uint32_t height = 480;
  double fps = 100;                        // 0: as fast as the queued buffers allow
  int sfnc = 2;                            // 1: older feature names (ExposureTimeAbs, GainRaw, ...)
  ColorFilter filter = ColorFilter::None;  // a colour filter gives Bayer pixel formats
  SceneKind scene = SceneKind::Spots;
  uint64_t seed = 1;
  uint32_t spots = 5;      // number of moving spots (bright and dark)
  uint32_t noise = 3;      // per-pixel noise amplitude in grey levels
  bool timestamps = true;  // false: every grab result has time stamp 0
  uint32_t streams = 1;    // stream-grabber channels (0 or 1)

  // Fault injection.
  std::vector<std::string> missing;      // features absent from the node maps
  std::vector<std::string> refuse;       // features whose every write is refused
  uint64_t fail_every = 0;               // every N-th frame (by block id) fails
  uint64_t cancel_every = 0;             // every N-th frame (by block id) is cancelled
  std::optional<uint64_t> stall_after;   // no frame after the N-th
  std::optional<uint64_t> unplug_after;  // the device is removed after the N-th frame
};

// Parses a device-list text. Throws InvalidArgumentException naming the
// offending entry.
std::vector<DeviceConfig> parse_device_list(std::string_view text);

// The list the environment asks for (unset: one default camera).
std::vector<DeviceConfig> devices_from_environment();

}  // namespace camemu
