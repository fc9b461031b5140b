#pragma once
// Everything of the camera interface in one include.
#include "camera-interface/camera.h"
#include "camera-interface/camera_error.h"
#include "camera-interface/camera_frame.h"
#include "camera-interface/features.h"
#include "camera-interface/frame_roi.h"
#include "camera-interface/frame_stream.h"
#include "camera-interface/pixel_format.h"
