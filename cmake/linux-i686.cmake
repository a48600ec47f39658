# Cross-compiles for Linux on 32-bit x86 with Debian's i686-linux-gnu GCC;
# test programs run under qemu-i386-static. That compiler has no __int128, so
# this build compiles and tests the portable 128-bit arithmetic.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PHYSLAW_CROSS_TRIPLET i686-linux-gnu)
set(PHYSLAW_CROSS_QEMU qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
