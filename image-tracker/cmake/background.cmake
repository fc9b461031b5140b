# Background model and point detection, their tests and benchmarks.
target_sources(image-tracker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../src/background_model/background_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/background_model/background_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/lib/detect_points.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/lib/display_point.cpp
)
target_link_libraries(image-tracker PUBLIC fastimage PRIVATE fmt::fmt)

set(IMAGE_TRACKER_DETECT_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests)
q2_test(image_tracker_detect_tests
  ${IMAGE_TRACKER_DETECT_TESTS}/background_model_test.cpp
  ${IMAGE_TRACKER_DETECT_TESTS}/detect_points_test.cpp
  ${IMAGE_TRACKER_DETECT_TESTS}/detect_emulator_test.cpp
  ${IMAGE_TRACKER_DETECT_TESTS}/detect_reference_test.cpp
  LIBS image-tracker camera-emulator)

set(IMAGE_TRACKER_BENCH ${CMAKE_CURRENT_LIST_DIR}/../bench)
q2_bench(image_tracker_detect_bench ${IMAGE_TRACKER_BENCH}/detect_bench.cpp LIBS image-tracker camera-emulator)
# The same steps with OpenCV, for comparison; built only where OpenCV is.
find_package(OpenCV QUIET COMPONENTS core imgproc)
if(OpenCV_FOUND)
  q2_bench(image_tracker_detect_opencv_bench ${IMAGE_TRACKER_BENCH}/detect_opencv_bench.cpp
    LIBS image-tracker camera-emulator opencv_core opencv_imgproc)
  target_include_directories(image_tracker_detect_opencv_bench SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
endif()
