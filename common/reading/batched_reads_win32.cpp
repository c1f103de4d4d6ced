#include "common/reading/batched_reads.h"

namespace runtime {

// The Windows build reads with one ReadFile per block.
bool BatchedReads::Start(FileHandle, std::uint64_t, std::uint64_t, ReadingPlan) { return false; }
ReadBlockResult BatchedReads::Next() { return {nullptr, 0, 0}; }
void BatchedReads::Stop() {}

}  // namespace runtime
