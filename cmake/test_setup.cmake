# What the tests take from the build: GoogleTest (GTest::gtest and
# GTest::gtest_main), and PHYSLAW_TEST_PROGRAM, the path by which the
# black-box tests start the program.
#
# With PHYSLAW_GOOGLETEST_SOURCE naming a GoogleTest source tree (Debian's
# package googletest installs one in /usr/src/googletest), GoogleTest is
# built from it with the project's own compiler: the way for a cross build,
# whose target has no libgtest installed. Otherwise the installed GoogleTest
# is used (package libgtest-dev); when it is missing and the tests were not
# asked for by name (PHYSLAW_TESTS_NAMED), the configure says so and goes on
# without them (PHYSLAW_TESTS_ON OFF).
set(PHYSLAW_GOOGLETEST_SOURCE "" CACHE PATH
    "GoogleTest source tree to build the tests against (empty: the installed GoogleTest)")

if(PHYSLAW_GOOGLETEST_SOURCE)
  if(NOT EXISTS ${PHYSLAW_GOOGLETEST_SOURCE}/googletest/CMakeLists.txt)
    message(FATAL_ERROR "PHYSLAW_GOOGLETEST_SOURCE=${PHYSLAW_GOOGLETEST_SOURCE} is no GoogleTest "
                        "source tree (install Debian's package googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${PHYSLAW_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest)
  if(NOT GTest_FOUND AND PHYSLAW_TESTS_NAMED)
    message(FATAL_ERROR "The tests need GoogleTest, which was not found: install it (on Debian: "
                        "apt-get install libgtest-dev), or configure with -DBUILD_TESTING=OFF to "
                        "build the program without the tests")
  endif()
  if(NOT GTest_FOUND)
    # PHYSLAW_BUILD_TESTS leaves the cache, so that the next configure
    # applies the default again (and takes the tests once GoogleTest is
    # there) and a -DPHYSLAW_BUILD_TESTS=ON then counts as asking by name.
    message(WARNING "GoogleTest was not found: building the program without the tests "
                    "(install libgtest-dev for them; -DPHYSLAW_BUILD_TESTS=ON makes this an error, "
                    "-DBUILD_TESTING=OFF leaves GoogleTest alone)")
    unset(PHYSLAW_BUILD_TESTS CACHE)
    set(PHYSLAW_TESTS_ON OFF)
    return()
  endif()
endif()

# A cross build's test programs run under CMAKE_CROSSCOMPILING_EMULATOR
# (qemu-user), which does not follow an exec into a program of the target.
# So the black-box tests start a shell script beside the program that runs it
# under the same emulator, with the same arguments, standard streams,
# controlling terminal, signals and exit status.
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" physlaw_emulator)
  set(PHYSLAW_TEST_PROGRAM ${PROJECT_BINARY_DIR}/physlaw-emulated)
  file(GENERATE OUTPUT ${PHYSLAW_TEST_PROGRAM}
       CONTENT "#!/bin/sh\nexec \"${physlaw_emulator}\" \"$<TARGET_FILE:physlaw>\" \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                        WORLD_EXECUTE)
else()
  set(PHYSLAW_TEST_PROGRAM $<TARGET_FILE:physlaw>)
endif()
