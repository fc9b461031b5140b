#pragma once
// The camera SDK binding layer: typed wrappers over the C-ABI shim.
#include "pylon/enums.h"
#include "pylon/error.h"
#include "pylon/grabber.h"
#include "pylon/handles.h"
#include "pylon/nodes.h"
#include "pylon/session.h"
