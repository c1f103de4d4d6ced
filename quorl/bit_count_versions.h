// The bit count instruction, where the processor has it. x86-64 processors have had one since
// 2008, but the plain x86-64 the build targets has not: where the system picks a function's
// version at load time, a function marked WITH_BIT_COUNT_VERSION comes in both, and the one with
// the instruction is taken when the processor has it. A build may ask for one version only
// (NO_LOAD_TIME_VERSIONS: ThreadSanitizer crashed in the load-time chooser).
#pragma once

#if defined(__x86_64__) && defined(__linux__) && !defined(__POPCNT__) && \
    !defined(NO_LOAD_TIME_VERSIONS)
#define WITH_BIT_COUNT_VERSION __attribute__((target_clones("popcnt", "default")))
#else
#define WITH_BIT_COUNT_VERSION
#endif
