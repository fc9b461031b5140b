#pragma once
// The camera SDK binding layer: typed wrappers over the C-ABI shim.
#include "camera-pylon/sdk/enums.h"
#include "camera-pylon/sdk/error.h"
#include "camera-pylon/sdk/grabber.h"
#include "camera-pylon/sdk/handles.h"
#include "camera-pylon/sdk/nodes.h"
#include "camera-pylon/sdk/session.h"
