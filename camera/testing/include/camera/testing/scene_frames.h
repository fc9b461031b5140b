#pragma once
// Frames of the emulated camera's spots scene, for benchmarks that need
// realistic pictures without a camera.
#include <cstdint>
#include <vector>

#include "camera/camera_frame.h"

namespace camera::testing {

// `count` MONO8 frames of `width` x `height` (stride = width) showing
// `spots` spots (0: the empty view), the scene of blocks first, first + 8,
// ...; host_frame_number first + i, host time now.
std::vector<CameraFrame> scene_frames(uint32_t width, uint32_t height, uint32_t spots, int count, uint64_t first);

}  // namespace camera::testing
