#pragma once
// Everything of the image-primitive wrapper.
#include "fastimage/error.h"
#include "fastimage/image.h"
#include "fastimage/init.h"
#include "fastimage/moments.h"
#include "fastimage/ops.h"
