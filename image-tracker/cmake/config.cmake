# Tracker configuration: the record, its YAML form, the command-line option
# and the valid-region mask.
# The reader parses with libyaml: robust on any input, and its events keep
# what the configuration rules need (plain vs quoted scalars, exact texts,
# every mapping entry in order).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)
target_sources(image-tracker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../src/lib/config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/lib/config_arg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/lib/valid_region.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/serialize/config_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/serialize/config_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/serialize/config_yaml_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/serialize/yaml_document.cpp
)
target_link_libraries(image-tracker PRIVATE PkgConfig::LIBYAML)

q2_test(image_tracker_config_tests
  ${CMAKE_CURRENT_LIST_DIR}/../tests/serialize_config_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/serialize_errors_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/config_loading_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/mask_valid_region_test.cpp
  LIBS image-tracker)

q2_bench(image_tracker_config_bench ${CMAKE_CURRENT_LIST_DIR}/../bench/config_bench.cpp LIBS image-tracker)
