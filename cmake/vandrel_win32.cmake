# Dependencies of the Windows build. SQLite is compiled from the amalgamation that
# scripts/windows/fetch_sqlite.sh unpacks into the build directory (never into the sources);
# the password verifier uses the system's own cryptography (bcrypt.dll); GoogleTest is built
# from the sources that the googletest package installs.
set(VANDREL_SQLITE_DIR "${CMAKE_BINARY_DIR}/sqlite" CACHE PATH
    "Directory holding the SQLite amalgamation (sqlite3.c, sqlite3.h)")
if(NOT EXISTS "${VANDREL_SQLITE_DIR}/sqlite3.c")
  message(FATAL_ERROR "No SQLite amalgamation in ${VANDREL_SQLITE_DIR}: "
                      "run scripts/windows/fetch_sqlite.sh <build dir> first")
endif()
# The C++-only warning options of the top level apply to C++ alone here, where C is compiled too.
get_directory_property(vandrel_options COMPILE_OPTIONS)
list(TRANSFORM vandrel_options REPLACE "^(-Wnon-virtual-dtor)$" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${vandrel_options}")

add_library(vandrel_sqlite3 STATIC "${VANDREL_SQLITE_DIR}/sqlite3.c")
target_include_directories(vandrel_sqlite3 SYSTEM PUBLIC "${VANDREL_SQLITE_DIR}")
target_compile_definitions(vandrel_sqlite3 PUBLIC SQLITE_THREADSAFE=1 SQLITE_DQS=0
  PRIVATE SQLITE_ENABLE_COLUMN_METADATA SQLITE_ENABLE_MATH_FUNCTIONS SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(vandrel_sqlite3 PRIVATE -w)
# The engine links the same name on every platform.
add_library(PkgConfig::SQLITE3 ALIAS vandrel_sqlite3)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# Windows programs: no console window for the GUI programs, Unicode off (the ANSI functions
# take CP936 text), no min/max macros.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601
  # gmtime_r and localtime_r, which the C runtime offers under this name.
  _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
# GCC 12 reports std::string concatenations inlined at -O2 as overlapping copies (a known
# false -Wrestrict of that compiler's string header); the Linux build at -O2 does not.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)

if(VANDREL_BUILD_TESTS)
  set(VANDREL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VANDREL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The googletest sources define the GTest:: names themselves.
endif()
