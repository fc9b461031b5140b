# Tracker configuration: the record, its YAML form, the command-line option
# and the valid-region mask.
find_package(yaml-cpp REQUIRED)
target_sources(image-tracker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../src/lib/config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/serialize/config_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/serialize/config_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/serialize/config_yaml_error.cpp
)
target_link_libraries(image-tracker PRIVATE yaml-cpp)

q2_test(image_tracker_config_tests
  ${CMAKE_CURRENT_LIST_DIR}/../tests/serialize_config_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/serialize_errors_test.cpp
  LIBS image-tracker)
