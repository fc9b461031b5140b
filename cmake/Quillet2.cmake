# Helpers shared by the component CMakeLists.

# q2_test(NAME src... LIBS lib... [SERIAL]): a GoogleTest executable registered
# in CTest; SERIAL runs its tests alone (they measure the process's own work).
function(q2_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Test files share most of their headers (GoogleTest, the component's
  # own); compiled a few to one unit, those are parsed once per batch.
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE 6)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "DISABLE_VERSION_CHECK=1" RUN_SERIAL ${T_SERIAL})
endfunction()

# q2_bench(NAME src... LIBS lib...): a Google Benchmark executable (not a test).
function(q2_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE 6)
  if(Q2_SANITIZE)
    # Timings of instrumented code mean nothing: built only on request.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()
