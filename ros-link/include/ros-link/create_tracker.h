#pragma once
// Builds the tracker with its ROS link: the one place where the two meet.
//
//   Q2_TRY(Vireon t, ros_link::create_tracker(name, w, h, config, cam_args_tx, version));
#include <cstdint>
#include <string_view>

#include "common/channel.h"
#include "tracker/config.h"
#include "tracker/tracker.h"
#include "wire/cam_arg.h"

namespace ros_link {

// Reads STRIX_BIN_PIXELS, starts the ROS link (waits for the coordinating
// node), then builds the tracker around the link's end (Vireon::from_link).
tracker::TrackerResult<tracker::Vireon> create_tracker(std::string_view camera_name, uint32_t width, uint32_t height,
                                                       tracker::TrackingConfig config,
                                                       q2::Sender<::wire::CamArg> cam_args_tx,
                                                       std::string_view version);

}  // namespace ros_link
