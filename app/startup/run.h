#pragma once
// The body of the program once the command line is read.
#include "common/result.h"
#include "tarsio/config.h"
#include "tarsio/tarsio_error.h"

namespace tarsio {

// Runs the camera server until the interrupt signal.
q2::Status<TarsioError> run(Config config);

}  // namespace tarsio
