// The image topic on roscpp. Each image is serialized once by the link
// thread; roscpp queues that same buffer for every subscriber and writes
// without blocking, so a subscriber that stops reading only loses images.
#include <ros/node_handle.h>
#include <ros/publisher.h>

#include <list>

#include "node_topics.h"
#include "raw_messages.h"

namespace ros_link {
namespace {

// Images queued per subscriber before its oldest are dropped: about a
// second at the tracker's pace (one periodic image per 0.2 s).
constexpr uint32_t kSubscriberQueue = 5;

ImageTrackerError publish_error(std::string text) {
  return ImageTrackerErrorKind::ros_client_error("publish: " + std::move(text));
}

// The image topics made, held and never released like the node's other
// topics (roscpp's shutdown ends them at exit). The link thread that
// publishes is not joined: were it to drop the last handle of its topic, it
// could do so while the process exits and destroys roscpp's static objects.
std::list<ros::Publisher>& image_topics() {
  static auto* kept = new std::list<ros::Publisher>();
  return *kept;
}

class RoscppImagePublisher final : public ImagePublisher {
 public:
  explicit RoscppImagePublisher(ros::Publisher& publisher) : publisher_(publisher) {}

  TrackerStatus publish(std::vector<uint8_t> framed) override {
    if (!ros::ok() || !publisher_) return q2::Err(publish_error("the ROS node has shut down"));
    publisher_.publish(rosraw::FramedImage{std::make_shared<const std::vector<uint8_t>>(std::move(framed))});
    return {};
  }

 private:
  ros::Publisher& publisher_;  // one of image_topics()
};

}  // namespace

TrackerResult<std::unique_ptr<ImagePublisher>> advertise_image_topic(RosNode& node, const std::string& ros_name) {
  try {
    auto publisher = node.handle().advertise<rosraw::FramedImage>(ros_name + "/image_raw", kSubscriberQueue);
    if (!publisher) return q2::Err(publish_error("the topic was not advertised"));
    auto& kept = image_topics().emplace_back(std::move(publisher));
    return std::unique_ptr<ImagePublisher>(new RoscppImagePublisher(kept));
  } catch (const std::exception& e) {
    return q2::Err(publish_error(e.what()));
  }
}

}  // namespace ros_link
