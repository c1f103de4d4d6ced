/*
 * Builds the report line from a failure code and the fault's offset from the image base, then
 * flushes pending output, writes the line, closes the data files and ends the process.
 */
#include "common/run_error.h"

#include "common/data_channels.h"
#include "common/platform_process.h"

namespace runtime {

namespace {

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
  // Digits fill from index 16 leftward, so 106 takes indexes 14 to 16 and leaves 13 blank; no more
  // than four digits are written.
  do {
    line[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && at > CodeEnd - 4);
  // The place's lowest hexadecimal digit lands at index 28, each step shifting four bits.
  for (int i = PlaceEnd - 1; i >= PlaceEnd - 8; --i, place >>= 4) line[i] = HexDigits[place & 15];
}

void RunError(int code, const void* address) {
  char line[ReportLength];
  FormatReport(code, PlaceOf(address), line);
  FlushOutputForReport();
  WriteToStandardOutput(line, ReportLength);
  WriteToStandardOutput("\r\n", 2);
  CloseDataFilesForReport();
  EndProcess(code);
}

}  // namespace runtime
