/*
 * Turns the CAMERA_EMULATOR_DEVICES text into one DeviceConfig per camera. parse_device_list
 * splits the text at ';' and passes each trimmed entry to parse_one with its zero-based position.
 * parse_one splits the entry at ',' into key=value items and checks each value against a fixed
 * range or word list. Every error goes through bad, which throws InvalidArgumentException naming
 * the camera. devices_from_environment reads the variable and falls back to a single default
 * camera when it is unset.
 */
#include "camera-emulator/config.h"

#include <cmath>
#include <cstdlib>
#include <set>

#include "camera-emulator/exception.h"
#include "common/int_parse.h"

namespace camemu {
namespace {

constexpr const char* kVar = "CAMERA_EMULATOR_DEVICES";

// Strips only spaces and tabs from both ends; newlines and other whitespace stay part of the text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Always returns at least one piece and keeps empty pieces: "a,,b" gives "a", "", "b", and ""
// gives one empty piece, so callers see empty entries and can reject them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// index is zero-based, but the message shows index + 1, so the first entry is reported as "camera
// 1".
[[noreturn]] void bad(size_t index, std::string_view what) {
  throw InvalidArgumentException(std::string(kVar) + ": camera " + std::to_string(index + 1) + ": " +
                                 std::string(what));
}

// Accepts only what parse_int takes for uint64_t, then checks the inclusive range lo..hi; for
// example, "width=8" is rejected because 8 < 16.
uint64_t number(size_t index, std::string_view key, std::string_view value, uint64_t lo, uint64_t hi) {
  auto r = q2::parse_int<uint64_t>(value);
  if (!r.ok() || *r < lo || *r > hi)
    bad(index, std::string(key) + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                   ", not '" + std::string(value) + "'");
  return *r;
}

double rate(size_t index, std::string_view value) {
  std::string text(value);
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // strtod must consume the whole text, so "30fps" stops at 'f' and is rejected. The empty check
  // is needed because strtod of "" leaves end at the text's end.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0 || v > 100000)
    bad(index, "fps must be a number from 0 to 100000, not '" + text + "'");
  return v;
}

// Splits at '+' and drops blank names, so "Gain++Width" gives two names.
std::vector<std::string> names(std::string_view value) {
  std::vector<std::string> out;
  for (auto part : split(value, '+'))
    if (!trim(part).empty()) out.emplace_back(trim(part));
  return out;
}

DeviceConfig parse_one(size_t index, std::string_view text) {
  DeviceConfig c;
  // The default serial follows the position: the camera at index 0 gets 10000001, and the one at
  // index 2 gets 10000003. A serial key replaces it.
  c.serial = std::to_string(10000001 + index);
  bool model_given = false;
  // The entry "default" keeps every default; any other entry must be a comma list of key=value
  // items.
  if (text != "default") {
    std::set<std::string, std::less<>> seen;
    for (auto item : split(text, ',')) {
      item = trim(item);
      size_t eq = item.find('=');
      if (eq == std::string_view::npos) bad(index, "expected key=value, got '" + std::string(item) + "'");
      std::string_view key = trim(item.substr(0, eq)), value = trim(item.substr(eq + 1));
      // Keys are trimmed before this check, so "fps=1, fps =2" is also rejected as a repeated key.
      if (!seen.insert(std::string(key)).second) bad(index, "key " + std::string(key) + " given twice");
      if (key == "serial") {
        if (value.empty()) bad(index, "serial must not be empty");
        c.serial = value;
      } else if (key == "model") {
        c.model = value;
        model_given = true;
      } else if (key == "vendor") {
        c.vendor = value;
      } else if (key == "width") {
        c.width = static_cast<uint32_t>(number(index, key, value, 16, 16384));
      } else if (key == "height") {
        c.height = static_cast<uint32_t>(number(index, key, value, 16, 16384));
      } else if (key == "fps") {
        c.fps = rate(index, value);
      } else if (key == "sfnc") {
        c.sfnc = static_cast<int>(number(index, key, value, 1, 2));
      } else if (key == "filter") {
        static const ColorFilter all[] = {ColorFilter::None, ColorFilter::BayerRG, ColorFilter::BayerBG,
                                          ColorFilter::BayerGB, ColorFilter::BayerGR};
        bool found = false;
        // The accepted words are exactly the texts color_filter_name returns for the five filters.
        for (ColorFilter f : all)
          if (value == color_filter_name(f)) c.filter = f, found = true;
        if (!found)
          bad(index, "filter must be None, BayerRG, BayerBG, BayerGB or BayerGR, not '" + std::string(value) + "'");
      } else if (key == "scene") {
        if (value == "spots")
          c.scene = SceneKind::Spots;
        else if (value == "ramp")
          c.scene = SceneKind::Ramp;
        else
          bad(index, "scene must be spots or ramp, not '" + std::string(value) + "'");
      } else if (key == "seed") {
        c.seed = number(index, key, value, 0, UINT64_MAX);
      } else if (key == "spots") {
        c.spots = static_cast<uint32_t>(number(index, key, value, 0, 64));
      } else if (key == "noise") {
        c.noise = static_cast<uint32_t>(number(index, key, value, 0, 16));
      } else if (key == "timestamps") {
        if (value == "on")
          c.timestamps = true;
        else if (value == "off")
          c.timestamps = false;
        else
          bad(index, "timestamps must be on or off, not '" + std::string(value) + "'");
      } else if (key == "streams") {
        c.streams = static_cast<uint32_t>(number(index, key, value, 0, 1));
      } else if (key == "missing") {
        c.missing = names(value);
      } else if (key == "refuse") {
        c.refuse = names(value);
      } else if (key == "fail_every") {
        c.fail_every = number(index, key, value, 1, UINT64_MAX);
      } else if (key == "cancel_every") {
        c.cancel_every = number(index, key, value, 1, UINT64_MAX);
      } else if (key == "stall_after") {
        c.stall_after = number(index, key, value, 0, UINT64_MAX);
      } else if (key == "unplug_after") {
        c.unplug_after = number(index, key, value, 0, UINT64_MAX);
      } else {
        bad(index, "unknown key '" + std::string(key) + "'");
      }
    }
  }
  // This check runs after the whole entry is read, because width, height and filter may come in
  // any order.
  if (c.filter != ColorFilter::None && (c.width % 2 || c.height % 2))
    bad(index, "a colour camera needs an even width and height");
  // For example, width=1280,height=960,filter=BayerRG with no model gives "Emulated 1280x960
  // Color".
  if (!model_given)
    c.model = "Emulated " + std::to_string(c.width) + "x" + std::to_string(c.height) +
              (c.filter == ColorFilter::None ? " Mono" : " Color");
  return c;
}

}  // namespace

const char* color_filter_name(ColorFilter f) {
  switch (f) {
    case ColorFilter::None:
      return "None";
    case ColorFilter::BayerRG:
      return "BayerRG";
    case ColorFilter::BayerBG:
      return "BayerBG";
    case ColorFilter::BayerGB:
      return "BayerGB";
    case ColorFilter::BayerGR:
      return "BayerGR";
  }
  // Reached only for a value that matches none of the enumerators.
  return "None";
}

std::vector<DeviceConfig> parse_device_list(std::string_view text) {
  std::vector<DeviceConfig> out;
  // Blank text gives no cameras. An unset variable instead gives one default camera.
  if (trim(text).empty()) return out;
  auto parts = split(text, ';');
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = trim(parts[i]);
    // "default;;default" fails at camera 2. A trailing ';' also leaves an empty last entry and
    // fails.
    if (part.empty()) bad(i, "empty camera entry (write 'default' for a camera with default settings)");
    out.push_back(parse_one(i, part));
  }
  return out;
}

std::vector<DeviceConfig> devices_from_environment() {
  const char* v = std::getenv(kVar);
  if (!v) return parse_device_list("default");
  return parse_device_list(v);
}

}  // namespace camemu
