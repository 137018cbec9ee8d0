# GoogleTest for the test programs, as the targets GTest::gtest,
# GTest::gtest_main, GTest::gmock and GTest::gmock_main.
#
# A native build uses the installed library where there is one (Debian:
# libgtest-dev, libgmock-dev). Otherwise GoogleTest is compiled here from its
# sources (Debian: googletest, in /usr/src/googletest). A cross build always
# compiles the sources, with the cross compiler: it cannot link the host's
# copy.
set(KORVEL_GOOGLETEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest sources, compiled when no installed GoogleTest is used")
set(korvel_gtest_targets GTest::gtest GTest::gtest_main GTest::gmock GTest::gmock_main)

if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
endif()

if(GTest_FOUND)
  # Debian ships GoogleMock separately (libgmock-dev). Once the installed
  # GTest:: targets exist the sources cannot define the same names, so a
  # library without GoogleMock stops here instead of falling back.
  foreach(target IN LISTS korvel_gtest_targets)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "The installed GoogleTest has no ${target}"
                          " (Debian: apt-get install libgmock-dev). To compile GoogleTest from"
                          " ${KORVEL_GOOGLETEST_SOURCE_DIR} instead, configure with"
                          " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE.")
    endif()
  endforeach()
  message(STATUS "GoogleTest: the installed library")
  return()
endif()

if(NOT EXISTS ${KORVEL_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt
   OR NOT EXISTS ${KORVEL_GOOGLETEST_SOURCE_DIR}/googlemock/CMakeLists.txt)
  if(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "GoogleTest sources not found in ${KORVEL_GOOGLETEST_SOURCE_DIR}; a cross build"
                        " compiles GoogleTest and GoogleMock from them (Debian: apt-get install googletest)."
                        " Set KORVEL_GOOGLETEST_SOURCE_DIR to sources elsewhere, or configure with"
                        " -DKORVEL_BUILD_TESTS=OFF to build without the tests.")
  endif()
  message(FATAL_ERROR "GoogleTest not found: neither an installed GoogleTest nor its sources in"
                      " ${KORVEL_GOOGLETEST_SOURCE_DIR}. Debian: apt-get install googletest (the sources,"
                      " compiled with the tests), or apt-get install libgtest-dev libgmock-dev (the library)."
                      " Set KORVEL_GOOGLETEST_SOURCE_DIR to sources elsewhere, or configure with"
                      " -DKORVEL_BUILD_TESTS=OFF to build without the tests.")
endif()

message(STATUS "GoogleTest: compiled from ${KORVEL_GOOGLETEST_SOURCE_DIR}")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
# SYSTEM: its headers are not held to this project's warning flags.
# EXCLUDE_FROM_ALL: only what the tests link gets built.
add_subdirectory(${KORVEL_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Older releases name the targets without the GTest:: prefix.
foreach(target IN LISTS korvel_gtest_targets)
  string(REPLACE "GTest::" "" plain ${target})
  if(NOT TARGET ${target})
    add_library(${target} ALIAS ${plain})
  endif()
endforeach()
