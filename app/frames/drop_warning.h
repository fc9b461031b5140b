#pragma once
// The rate-limited drop counter lives in common; the application's code
// names it in its own namespace.
#include "common/drop_warning.h"

namespace app {
using DropWarning = q2::DropWarning;
}  // namespace app
