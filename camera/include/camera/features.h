#pragma once
// Values of camera features. Variant names are also the camera's symbolic
// feature values and the JSON form (`name` / `*_from_name`).
#include <cstdint>
#include <optional>
#include <string_view>

namespace camera {

enum class AutoMode : uint8_t { Off = 0, Once = 1, Continuous = 2 };
enum class TriggerMode : uint8_t { Off = 0, On = 1 };
enum class TriggerSelector : uint8_t { AcquisitionStart = 0, FrameStart = 1, FrameBurstStart = 2 };
enum class AcquisitionMode : uint8_t { Continuous = 0, SingleFrame = 1, MultiFrame = 2 };

// Which per-frame metadata chunk the chunk features address.
enum class ChunkSelector : uint8_t {
  Image,
  OffsetX,
  OffsetY,
  Width,
  Height,
  PixelFormat,
  PixelDynamicRangeMax,
  PixelDynamicRangeMin,
  Timestamp,
  LineStatusAll,
  CounterValue,
  TimerValue,
  EncoderValue,
  ExposureTime,
  Gain,
  BlackLevel,
  LinePitch,
  FrameID,
  SourceID,
  SourceIDValue,
  RegionID,
  RegionIDValue,
  ComponentID,
  ComponentIDValue,
  TransferBlockID,
  TransferStreamID,
  TransferQueueCurrentBlockCount,
  StreamChannelID,
  Scan3dDistanceUnit,
  Scan3dOutputMode,
  Scan3dCoordinateSystem,
  Scan3dCoordinateSystemReference,
  Scan3dCoordinateScale,
  Scan3dCoordinateOffset,
  Scan3dInvalidDataFlag,
  Scan3dInvalidDataValue,
  Scan3dAxisMin,
  Scan3dAxisMax,
  Scan3dCoordinateTransformValue,
  Scan3dCoordinateReferenceValue,
};
inline constexpr int kChunkSelectorCount = 40;

// The variant name, which is also the debug text ("Continuous", "On").
std::string_view name(AutoMode v);
std::string_view name(TriggerMode v);
std::string_view name(TriggerSelector v);
std::string_view name(AcquisitionMode v);
std::string_view name(ChunkSelector v);

// The variant with exactly this name, or nullopt.
std::optional<AutoMode> auto_mode_from_name(std::string_view s);
std::optional<TriggerMode> trigger_mode_from_name(std::string_view s);
std::optional<TriggerSelector> trigger_selector_from_name(std::string_view s);
std::optional<AcquisitionMode> acquisition_mode_from_name(std::string_view s);
std::optional<ChunkSelector> chunk_selector_from_name(std::string_view s);

}  // namespace camera
