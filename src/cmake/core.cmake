# The application core: library `tarsio` (everything but main, so tests and
# later parts link it) and the program `quillet2-pylon`.
set(CORE_DIR ${CMAKE_CURRENT_SOURCE_DIR})

# The build revision, regenerated at every build; the source only changes
# (and only then is anything rebuilt) when the checked-out revision does.
set(TARSIO_REVISION_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/build_revision.cpp)
set(TARSIO_REVISION_TXT ${CMAKE_CURRENT_BINARY_DIR}/generated/build_revision.txt)
add_custom_target(tarsio_build_revision
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${TARSIO_REVISION_CPP}
          -DTEXT_OUTPUT=${TARSIO_REVISION_TXT} -P ${CORE_DIR}/scripts/build_revision.cmake
  BYPRODUCTS ${TARSIO_REVISION_CPP} ${TARSIO_REVISION_TXT}
  COMMENT "Checking the build revision"
  VERBATIM)

file(GLOB TARSIO_SOURCES CONFIGURE_DEPENDS ${CORE_DIR}/lib/*.cpp)
add_library(tarsio ${TARSIO_SOURCES} ${TARSIO_REVISION_CPP})
add_dependencies(tarsio tarsio_build_revision)
target_include_directories(tarsio PUBLIC ${CORE_DIR}/include)
target_link_libraries(tarsio PUBLIC common camera-interface pavo-backend image-tracker image-tracker-ros pylon)

add_executable(quillet2-pylon ${CORE_DIR}/main.cpp)
target_link_libraries(quillet2-pylon PRIVATE tarsio)

file(GLOB TARSIO_TESTS CONFIGURE_DEPENDS ${CORE_DIR}/tests/*.cpp)
q2_test(tarsio_tests ${TARSIO_TESTS} LIBS tarsio)

# The program as a process: version line, exit statuses, .env and warnings.
add_test(NAME quillet2_pylon_process
  COMMAND /usr/bin/python3 ${CORE_DIR}/tests/program_process_test.py
          $<TARGET_FILE:quillet2-pylon> ${TARSIO_REVISION_TXT})
set_tests_properties(quillet2_pylon_process PROPERTIES ENVIRONMENT DISABLE_VERSION_CHECK=1 TIMEOUT 120)

file(GLOB TARSIO_BENCHES CONFIGURE_DEPENDS ${CORE_DIR}/bench/*.cpp)
if(TARSIO_BENCHES)
  q2_bench(tarsio_bench ${TARSIO_BENCHES} LIBS tarsio)
endif()
