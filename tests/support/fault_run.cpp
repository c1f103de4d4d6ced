/*
 * Tells a statically linked ELF program by its lack of a PT_INTERP segment, and runs a program
 * through a launcher whose standard error goes to a file, taking the peak figure from the last
 * report line there.
 */
#include "tests/support/fault_run.h"

#include <elf.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/support/elf_segments.h"
#include "tests/support/peak_memory_report.h"

namespace testing_support {

bool IsStaticallyLinked(const std::string& path) {
  const auto segments = SegmentsOfImage(ReadFile(path));
  // No segments means the file is not ELF or is cut short; throwing keeps that from counting as
  // static.
  if (segments.empty()) throw std::runtime_error("not an ELF program: " + path);
  for (const Segment& segment : segments) {
    if (segment.type == PT_INTERP) return false;
  }
  return true;
}

MeasuredRun RunMeasuringPeakMemory(const std::string& launcher, const std::string& program,
                                   const std::string& dir) {
  TempDir reportDir;
  const std::string report = reportDir / "peak";
  MeasuredRun result;
  // Assigning through the base fills only the ProgramResult part, leaving the peak for below.
  static_cast<ProgramResult&>(result) =
      RunProgram(launcher, dir, {.argument = program.c_str(), .standardError = report.c_str()});
  const std::string errors = ReadFile(report);
  constexpr std::string_view Prefix = PeakReportPrefix;
  const std::size_t last = errors.rfind(Prefix);
  if (last == std::string::npos) throw std::runtime_error("no peak reported: " + errors);
  // std::stol reads the digits right after the prefix and throws when none follow.
  result.peakResidentKilobytes = std::stol(errors.substr(last + Prefix.size()));
  return result;
}

}  // namespace testing_support
