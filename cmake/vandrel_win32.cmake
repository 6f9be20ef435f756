# Dependencies of the Windows build: SQLite is compiled from the amalgamation
# (cmake/sqlite.cmake, as on Linux); the password verifier uses the system's own
# cryptography (bcrypt.dll); GoogleTest is built from the sources that the googletest
# package installs.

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
  # The googletest sources define the GTest:: names themselves. Their warnings are not the
  # project's.
  set_target_properties(gtest gtest_main gmock gmock_main PROPERTIES
    COMPILE_WARNING_AS_ERROR OFF)
endif()
