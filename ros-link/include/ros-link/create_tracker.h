#pragma once
// Builds the tracker with its ROS link: the one place where the two meet.
//
//   Q2_TRY(Vireon t, ros_link::create_tracker(name, w, h, config, cam_args_tx, version));
#include <cstdint>
#include <string_view>

#include "common/channel.h"
#include "image-tracker/config.h"
#include "image-tracker/tracker.h"
#include "tarsio-wire/cam_arg.h"

namespace ros_link {

// Reads STRIX_BIN_PIXELS, starts the ROS link (waits for the coordinating
// node), then builds the tracker around the link's end (Vireon::from_link).
image_tracker::TrackerResult<image_tracker::Vireon> create_tracker(std::string_view camera_name, uint32_t width,
                                                                   uint32_t height, image_tracker::TrackingConfig config,
                                                                   q2::Sender<tarsio::CamArg> cam_args_tx,
                                                                   std::string_view version);

}  // namespace ros_link
