// The feature nodes of an emulated camera and of its stream grabber.
#include <algorithm>
#include <cmath>

#include "camera-emulator/exception.h"
#include "device_core.h"

namespace camemu {
namespace {

// Rule presets for the nodes below. Node::check_write itself tests only writable; the other flags
// reach the host through NodeHost::check_write.
constexpr NodeRules kReadOnly{.writable = false};
constexpr NodeRules kSetup{.locked_while_acquiring = true};
constexpr NodeRules kGrabberSetup{.locked_while_prepared = true, .grabber_node = true};
constexpr NodeRules kGrabber{.grabber_node = true};
constexpr NodeRules kGrabberReadOnly{.writable = false, .grabber_node = true};

// Rounds toward zero to a multiple of step. For example, align_down(1023, 2) is 1022, which for
// the non-negative sizes used here is rounding down.
int64_t align_down(int64_t v, int64_t step) { return v / step * step; }

}  // namespace

// Fills nodes and keeps in f_ the nodes the device reads back. The lambdas set here run later,
// inside a node's set_value, read or execute after Node::lock() has taken mu_, so they use only
// the _locked accessors.
void DeviceCore::build_device_features() {
  NodeMap& m = nodes;
  const bool sfnc2 = cfg.sfnc >= 2;
  const bool mono = cfg.filter == ColorFilter::None;
  const int64_t step = mono ? 1 : 2;  // Bayer images keep whole 2x2 cells
  const int64_t sensor_w = cfg.width, sensor_h = cfg.height;

  // Each helper adds a node hosted by this core and returns a reference to it, which f_ keeps. The
  // map holds each node through a unique_ptr, so the node object itself does not move.
  auto integer = [&](const char* name, IntegerNode::Def d) -> IntegerNode& {
    return m.add(std::make_unique<IntegerNode>(name, this, d));
  };
  auto floating = [&](const char* name, FloatNode::Def d) -> FloatNode& {
    return m.add(std::make_unique<FloatNode>(name, this, d));
  };
  auto boolean = [&](const char* name, BooleanNode::Def d) -> BooleanNode& {
    return m.add(std::make_unique<BooleanNode>(name, this, d));
  };
  auto text = [&](const char* name, StringNode::Def d) -> StringNode& {
    return m.add(std::make_unique<StringNode>(name, this, d));
  };
  auto enumeration = [&](const char* name, EnumerationNode::Def d) -> EnumerationNode& {
    return m.add(std::make_unique<EnumerationNode>(name, this, d));
  };
  auto command = [&](const char* name) -> CommandNode& { return m.add(std::make_unique<CommandNode>(name, this)); };

  m.add(std::make_unique<CategoryNode>("Root", this));

  // Identification.
  text("DeviceVendorName", {.value = cfg.vendor, .rules = kReadOnly});
  text("DeviceModelName", {.value = cfg.model, .rules = kReadOnly});
  text("DeviceVersion", {.value = "camera-emulator", .rules = kReadOnly});
  text("DeviceFirmwareVersion", {.value = "1.0", .rules = kReadOnly});
  // SFNC 2 calls the serial DeviceSerialNumber; older versions publish the same value as DeviceID.
  text(sfnc2 ? "DeviceSerialNumber" : "DeviceID", {.value = cfg.serial, .rules = kReadOnly});
  text("DeviceUserID", {.value = "", .max_length = 1024, .rules = {}});
  integer("DeviceSFNCVersionMajor", {.value = cfg.sfnc, .rules = kReadOnly});
  // Reports version 2.0 when sfnc is at least 2, and cfg.sfnc.4 otherwise.
  integer("DeviceSFNCVersionMinor", {.value = sfnc2 ? 0 : 4, .rules = kReadOnly});
  integer("DeviceSFNCVersionSubMinor", {.value = 0, .rules = kReadOnly});

  // Image format and region of interest.
  integer("SensorWidth", {.value = sensor_w, .rules = kReadOnly});
  integer("SensorHeight", {.value = sensor_h, .rules = kReadOnly});
  f_.bin_h = &integer("BinningHorizontal", {.value = 1, .min = 1, .max = 4, .rules = kSetup});
  f_.bin_v = &integer("BinningVertical", {.value = 1, .min = 1, .max = 4, .rules = kSetup});
  // Largest width at the current binning, kept to whole Bayer cells. For example, a 1000-pixel
  // color sensor with BinningHorizontal 3 gives 1000 / 3 = 333, which aligns down to 332.
  auto width_max = [this, sensor_w, step] { return align_down(sensor_w / f_.bin_h->value_locked(), step); };
  auto height_max = [this, sensor_h, step] { return align_down(sensor_h / f_.bin_v->value_locked(), step); };
  IntegerNode& wmax = integer("WidthMax", {.rules = kReadOnly});
  wmax.compute = width_max;
  IntegerNode& hmax = integer("HeightMax", {.rules = kReadOnly});
  hmax.compute = height_max;
  // The static max is the unbinned sensor size; the max_fn set below supplies the bound that
  // accounts for binning and offset.
  f_.width = &integer("Width", {.value = sensor_w, .min = step, .max = sensor_w, .inc = step, .rules = kSetup});
  f_.height = &integer("Height", {.value = sensor_h, .min = step, .max = sensor_h, .inc = step, .rules = kSetup});
  // Offsets start at 0 with a static max of 0; their usable range comes from max_fn.
  f_.offset_x = &integer("OffsetX", {.value = 0, .min = 0, .max = 0, .inc = step, .rules = {}});
  f_.offset_y = &integer("OffsetY", {.value = 0, .min = 0, .max = 0, .inc = step, .rules = {}});
  // Size and offset bound each other. At width_max 1000 and OffsetX 200, Width may reach 800, and
  // with Width 800, OffsetX may reach 200.
  f_.width->max_fn = [=, this] { return width_max() - f_.offset_x->value_locked(); };
  f_.height->max_fn = [=, this] { return height_max() - f_.offset_y->value_locked(); };
  f_.offset_x->max_fn = [=, this] { return width_max() - f_.width->value_locked(); };
  f_.offset_y->max_fn = [=, this] { return height_max() - f_.height->value_locked(); };
  // Binning scales the region with the pixels, as far as it still fits.
  auto rebin = [step](IntegerNode* size, IntegerNode* offset, int64_t max, int64_t old_bin, int64_t new_bin) {
    int64_t s = std::clamp(align_down(size->value_locked() * old_bin / new_bin, step), step, max);
    // The upper bound max - s is not negative because s was already clamped to max.
    int64_t o = std::clamp(align_down(offset->value_locked() * old_bin / new_bin, step), int64_t{0}, max - s);
    size->store_locked(s);
    offset->store_locked(o);
  };
  // IntegerNode::set_value stores the new binning before calling on_set, so width_max() here
  // already divides by new_bin.
  f_.bin_h->on_set = [=, this](int64_t old_bin, int64_t new_bin) {
    rebin(f_.width, f_.offset_x, width_max(), old_bin, new_bin);
  };
  f_.bin_v->on_set = [=, this](int64_t old_bin, int64_t new_bin) {
    rebin(f_.height, f_.offset_y, height_max(), old_bin, new_bin);
  };

  const std::string filter = color_filter_name(cfg.filter);
  // Color cameras offer Mono8 plus 8- and 12-bit formats named after the filter, and default to
  // the 8-bit filter format at index 1. Mono cameras default to Mono8.
  std::vector<std::string> formats = mono ? std::vector<std::string>{"Mono8", "Mono12", "Mono16"}
                                          : std::vector<std::string>{"Mono8", filter + "8", filter + "12"};
  f_.pixel_format = &enumeration("PixelFormat", {.entries = formats, .value = formats[mono ? 0 : 1], .rules = kSetup});
  // The EnumerationNode constructor throws InvalidArgumentException if the configured filter name
  // is not one of these entries.
  enumeration("PixelColorFilter",
              {.entries = {"None", "BayerRG", "BayerBG", "BayerGB", "BayerGR"}, .value = filter, .rules = kReadOnly});
  integer("PixelDynamicRangeMin", {.value = 0, .rules = kReadOnly});
  // Computed on each read from the current geometry; for example, 12 bits give 4095.
  integer("PixelDynamicRangeMax", {.rules = kReadOnly}).compute = [this] {
    return (int64_t{1} << geometry_locked().bits) - 1;
  };
  integer("PayloadSize", {.rules = kReadOnly}).compute = [this] { return int64_t(geometry_locked().payload_size()); };

  // Exposure and gain.
  f_.exposure_auto =
      &enumeration("ExposureAuto", {.entries = {"Off", "Once", "Continuous"}, .value = "Off", .rules = {}});
  enumeration("ExposureMode", {.entries = {"Timed"}, .value = "Timed", .rules = {}});
  f_.exposure =
      &floating(sfnc2 ? "ExposureTime" : "ExposureTimeAbs", {.value = 10000, .min = 20, .max = 1e6, .rules = {}});
  // check_write turns a non-empty text into an AccessException, so exposure can be written only
  // while ExposureAuto is Off.
  f_.exposure->write_blocker = [this]() -> std::string {
    return f_.exposure_auto->value_locked() == "Off" ? "" : "ExposureAuto is not Off";
  };
  f_.gain_auto = &enumeration("GainAuto", {.entries = {"Off", "Once", "Continuous"}, .value = "Off", .rules = {}});
  enumeration("GainSelector", {.entries = {"All"}, .value = "All", .rules = {}});
  auto gain_blocker = [this]() -> std::string {
    return f_.gain_auto->value_locked() == "Off" ? "" : "GainAuto is not Off";
  };
  // Only one of Gain and GainRaw is created. The other stays null in f_, so readers of f_ must
  // check which one exists.
  if (sfnc2) {
    f_.gain = &floating("Gain", {.value = 0, .min = 0, .max = 24, .rules = {}});
    f_.gain->write_blocker = gain_blocker;
  } else {
    f_.gain_raw = &integer("GainRaw", {.value = 0, .min = 0, .max = 668, .rules = {}});
    f_.gain_raw->write_blocker = gain_blocker;
  }

  // Triggers (mode and source are kept per selector).
  f_.trigger_selector = &enumeration(
      "TriggerSelector",
      {.entries = {"AcquisitionStart", "FrameStart", "FrameBurstStart"}, .value = "FrameStart", .rules = {}});
  f_.trigger_mode = &enumeration("TriggerMode", {.entries = {"Off", "On"}, .value = "Off", .rules = {}});
  // After selected_by, TriggerMode holds one value per TriggerSelector entry, all starting at Off.
  // Each read or write uses the slot of the currently selected entry.
  f_.trigger_mode->selected_by(f_.trigger_selector);
  f_.trigger_source = &enumeration("TriggerSource", {.entries = {"Software", "Line1"}, .value = "Line1", .rules = {}});
  f_.trigger_source->selected_by(f_.trigger_selector);
  // Counts a trigger only when trigger_blocks_locked sets its flag. Otherwise executing the
  // command changes no core state here, apart from the host's command_executed.
  command("TriggerSoftware").on_execute = [this] {
    bool software = false;
    trigger_blocks_locked(&software);
    if (software) ++triggers_;
  };

  // Acquisition.
  f_.acquisition_mode =
      &enumeration("AcquisitionMode",
                   {.entries = {"Continuous", "SingleFrame", "MultiFrame"}, .value = "Continuous", .rules = kSetup});
  f_.frame_count = &integer("AcquisitionFrameCount", {.value = 1, .min = 1, .max = 255, .rules = {}});
  // Both run inside CommandNode::execute under mu_, after check_write has passed.
  command("AcquisitionStart").on_execute = [this] { start_acquisition_locked(); };
  command("AcquisitionStop").on_execute = [this] { stop_acquisition_locked(); };
  f_.frame_rate_enable = &boolean("AcquisitionFrameRateEnable", {.value = false, .rules = {}});
  // A configured fps of zero or less falls back to 100.
  f_.frame_rate = &floating(sfnc2 ? "AcquisitionFrameRate" : "AcquisitionFrameRateAbs",
                            {.value = cfg.fps > 0 ? cfg.fps : 100, .min = 0.1, .max = 100000, .rules = {}});
  // A frame_rate_locked of zero or less reads as 100000, the frame rate maximum.
  floating(sfnc2 ? "ResultingFrameRate" : "ResultingFrameRateAbs", {.rules = kReadOnly}).compute = [this] {
    const double fps = frame_rate_locked();
    return fps > 0 ? fps : 100000.0;
  };

  // Chunks (enabled per selector; the emulator appends no chunk data).
  EnumerationNode& chunk_selector = enumeration(
      "ChunkSelector", {.entries = {"Image", "OffsetX", "OffsetY", "Width", "Height", "PixelFormat", "Timestamp",
                                    "ExposureTime", "Gain", "LineStatusAll", "CounterValue", "FrameID", "PayloadCRC16"},
                        .value = "Image",
                        .rules = {}});
  boolean("ChunkModeActive", {.value = false, .rules = kSetup});
  // ChunkEnable keeps one flag per ChunkSelector entry, 13 in all, each starting false.
  boolean("ChunkEnable", {.value = false, .rules = {}}).selected_by(&chunk_selector);

  // Transport.
  integer("GevSCPSPacketSize", {.value = 1500, .min = 220, .max = 16404, .inc = 4, .rules = kSetup});
  integer("GevSCPD", {.value = 0, .min = 0, .max = 65535, .rules = {}});
}

// Fills grabber_nodes. register_buffer reads MaxNumBuffer and MaxBufferSize, and kGrabberSetup
// marks both as setup values tied to the prepared grab.
void DeviceCore::build_grabber_features() {
  NodeMap& m = grabber_nodes;
  auto integer = [&](const char* name, IntegerNode::Def d) -> IntegerNode& {
    return m.add(std::make_unique<IntegerNode>(name, this, d));
  };
  f_.max_num_buffer = &integer("MaxNumBuffer", {.value = 16, .min = 1, .max = 1024, .rules = kGrabberSetup});
  f_.max_buffer_size =
      &integer("MaxBufferSize", {.value = 131072, .min = 1, .max = int64_t{1} << 30, .rules = kGrabberSetup});
  m.add(std::make_unique<BooleanNode>("EnableResend", this, BooleanNode::Def{.value = true, .rules = kGrabber}));
  integer("PacketTimeout", {.value = 40, .min = 0, .max = 10000, .rules = kGrabber});
  // The statistics are computed from core counters on each read; the resend count stays 0.
  integer("Statistic_Total_Buffer_Count", {.rules = kGrabberReadOnly}).compute = [this] { return int64_t(delivered_); };
  integer("Statistic_Failed_Buffer_Count", {.rules = kGrabberReadOnly}).compute = [this] {
    return int64_t(stats_.frames_failed);
  };
  integer("Statistic_Buffer_Underrun_Count", {.rules = kGrabberReadOnly}).compute = [this] {
    return int64_t(stats_.underruns);
  };
  integer("Statistic_Resend_Request_Count", {.value = 0, .rules = kGrabberReadOnly});
}

}  // namespace camemu
