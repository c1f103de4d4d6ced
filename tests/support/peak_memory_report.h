// The line the peak_memory_run launcher ends its standard error with: this prefix, then the peak
// resident size of the program it ran, in kilobytes.
#pragma once

namespace testing_support {

inline constexpr char PeakReportPrefix[] = "peak-kilobytes ";

}  // namespace testing_support
