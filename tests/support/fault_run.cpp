#include "tests/support/fault_run.h"

#include <elf.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/support/peak_memory_report.h"

namespace testing_support {

bool IsStaticallyLinked(const std::string& path) {
  const std::string image = ReadFile(path);
  Elf64_Ehdr header;
  if (image.size() < sizeof header) throw std::runtime_error("not an ELF file: " + path);
  std::memcpy(&header, image.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error("not a 64-bit ELF file: " + path);
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    const std::size_t at = header.e_phoff + std::size_t{i} * header.e_phentsize;
    if (at + sizeof segment > image.size()) throw std::runtime_error("truncated ELF file: " + path);
    std::memcpy(&segment, image.data() + at, sizeof segment);
    if (segment.p_type == PT_INTERP) return false;
  }
  return true;
}

MeasuredRun RunMeasuringPeakMemory(const std::string& launcher, const std::string& program,
                                   const std::string& dir) {
  TempDir reportDir;
  const std::string report = reportDir / "peak";
  MeasuredRun result;
  static_cast<ProgramResult&>(result) =
      RunProgram(launcher, dir, {.argument = program.c_str(), .standardError = report.c_str()});
  const std::string errors = ReadFile(report);
  constexpr std::string_view Prefix = PeakReportPrefix;
  const std::size_t last = errors.rfind(Prefix);
  if (last == std::string::npos) throw std::runtime_error("no peak reported: " + errors);
  result.peakResidentKilobytes = std::stol(errors.substr(last + Prefix.size()));
  return result;
}

}  // namespace testing_support
