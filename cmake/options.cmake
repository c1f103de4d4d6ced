# Every option of the build, in one place. The named builds of CMakePresets.json set them for each
# build the scripts make (cmake --preset NAME); by hand, cmake -DNAME=VALUE.

option(BUILD_TESTING "Build the tests" ON)
# Tests that take minutes: the exact sweep of kovra fifty times over, labelled slow.
option(SLOW_TESTS "Also register the long sweeps, with the CTest label slow" OFF)

# Every compiler warning an error: the test command's builds turn it on (the presets inheriting
# warnings-as-errors), so that no warning lands. Off by default: a newer compiler's new warnings
# must not break a user's build.
option(WARNINGS_AS_ERRORS "Treat compiler warnings as errors (-Werror)" OFF)

option(SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# ThreadSanitizer, for the tests of reading in batches and of the reader thread (clang; the tsan
# preset, scripts/thread_sanitizer_test.sh).
option(SANITIZE_THREADS "Build with ThreadSanitizer" OFF)
# The fuzz build holds the libraries and the fuzz targets only: its runtime ends a failed run by
# returning to the fuzz target, so it makes no programs, tests or benchmarks.
option(FUZZ "Build the libFuzzer targets in fuzz/ (clang, with SANITIZE=ON)" OFF)
# Shrinks quorl's fixed tables (quorl/limits.h) so that fuzzing reaches both limits with small
# inputs.
option(QUORL_FUZZ_LIMITS "Build quorl with small table limits for fuzzing" OFF)

# Extended precision in software (common/arithmetic/soft_extended.h) where the x87 unit would serve: the
# software type's own build on x86-64, compared with the x87 build by the tests. Targets without
# the unit take it whatever this says (common/arithmetic/extended.h).
option(SOFTWARE_EXTENDED "Carry extended precision in the software type on x86 too" OFF)

# A run of either program lasts a few milliseconds, most of it start-up: a static program skips the
# dynamic loader, the search for shared libraries and their relocations. The sanitizers need their
# shared run-time support, so sanitizer and fuzzing builds keep the programs dynamic.
option(STATIC_PROGRAMS "Link kovra and quorl statically (ignored with either sanitizer)" ON)

# The benchmark tools (bench/) are built only when asked for: the presets bench* and the test
# command's default build (so that they stay warning-free) ask, the quick round and a plain build
# do not. They need a C compiler; the in-process ones need Google Benchmark and are left out
# without it. They measure Linux processes (resident memory, fork and exec).
option(BUILD_BENCHMARKS "Build the benchmark tools in bench/" OFF)

# A cross build compiles GoogleTest for its target from the sources Debian's libgtest-dev ships.
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build")

# Empty: DEBFULLNAME <DEBEMAIL> when both are set (as for Debian's own tools), else the author of
# the commit the build is made from (packaging/debian.cmake).
set(PACKAGE_MAINTAINER "" CACHE STRING "The Maintainer field of the Debian package: Name <address>")
