// Subscriptions, the calibration service and the image topic: not built
// yet, so the link runs without them.
#include "topics.h"

namespace image_tracker {

TrackerResult<std::unique_ptr<ImagePublisher>> start_topics_and_services(RosNode&, const std::string&,
                                                                         const q2::Sender<TrackerCommand>&) {
  return std::unique_ptr<ImagePublisher>();
}

}  // namespace image_tracker
