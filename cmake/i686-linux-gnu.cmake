# The 32-bit x86 Linux build: the executable twin of the 32-bit Windows programs. Debian's cross
# compiler (g++-i686-linux-gnu; not g++-multilib, which on Debian removes the aarch64 cross
# compiler) makes static programs and tests, which qemu's user-mode emulator (qemu-user) runs on
# this machine whether or not its kernel starts 32-bit programs. The code generation is
# mingw-i686.cmake's: the same compiler family and back end, the same flags, 32-bit pointers and
# sizes, extended precision in the x87 unit with its control word and traps.
#
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
#   qemu-i386 build-i686/kovra/kovra
#   scripts/guest/run.sh build-i686/kovra/kovra     # the same program on a kernel of its own
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The Windows 32-bit build's flags (mingw-i686.cmake): doubles in SSE2, each operation rounded once
# to double, and only long double (Extended) in the x87 unit.
string(APPEND CMAKE_C_FLAGS_INIT " -msse2 -mfpmath=sse")
string(APPEND CMAKE_CXX_FLAGS_INIT " -msse2 -mfpmath=sse")

# Every executable static, the tests too: the emulator then needs no target libraries or loader.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -pthread")

# Tests, and the programs the end-to-end tests start, run under the emulator (by its full path: the
# tests start programs with execv). An empty I686_EMULATOR (the preset i686-native) runs them
# directly, for a kernel that starts 32-bit programs itself: the x86 guest of scripts/guest/, where
# the x87 unit raises its traps as a processor does and qemu-i386 does not.
find_program(QEMU_I386 NAMES qemu-i386 qemu-i386-static)
set(I686_EMULATOR "${QEMU_I386}" CACHE STRING
    "What runs the i686 tests and the programs they start (empty: they run directly)")
set(CMAKE_CROSSCOMPILING_EMULATOR "${I686_EMULATOR}")
