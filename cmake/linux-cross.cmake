# The shared part of the Linux cross toolchains (linux-i686.cmake,
# linux-aarch64.cmake, linux-s390x.cmake), each of which sets
# CMAKE_SYSTEM_PROCESSOR, PHYSLAW_CROSS_TRIPLET (the prefix of Debian's cross
# compiler, package g++-<triplet with - for _>) and PHYSLAW_CROSS_QEMU (the
# user-mode emulator of package qemu-user-static) before including it.
#
# Every program is linked statically against the target's C and C++ run-time
# (Debian installs it under /usr/<triplet>), so qemu runs it with no library
# path of the target. CTest and the test discovery run the test programs
# through the emulator; GoogleTest is built from source with the same
# compiler (PHYSLAW_GOOGLETEST_SOURCE, set by the presets), since the target's
# libgtest is not installed.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${PHYSLAW_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PHYSLAW_CROSS_TRIPLET}-g++)

# Headers and libraries come from the target's root only; programs that the
# build runs come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PHYSLAW_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(PHYSLAW_CROSS_EMULATOR ${PHYSLAW_CROSS_QEMU} PATHS /usr/bin)
if(PHYSLAW_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PHYSLAW_CROSS_EMULATOR})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PHYSLAW_CROSS_QEMU})
endif()
