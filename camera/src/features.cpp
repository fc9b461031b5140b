/*
 * Maps each feature enum to its variant name and back through one constant name table per enum,
 * indexed by the enum's underlying value. Lookup from a name is a linear, case-sensitive scan that
 * returns the first index whose text matches exactly.
 */
#include "camera/features.h"

#include <array>

namespace camera {
namespace {

// Each table lists names in the enum's numeric order, so entry i must be the name of value i;
// reordering either side swaps names silently.
constexpr std::array<std::string_view, 3> kAutoMode = {"Off", "Once", "Continuous"};
constexpr std::array<std::string_view, 2> kTriggerMode = {"Off", "On"};
constexpr std::array<std::string_view, 3> kTriggerSelector = {"AcquisitionStart", "FrameStart", "FrameBurstStart"};
constexpr std::array<std::string_view, 3> kAcquisitionMode = {"Continuous", "SingleFrame", "MultiFrame"};
// Sized by kChunkSelectorCount, so the count and the enum must grow together with this list.
constexpr std::array<std::string_view, kChunkSelectorCount> kChunkSelector = {
    "Image",
    "OffsetX",
    "OffsetY",
    "Width",
    "Height",
    "PixelFormat",
    "PixelDynamicRangeMax",
    "PixelDynamicRangeMin",
    "Timestamp",
    "LineStatusAll",
    "CounterValue",
    "TimerValue",
    "EncoderValue",
    "ExposureTime",
    "Gain",
    "BlackLevel",
    "LinePitch",
    "FrameID",
    "SourceID",
    "SourceIDValue",
    "RegionID",
    "RegionIDValue",
    "ComponentID",
    "ComponentIDValue",
    "TransferBlockID",
    "TransferStreamID",
    "TransferQueueCurrentBlockCount",
    "StreamChannelID",
    "Scan3dDistanceUnit",
    "Scan3dOutputMode",
    "Scan3dCoordinateSystem",
    "Scan3dCoordinateSystemReference",
    "Scan3dCoordinateScale",
    "Scan3dCoordinateOffset",
    "Scan3dInvalidDataFlag",
    "Scan3dInvalidDataValue",
    "Scan3dAxisMin",
    "Scan3dAxisMax",
    "Scan3dCoordinateTransformValue",
    "Scan3dCoordinateReferenceValue",
};

// The same text can mean different values in different tables: "Continuous" is index 2 in
// kAutoMode, giving AutoMode::Continuous, but index 0 in kAcquisitionMode, giving
// AcquisitionMode::Continuous.
template <class E, size_t N>
std::optional<E> find(const std::array<std::string_view, N>& names, std::string_view s) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == s) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace

std::string_view name(AutoMode v) { return kAutoMode[static_cast<size_t>(v)]; }
std::string_view name(TriggerMode v) { return kTriggerMode[static_cast<size_t>(v)]; }
std::string_view name(TriggerSelector v) { return kTriggerSelector[static_cast<size_t>(v)]; }
std::string_view name(AcquisitionMode v) { return kAcquisitionMode[static_cast<size_t>(v)]; }
// Indexes without a range check, so v must be one of the declared selectors.
std::string_view name(ChunkSelector v) { return kChunkSelector[static_cast<size_t>(v)]; }

std::optional<AutoMode> auto_mode_from_name(std::string_view s) { return find<AutoMode>(kAutoMode, s); }
std::optional<TriggerMode> trigger_mode_from_name(std::string_view s) { return find<TriggerMode>(kTriggerMode, s); }
std::optional<TriggerSelector> trigger_selector_from_name(std::string_view s) {
  return find<TriggerSelector>(kTriggerSelector, s);
}
std::optional<AcquisitionMode> acquisition_mode_from_name(std::string_view s) {
  return find<AcquisitionMode>(kAcquisitionMode, s);
}
std::optional<ChunkSelector> chunk_selector_from_name(std::string_view s) {
  return find<ChunkSelector>(kChunkSelector, s);
}

}  // namespace camera
