# vandrel_library(NAME GLOBS... LINKS libs...): a static library from the sources that match
# the globs (re-globbed on every build).
function(vandrel_library name)
  cmake_parse_arguments(ARG "" "" "GLOBS;LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_GLOBS})
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# vandrel_test(NAME GLOBS... LINKS libs...): one gtest binary, its cases registered with ctest.
function(vandrel_test name)
  cmake_parse_arguments(ARG "" "" "GLOBS;LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_GLOBS})
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "VANDREL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;VANDREL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
