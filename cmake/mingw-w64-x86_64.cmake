# Cross-compiles for 64-bit Windows with the mingw-w64 GCC of Debian
# (package g++-mingw-w64-x86-64). The program is linked fully statically:
# the C++ runtime, libgcc and winpthread go into physlaw.exe, which then
# imports only DLLs that every Windows has (KERNEL32 and the C runtime).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PHYSLAW_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PHYSLAW_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PHYSLAW_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${PHYSLAW_MINGW_TRIPLET}-windres)

# Headers and libraries come from the target's root only; programs that the
# build runs come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PHYSLAW_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
