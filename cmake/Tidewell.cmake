# Helpers for the test programs.

# tidewell_test(NAME): the test program test_<NAME> built from tests/<NAME>/*.cpp.
function(tidewell_test name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_compile_definitions(test_${name} PRIVATE
    TIDEWELL_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${name}"
    TIDEWELL_FAKES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fakes")
  target_link_libraries(test_${name} PRIVATE tidewell_engine tidewell_testkit
    GTest::gtest_main GTest::gmock)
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
