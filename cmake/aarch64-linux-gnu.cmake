# The 64-bit ARM Linux build: Debian's cross compiler (g++-aarch64-linux-gnu), static programs and
# tests, which qemu's user-mode emulator (qemu-user) runs directly on this machine. Extended
# precision is the software type there (common/arithmetic/extended.h).
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#   qemu-aarch64 build-aarch64/kovra/kovra
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable static, the tests too: the emulator then needs no target libraries or loader.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -pthread")

# Tests, and the programs the end-to-end tests start, run under the emulator (by its full path: the
# tests start programs with execv).
find_program(QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64})
