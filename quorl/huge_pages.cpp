#include "quorl/huge_pages.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorl {

// Rounds the start of the part not yet advised up to a huge page, and rounds the end down to one:
// that end is needed plus the allowed unused bytes, capped at the table's end. It then advises the
// whole pages in between and records how far it reached.
void AskForHugePages([[maybe_unused]] const void* table, [[maybe_unused]] std::size_t tableBytes,
                     [[maybe_unused]] std::size_t& advised, [[maybe_unused]] std::size_t needed) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const auto begin = reinterpret_cast<std::uintptr_t>(table);
  const std::uintptr_t from = (begin + advised + HugePageBytes - 1) & ~(HugePageBytes - 1);
  const std::uintptr_t to =
      std::min(begin + needed + UnusedHugePageBytes, begin + tableBytes) & ~(HugePageBytes - 1);
  if (to <= from) return;
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  advised = to - begin;
#endif
}

}  // namespace quorl
