#include "common/run_error.h"

#include <atomic>

#include "common/data_channels.h"
#include "common/platform_process.h"

namespace runtime {

namespace {

// The thread whose report ends the process. A second thread that fails while it reports (the reader
// of the batched reads at a fault of its own, or the program's thread while the reader reports)
// ends itself and leaves the end to it: one report, one exit code, and no wait for a thread that
// will never come back.
std::atomic<std::uint32_t> reportingThread{0};

void ClaimTheReport() {
  const std::uint32_t self = CurrentThread();
  std::uint32_t reporting = 0;
  if (!reportingThread.compare_exchange_strong(reporting, self) && reporting != self) {
    EndThisThread();
  }
}

std::uint32_t PlaceOf(const void* address) {
  const auto offset = reinterpret_cast<std::uintptr_t>(address) - ImageBase();
  return static_cast<std::uint32_t>(offset);
}

}  // namespace

void FormatReport(int code, std::uint32_t place, char (&line)[ReportLength]) {
  static constexpr char Template[ReportLength] = "Runtime error     at 00000000";
  static constexpr char HexDigits[] = "0123456789ABCDEF";
  constexpr int CodeEnd = 17;   // one past the four characters of the code
  constexpr int PlaceEnd = 29;  // one past the eight digits of the place
  for (int i = 0; i < ReportLength; ++i) line[i] = Template[i];
  unsigned value = static_cast<unsigned>(code);
  int at = CodeEnd;
  do {
    line[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && at > CodeEnd - 4);
  for (int i = PlaceEnd - 1; i >= PlaceEnd - 8; --i, place >>= 4) line[i] = HexDigits[place & 15];
}

void RunError(int code, const void* address) {
  ClaimTheReport();
  char line[ReportLength];
  FormatReport(code, PlaceOf(address), line);
  FlushOutputForReport();
  WriteToStandardOutput(line, ReportLength);
  WriteToStandardOutput("\r\n", 2);
  CloseDataFilesForReport();
  EndProcess(code);
}

}  // namespace runtime
