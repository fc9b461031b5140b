// Prints where the emulated camera's spots are, so tests can compare the
// points the program reports with the truth.
//
//   e2e-spots FIRST LAST   (block ids, inclusive)
//
// The camera is the first of CAMERA_EMULATOR_DEVICES (unset: the default
// camera). One JSON line per block id:
//   {"block":7,"spots":[[x,y,amplitude],...]}
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "camera-emulator/config.h"
#include "camera-emulator/scene.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FIRST_BLOCK LAST_BLOCK\n", argv[0]);
    return 2;
  }
  try {
    auto devices = camemu::devices_from_environment();
    if (devices.empty()) {
      std::fprintf(stderr, "no emulated camera configured\n");
      return 1;
    }
    const auto& d = devices.front();
    camemu::SceneParams scene{d.width, d.height, d.seed, d.spots, d.noise};
    const uint64_t first = std::strtoull(argv[1], nullptr, 10);
    const uint64_t last = std::strtoull(argv[2], nullptr, 10);
    for (uint64_t b = first; b <= last; ++b) {
      std::printf("{\"block\":%llu,\"spots\":[", static_cast<unsigned long long>(b));
      const char* sep = "";
      for (const auto& s : camemu::spots_at(scene, b)) {
        std::printf("%s[%.3f,%.3f,%d]", sep, s.x, s.y, s.amplitude);
        sep = ",";
      }
      std::printf("]}\n");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
