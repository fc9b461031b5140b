# The ROS link: its own library on roscpp. It depends on the tracker (the
# tracker's error type and the types of its side of the link, and it builds
# the tracker with the link: ros_link::create_tracker); the tracker never
# depends on it. Unit tests run in-process; the link's end-to-end tests run a
# private ROS master and the coordinating-node simulator (tools/centrum-sim)
# around a probe.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json REQUIRED)
pkg_check_modules(ROSCPP REQUIRED IMPORTED_TARGET roscpp)

set(IMAGE_TRACKER_ROS_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/ros)
add_library(image-tracker-ros STATIC
  ${IMAGE_TRACKER_ROS_DIR}/centrum.cpp
  ${IMAGE_TRACKER_ROS_DIR}/command_poll.cpp
  ${IMAGE_TRACKER_ROS_DIR}/create_tracker.cpp
  ${IMAGE_TRACKER_ROS_DIR}/messages.cpp
  ${IMAGE_TRACKER_ROS_DIR}/param_value.cpp
  ${IMAGE_TRACKER_ROS_DIR}/registration.cpp
  ${IMAGE_TRACKER_ROS_DIR}/ros_node.cpp
  ${IMAGE_TRACKER_ROS_DIR}/run_loop.cpp
  ${IMAGE_TRACKER_ROS_DIR}/service_client.cpp
  ${IMAGE_TRACKER_ROS_DIR}/startup.cpp
  ${IMAGE_TRACKER_ROS_DIR}/topics.cpp
)
target_include_directories(image-tracker-ros PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../include
  PRIVATE ${IMAGE_TRACKER_ROS_DIR})
# roscpp's headers are system headers: their warnings are not ours.
target_include_directories(image-tracker-ros SYSTEM PRIVATE ${ROSCPP_INCLUDE_DIRS})
target_link_libraries(image-tracker-ros PUBLIC common image-tracker nlohmann_json::nlohmann_json
  PRIVATE PkgConfig::ROSCPP)
set(IMAGE_TRACKER_ROS_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/ros)
file(GLOB IMAGE_TRACKER_ROS_UNIT_TESTS CONFIGURE_DEPENDS ${IMAGE_TRACKER_ROS_TESTS}/*_test.cpp)
q2_test(image_tracker_ros_tests ${IMAGE_TRACKER_ROS_UNIT_TESTS} LIBS image-tracker-ros)
target_include_directories(image_tracker_ros_tests PRIVATE ${IMAGE_TRACKER_ROS_DIR})
# An absolute path: __FILE__ is relative when ccache rewrites paths (base_dir).
target_compile_definitions(image_tracker_ros_tests PRIVATE ROS_LINK_TEST_DATA_DIR="${IMAGE_TRACKER_ROS_TESTS}/data")

# Runs one start-up and the link against whatever master the environment names.
add_executable(ros_link_probe ${IMAGE_TRACKER_ROS_TESTS}/ros_link_probe.cpp)
target_link_libraries(ros_link_probe PRIVATE image-tracker-ros)

# image_tracker_ros_suite(NAME): tests/ros/test_NAME.py, an end-to-end suite
# around ros_link_probe with its own ROS master, as CTest image_tracker_ros_NAME.
function(image_tracker_ros_suite suite)
  add_test(NAME image_tracker_ros_${suite}
    COMMAND /usr/bin/python3 ${IMAGE_TRACKER_ROS_TESTS}/test_${suite}.py -v)
  set_tests_properties(image_tracker_ros_${suite} PROPERTIES
    TIMEOUT 300
    ENVIRONMENT "DISABLE_VERSION_CHECK=1;PYTHONDONTWRITEBYTECODE=1;ROS_LINK_PROBE=$<TARGET_FILE:ros_link_probe>;CENTRUM_SIM_DIR=${PROJECT_SOURCE_DIR}/tools/centrum-sim")
endfunction()
image_tracker_ros_suite(startup)
image_tracker_ros_suite(run_loop)

q2_bench(image_tracker_ros_bench ${IMAGE_TRACKER_ROS_TESTS}/image_msg_bench.cpp LIBS image-tracker-ros)
