#include "tarsio/sdk_version.h"

#include "pylon/session.h"

namespace tarsio {

std::string sdk_version_text() { return pylon::pylon_version_string(); }

}  // namespace tarsio
