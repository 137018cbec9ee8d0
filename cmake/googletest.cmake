# GoogleTest for the test programs.
#
# A native build uses the installed library. A cross build cannot link the
# host's copy, so it compiles GoogleTest from its sources (Debian: package
# googletest, in /usr/src/googletest) with the cross compiler. Either way
# the targets are GTest::gtest, GTest::gtest_main, GTest::gmock and
# GTest::gmock_main.
if(CMAKE_CROSSCOMPILING)
  set(KORVEL_GOOGLETEST_SOURCE_DIR /usr/src/googletest
      CACHE PATH "GoogleTest sources, compiled for cross builds")
  if(NOT EXISTS ${KORVEL_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${KORVEL_GOOGLETEST_SOURCE_DIR}"
                        " (Debian: apt-get install googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  # SYSTEM: its headers are not held to this project's warning flags.
  # EXCLUDE_FROM_ALL: only what the tests link gets built.
  add_subdirectory(${KORVEL_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
endif()
