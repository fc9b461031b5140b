# Writes the build revision source (run at every build; the file changes only
# when the checked-out revision does, so only then is anything rebuilt).
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DTEXT_OUTPUT=... -P build_revision.cmake
set(rev "0000000000000000000000000000000000000000")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE top_rc ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse HEAD
                  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE head_rc ERROR_QUIET)
  file(REAL_PATH "${SOURCE_DIR}" src_real)
  if(top_rc EQUAL 0 AND head_rc EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    file(REAL_PATH "${top}" top_real)
    string(LENGTH "${head}" len)
    # Only this source tree's own repository counts, not one around it.
    if(top_real STREQUAL src_real AND len EQUAL 40)
      set(rev "${head}")
    endif()
  endif()
endif()

set(content "// Generated at build time.\n#include \"app/entry/app_info.h\"\n\nnamespace app {\nstd::string_view build_revision() { return \"${rev}\"; }\n}  // namespace app\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
# The same revision as text, for the tests that check the version line.
if(EXISTS "${TEXT_OUTPUT}")
  file(READ "${TEXT_OUTPUT}" old_text)
else()
  set(old_text "")
endif()
if(NOT old_text STREQUAL "${rev}\n")
  file(WRITE "${TEXT_OUTPUT}" "${rev}\n")
endif()
