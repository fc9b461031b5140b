# The tracker: detection datagram, output socket and the tracker object,
# which forwards camera commands (tarsio-wire's CamArg).
target_sources(image-tracker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../src/lib/datagram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/lib/output_socket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/lib/tracker.cpp
)
target_link_libraries(image-tracker PUBLIC tarsio-wire camera-interface)

set(IMAGE_TRACKER_TRACKER_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests)
q2_test(image_tracker_output_tests
  ${IMAGE_TRACKER_TRACKER_TESTS}/datagram_test.cpp
  ${IMAGE_TRACKER_TRACKER_TESTS}/socket_test.cpp
  LIBS image-tracker)
q2_test(image_tracker_tracker_tests ${IMAGE_TRACKER_TRACKER_TESTS}/tracker_test.cpp LIBS image-tracker)

q2_bench(image_tracker_tracker_bench ${CMAKE_CURRENT_LIST_DIR}/../bench/tracker_bench.cpp
  LIBS image-tracker camera-interface-testing)
