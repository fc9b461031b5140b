# tarsio-wire: the application's wire formats that other components share
# (camera commands and their JSON, the shared state record and its JSON).
# Kept light: the tracker links it to forward camera commands.
find_package(nlohmann_json 3 REQUIRED)
set(TARSIO_WIRE_DIR ${CMAKE_CURRENT_LIST_DIR}/../wire)
file(GLOB TARSIO_WIRE_SOURCES CONFIGURE_DEPENDS ${TARSIO_WIRE_DIR}/src/*.cpp)
add_library(tarsio-wire ${TARSIO_WIRE_SOURCES})
target_include_directories(tarsio-wire PUBLIC ${TARSIO_WIRE_DIR}/include)
target_link_libraries(tarsio-wire PUBLIC common camera-interface nlohmann_json::nlohmann_json fmt::fmt)

file(GLOB TARSIO_WIRE_TESTS CONFIGURE_DEPENDS ${TARSIO_WIRE_DIR}/tests/*.cpp)
q2_test(tarsio-wire-tests ${TARSIO_WIRE_TESTS} LIBS tarsio-wire)

file(GLOB TARSIO_WIRE_BENCH CONFIGURE_DEPENDS ${TARSIO_WIRE_DIR}/bench/*.cpp)
if(TARSIO_WIRE_BENCH)
  q2_bench(tarsio-wire-bench ${TARSIO_WIRE_BENCH} LIBS tarsio-wire)
endif()
