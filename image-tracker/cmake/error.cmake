# The tracker's error type; it wraps the image-primitive wrapper's errors.
target_sources(image-tracker PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src/lib/error.cpp)
target_link_libraries(image-tracker PUBLIC fastimage)

q2_test(image_tracker_error_tests ${CMAKE_CURRENT_LIST_DIR}/../tests/error_test.cpp LIBS image-tracker)
