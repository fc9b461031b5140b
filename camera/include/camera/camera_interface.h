#pragma once
// Everything of the camera interface in one include.
#include "camera/camera.h"
#include "camera/camera_error.h"
#include "camera/camera_frame.h"
#include "camera/features.h"
#include "camera/frame_roi.h"
#include "camera/frame_stream.h"
#include "camera/pixel_format.h"
