# vandrel_library(NAME GLOBS... LINKS libs...): a static library from the sources that match
# the globs (re-globbed on every build); with no source, a library of headers alone. Its
# headers, the .h files beside the sources the globs name, are reached as
# "<folder>/<file>.h" through an include folder of the library's own in the build tree that
# holds those headers and no others. A file therefore reaches the headers of its own library
# and of the libraries it links, and the build refuses an include of any other part of the
# project, as one that runs up from a lower layer to a higher one.
function(vandrel_library name)
  cmake_parse_arguments(ARG "" "" "GLOBS;LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_GLOBS})
  set(header_globs ${ARG_GLOBS})
  list(TRANSFORM header_globs REPLACE "\\.cc$" ".h")
  file(GLOB headers CONFIGURE_DEPENDS ${header_globs})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  foreach(header ${headers})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${header})
    get_filename_component(folder ${root}/${relative} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${header} ${root}/${relative} SYMBOLIC)
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${root})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# vandrel_test(NAME GLOBS... LINKS libs...): one gtest binary, its cases registered with ctest.
function(vandrel_test name)
  cmake_parse_arguments(ARG "" "" "GLOBS;LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_GLOBS})
  add_executable(${name} ${sources})
  # A test may reach any part of the project, its shared helpers included.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "VANDREL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;VANDREL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
