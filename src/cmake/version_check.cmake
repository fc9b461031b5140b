# The version check: its HTTPS client (Beast over OpenSSL), the built-in
# server URL, and its test against a real HTTPS server on loopback.
find_package(OpenSSL REQUIRED)

set(Q2_VERSION_CHECK_URL "https://version-check.quillet2.invalid" CACHE STRING
    "Version-check server (https://host[:port][/base]); QUILLET2_VERSION_CHECK_URL overrides it at run time")

set(VERSION_CHECK_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

set_source_files_properties(${VERSION_CHECK_DIR}/lib/version_check_https.cpp PROPERTIES
  COMPILE_DEFINITIONS "Q2_VERSION_CHECK_URL=\"${Q2_VERSION_CHECK_URL}\"")
# The library target is made by the core fragment; linked once the whole
# folder has been read, whatever the fragment order.
cmake_language(DEFER CALL target_link_libraries tarsio PUBLIC OpenSSL::SSL OpenSSL::Crypto)

# A small program that runs only the version check on an event loop, for the
# process test below.
add_executable(version_check_probe ${VERSION_CHECK_DIR}/tests/version_check_probe/main.cpp)
cmake_language(DEFER CALL target_link_libraries version_check_probe PRIVATE tarsio)

add_test(NAME version_check_https
  COMMAND /usr/bin/python3 ${VERSION_CHECK_DIR}/tests/version_check_https_test.py
          $<TARGET_FILE:version_check_probe>)
# The one test that leaves the check on: it points it at its own server.
set_tests_properties(version_check_https PROPERTIES TIMEOUT 180)
