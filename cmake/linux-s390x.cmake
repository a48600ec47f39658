# Cross-compiles for Linux on 64-bit IBM Z (big-endian) with Debian's
# s390x-linux-gnu GCC; test programs run under qemu-s390x-static.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(PHYSLAW_CROSS_TRIPLET s390x-linux-gnu)
set(PHYSLAW_CROSS_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
