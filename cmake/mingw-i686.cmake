# The 32-bit Windows console build: kovra.exe and quorl.exe for i686, with the C and C++ runtimes
# linked in, so that each .exe runs with nothing beside it.
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#
# The -posix compilers: their C++ library has std::thread and std::mutex (GoogleTest needs them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Doubles are computed with SSE2, as in the 64-bit builds: every double operation is then rounded
# once, to double, and only long double (Extended) lives in the x87 unit. Without this the 32-bit
# compiler would keep double intermediates in x87 registers at 64-bit precision and round them
# twice.
string(APPEND CMAKE_C_FLAGS_INIT " -msse2 -mfpmath=sse")
string(APPEND CMAKE_CXX_FLAGS_INIT " -msse2 -mfpmath=sse")
