# Cross-compiles for Linux on 64-bit Arm with Debian's
# aarch64-linux-gnu GCC; test programs run under qemu-aarch64-static.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PHYSLAW_CROSS_TRIPLET aarch64-linux-gnu)
set(PHYSLAW_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
