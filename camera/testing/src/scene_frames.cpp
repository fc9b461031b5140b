#include "camera/testing/scene_frames.h"

#include <chrono>

#include "camera-emulator/scene.h"

namespace camera::testing {

// Renders count frames of the emulator's spots scene into fresh MONO8 buffers sized by the frame
// geometry, with one renderer serving all of them.
std::vector<CameraFrame> scene_frames(uint32_t width, uint32_t height, uint32_t spots, int count, uint64_t first) {
  const camemu::SceneParams params{width, height, 1, spots, 3};
  const camemu::FrameGeometry g{width, height};
  camemu::SceneRenderer renderer(camemu::SceneKind::Spots, params);
  std::vector<CameraFrame> out;
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    CameraFrame f;
    f.roi.width = width;
    f.roi.height = height;
    f.stride = width;
    f.image_data.resize(g.payload_size());
    // The scene block advances by 8 per frame while host_frame_number advances by 1. Host times
    // come from the wall clock, so they differ between runs.
    renderer.render(g, first + uint64_t(i) * 8, 1.0, f.image_data.data());
    f.host_frame_number = first + uint64_t(i);
    f.host_timestamp = Timestamp(std::chrono::system_clock::now().time_since_epoch());
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace camera::testing
