# Helpers that keep each engine folder and its tests a small, separate target.

# tidewell_engine_part(NAME DEPS ...): the static library tidewell_<NAME> built from
# engine/<NAME>/*.cpp, linking the other parts and libraries it names.
function(tidewell_engine_part name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  add_library(tidewell_${name} STATIC ${sources})
  target_include_directories(tidewell_${name} PUBLIC ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(tidewell_${name} PUBLIC ${ARG_DEPS})
  target_link_libraries(tidewell_engine INTERFACE tidewell_${name})
endfunction()

# tidewell_test(NAME DEPS ...): the test program test_<NAME> built from tests/<NAME>/*.cpp.
function(tidewell_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  add_executable(test_${name} ${sources})
  target_compile_definitions(test_${name} PRIVATE
    TIDEWELL_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${name}"
    TIDEWELL_FAKES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fakes")
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} tidewell_testkit GTest::gtest_main GTest::gmock)
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST)
endfunction()
