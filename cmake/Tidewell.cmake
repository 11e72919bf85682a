# Helpers for the targets.

# Sanitizer builds compile each target's sources in batches (CMAKE_UNITY_BUILD, set by
# scripts/test). Xlib's macros (Success, None, Status…) break the headers of any file
# batched after one that includes them: such a file builds alone.
function(tidewell_alone_if_xlib)
  foreach(source ${ARGN})
    file(STRINGS ${source} xlib REGEX "#include <(X11/|gdk/gdkx)")
    if(xlib)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# A build that compiles sources in batches (the release and test builds of scripts/test)
# batches the engine's and the shell's sources only: scripts/test --alone has GCC read each
# of those on its own, so none leans unseen on what an earlier one of its batch included.
# A test source is compiled alone in any build, there with a precompiled header of
# GoogleTest, GoogleMock and the JSON library, which every test program reads (no header
# of the project's: each source still reads those it names). Unoptimised, that costs less
# than one batch per program.
# The test kit makes the header and the engine's test programs read the kit's; the
# application's (compiled with GTK's options, -pthread among them) make their own.
# With TIDEWELL_TEST_BATCHES each test program is one batch instead (file-local names
# are unique within a program): the build in which scripts/test has GCC read the tests.
function(tidewell_test_sources_alone target)
  if(TIDEWELL_TEST_BATCHES)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    return()
  endif()
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  if(target MATCHES "^(tidewell_testkit|test_shell|test_shell_display|test_e2e)$")
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>
      <nlohmann/json.hpp>)
  else()
    target_precompile_headers(${target} REUSE_FROM tidewell_testkit)
  endif()
endfunction()

# tidewell_test(NAME [SHARDS n]): the test program test_<NAME> built from tests/<NAME>/*.cpp.
# A unit-test program runs whole, its cases in a shuffled order (the seed is in its output:
# --gtest_random_seed=N repeats it), so what one case leaves behind (files, variables,
# threads) meets the next. With SHARDS it runs as n parts side by side (GoogleTest's
# sharding), for the programs that would otherwise keep one core busy long after the rest.
function(tidewell_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SHARDS" "")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  tidewell_alone_if_xlib(${sources})
  tidewell_test_sources_alone(test_${name})
  target_compile_definitions(test_${name} PRIVATE
    TIDEWELL_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${name}"
    TIDEWELL_FAKES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fakes")
  target_link_libraries(test_${name} PRIVATE tidewell_engine tidewell_testkit
    GTest::gtest_main GTest::gmock)
  # A position-dependent program starts without the loader relocating a million
  # sanitizer pointers first (display tests start one process per case).
  target_link_options(test_${name} PRIVATE -no-pie)
  # Each test carries its folder's name as a label: ctest -L e2e runs one folder.
  # TIDEWELL_TEST_ENVIRONMENT: the sanitizers' options for every test.
  set(properties LABELS ${name})
  if(TIDEWELL_TEST_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${TIDEWELL_TEST_ENVIRONMENT}")
  endif()
  if(name STREQUAL "shell_display" OR name STREQUAL "e2e")
    # One process per case: each runs a whole application with its web processes on a
    # display server of its own. A case spends much of its time waiting on the
    # application and its pages, using about one processor: it counts as one of ctest's
    # parallel slots, so two run side by side on two processors.
    # Each wait of a case ends with the event it waits for, or reports what never came
    # after the tests' patience (tests/testkit/patience.h, four minutes); listing the
    # cases gets as long (a sanitizer build starts slowly on a loaded machine), a case
    # several of those.
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 240
      PROPERTIES ${properties} TIMEOUT 900)
    return()
  endif()
  # The unit tests (engine and shell, no display): the target unit_tests builds them all
  # and each carries the label unit too.
  add_dependencies(unit_tests test_${name})
  if(NOT arg_SHARDS)
    set(arg_SHARDS 1)
  endif()
  foreach(shard RANGE 1 ${arg_SHARDS})
    set(test test_${name})
    set(environment ${TIDEWELL_TEST_ENVIRONMENT})
    if(arg_SHARDS GREATER 1)
      string(APPEND test ".${shard}")
      math(EXPR index "${shard} - 1")
      list(APPEND environment GTEST_TOTAL_SHARDS=${arg_SHARDS} GTEST_SHARD_INDEX=${index})
    endif()
    add_test(NAME ${test} COMMAND test_${name} --gtest_shuffle)
    set_tests_properties(${test} PROPERTIES LABELS "${name};unit" TIMEOUT 900)
    if(environment)
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
    endif()
  endforeach()
endfunction()
