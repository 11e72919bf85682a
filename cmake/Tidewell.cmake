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

# tidewell_test(NAME): the test program test_<NAME> built from tests/<NAME>/*.cpp.
function(tidewell_test name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  tidewell_alone_if_xlib(${sources})
  target_compile_definitions(test_${name} PRIVATE
    TIDEWELL_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${name}"
    TIDEWELL_FAKES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fakes")
  target_link_libraries(test_${name} PRIVATE tidewell_engine tidewell_testkit
    GTest::gtest_main GTest::gmock)
  # ctest starts each test case as a process of its own: a position-dependent program
  # starts without the loader relocating a million sanitizer pointers first.
  target_link_options(test_${name} PRIVATE -no-pie)
  # Each test carries its folder's name as a label: ctest -L e2e runs one folder.
  # Listing the tests gets a minute: sanitizer builds on a loaded machine start slowly.
  set(properties LABELS ${name})
  if(name STREQUAL "shell_display" OR name STREQUAL "e2e")
    # Each runs a whole application with its web processes on a display server of its
    # own: it counts as three of ctest's parallel slots.
    list(APPEND properties PROCESSORS 3)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
