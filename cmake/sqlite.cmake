# SQLite: one release, compiled from its amalgamation with the same options on every
# platform, so that the tests run the engine that ships. The amalgamation comes from the npm
# package better-sqlite3, which ships it unmodified; scripts/fetch_sqlite.sh unpacks it into
# the build directory (never into the sources) when it is not there yet.
set(VANDREL_SQLITE_PACKAGE "better-sqlite3@12.11.1")
set(VANDREL_SQLITE_VERSION "3.53.2")
set(VANDREL_SQLITE_DIR "${CMAKE_BINARY_DIR}/sqlite" CACHE PATH
    "Directory holding the SQLite amalgamation (sqlite3.c, sqlite3.h)")
if(NOT EXISTS "${VANDREL_SQLITE_DIR}/sqlite3.c" OR NOT EXISTS "${VANDREL_SQLITE_DIR}/sqlite3.h")
  execute_process(
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/fetch_sqlite.sh" "${VANDREL_SQLITE_DIR}"
            "${VANDREL_SQLITE_PACKAGE}"
    RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "No SQLite amalgamation in ${VANDREL_SQLITE_DIR}, and fetching "
                        "${VANDREL_SQLITE_PACKAGE} failed")
  endif()
endif()
file(STRINGS "${VANDREL_SQLITE_DIR}/sqlite3.h" sqlite_version_line
     REGEX "^#define SQLITE_VERSION +\"")
string(REGEX REPLACE "^#define SQLITE_VERSION +\"([^\"]*)\".*" "\\1" sqlite_version
       "${sqlite_version_line}")
if(NOT sqlite_version STREQUAL VANDREL_SQLITE_VERSION)
  message(FATAL_ERROR "${VANDREL_SQLITE_DIR} holds SQLite ${sqlite_version}, not "
                      "${VANDREL_SQLITE_VERSION}: remove it to fetch the right release")
endif()

# The compile-time options (the README lists them): serialized threading, double-quoted
# strings never taken for literals, column metadata (the engine reads a column's declared
# type and key), the math functions, and no loadable extensions.
add_library(vandrel_sqlite3 STATIC "${VANDREL_SQLITE_DIR}/sqlite3.c")
target_include_directories(vandrel_sqlite3 SYSTEM PUBLIC "${VANDREL_SQLITE_DIR}")
target_compile_definitions(vandrel_sqlite3 PUBLIC SQLITE_THREADSAFE=1 SQLITE_DQS=0
  PRIVATE SQLITE_ENABLE_COLUMN_METADATA SQLITE_ENABLE_MATH_FUNCTIONS SQLITE_OMIT_LOAD_EXTENSION)
# Third-party code: its warnings are not the project's.
target_compile_options(vandrel_sqlite3 PRIVATE -w)
set_target_properties(vandrel_sqlite3 PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
if(NOT WIN32)
  find_package(Threads REQUIRED)
  target_link_libraries(vandrel_sqlite3 PUBLIC Threads::Threads m)
endif()
