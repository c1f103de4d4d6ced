// Huge pages for the labeller's large tables (labeller.h: the region ids of the two rows and the
// region links, sized for the widest grid in static storage).
//
// The first touch of a page of memory is expensive (on virtual machines above all), and a wide row
// reaches megabytes of the tables at once. On Linux each table starts on a huge page, and the part
// of it a row is about to use is asked for as huge pages: one fault per 2 MiB instead of 512. Other
// object formats cannot align so far (Windows' stops at 8 KiB), and nothing asks for huge pages
// there.
#pragma once

#include <cstddef>

#include "common/huge_page.h"

namespace quorl {

using runtime::HugePageBytes;
#if defined(__linux__)
inline constexpr std::size_t LargeTableAlignment = HugePageBytes;
#else
inline constexpr std::size_t LargeTableAlignment = 64;
#endif

// Asks for the huge pages of table (tableBytes long, starting on a huge page) that the first needed
// bytes reach, where the system gives huge pages on request. A huge page is asked for only where
// the row may use three quarters of it or more, so a grid holds at most half a megabyte a table
// more than it touches, and a narrow grid or a short row never asks. advised is how far the table
// has been asked for already, 0 for a new grid; only whole huge pages inside the table are asked
// for, never the next table's. A refusal leaves ordinary pages, which work the same.
void AskForHugePages(const void* table, std::size_t tableBytes, std::size_t& advised,
                     std::size_t needed);

// A huge page is asked for where at most this much of it may be left unused.
inline constexpr std::size_t UnusedHugePageBytes = HugePageBytes / 4;
// Called for every row: the common case, a row within what has been asked for already, costs one
// comparison here.
inline void OfferHugePages(const void* table, std::size_t tableBytes, std::size_t& advised,
                           std::size_t needed) {
  if (needed + UnusedHugePageBytes < advised + HugePageBytes) return;
  AskForHugePages(table, tableBytes, advised, needed);
}

}  // namespace quorl
