/*
 * Gives the camera SDK's version text as reported by the Pylon session component.
 */
#include "app/entry/sdk_version.h"

#include "camera-pylon/sdk/session.h"

namespace app {

std::string sdk_version_text() { return camera_pylon::sdk::pylon_version_string(); }

}  // namespace app
