#pragma once
// The body of the program once the command line is read.
#include "app/entry/config.h"
#include "app/error/tarsio_error.h"
#include "common/result.h"

namespace app {

// Runs the camera server until the interrupt signal.
q2::Status<TarsioError> run(Config config);

}  // namespace app
