/*
 * Returns the fixed text "emulated" as the SDK version.
 */
#include "tarsio/sdk_version.h"

namespace tarsio {

std::string sdk_version_text() { return "emulated"; }

}  // namespace tarsio
