# The ROS link's own topics and service: image messages and the image topic,
# the trigger-clock and frame-offset subscriptions, the camera-calibration
# service. Their unit tests join image_tracker_ros_tests (tests/ros/*_test.cpp);
# the end-to-end suites run a private ROS master, the coordinating-node
# simulator, rospy and the ROS command-line tools around ros_link_probe.
target_sources(image-tracker-ros PRIVATE
  ${IMAGE_TRACKER_ROS_DIR}/camera_info_file.cpp
  ${IMAGE_TRACKER_ROS_DIR}/camera_info_request.cpp
  ${IMAGE_TRACKER_ROS_DIR}/camera_info_service.cpp
  ${IMAGE_TRACKER_ROS_DIR}/camera_info_yaml.cpp
  ${IMAGE_TRACKER_ROS_DIR}/image_message.cpp
  ${IMAGE_TRACKER_ROS_DIR}/image_publisher.cpp
  ${IMAGE_TRACKER_ROS_DIR}/topic_messages.cpp
  ${IMAGE_TRACKER_ROS_DIR}/topic_subscriptions.cpp
)

image_tracker_ros_suite(image_topic)
image_tracker_ros_suite(subscriptions)
image_tracker_ros_suite(camera_info)

q2_bench(image_tracker_ros_image_bench ${CMAKE_CURRENT_LIST_DIR}/../bench/ros_image_bench.cpp LIBS image-tracker-ros)
