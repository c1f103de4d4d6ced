# The 64-bit Windows console build: the same sources as the 32-bit build (mingw-i686.cmake), for
# x86-64. Its tests run under wine64, on machines whose kernel cannot start 32-bit programs.
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
