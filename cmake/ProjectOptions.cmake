# Per-target compile settings shared by the project's own targets.

# harumona_target_defaults(<target>): warnings (errors under HARUMONA_WERROR),
# and the sanitizer flags chosen for the build. PRIVATE, so nothing leaks to
# consumers or to system libraries.
function(harumona_target_defaults target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(HARUMONA_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# Sanitizers apply to every object and link of the build, including the
# test framework's, so they are set globally rather than per target.
if(HARUMONA_SANITIZE)
  add_compile_options(-fsanitize=${HARUMONA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${HARUMONA_SANITIZE})
endif()
if(HARUMONA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "HARUMONA_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # Libraries get coverage instrumentation; fuzz targets link the driver.
  # No recovery: an undefined-behaviour report must stop the run as a
  # finding, not scroll past in the log of a passing smoke test.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# harumona_add_test(<name> SOURCES ... LIBS ... [LABELS ...]): one GoogleTest
# executable registered as one CTest test.
function(harumona_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  harumona_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # 77 means "skipped" (e.g. Wine or a display server missing).
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77)
endfunction()
