// The built programs as executable files: a static build needs no dynamic loader, and the place a
// failure report names is an address in the program's own code, the same from run to run, whether
// the program is linked statically (loaded at a fixed address) or as a position-independent
// program.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/failure_codes.h"
#include "tests/support/elf_segments.h"
#include "tests/support/program_run.h"
#include "tests/support/unit_traps.h"

namespace {

using runtime::FloatingPointOverflow;
using runtime::InvalidNumber;
using runtime::ValueOutOfRange;
using testing_support::IsReport;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::Segment;
using testing_support::SegmentsOfImage;
using testing_support::TempDir;
using testing_support::WriteFile;

std::vector<Segment> SegmentsOf(const std::string& path) { return SegmentsOfImage(ReadFile(path)); }

struct Program {
  const char* name;
  const char* path;
  const char* inputName;
};

const Program Programs[] = {{"kovra", KOVRA_PATH, "kovra.in"}, {"quorl", QUORL_PATH, "quorl.in"}};

TEST(ProgramImage, StaticProgramsNeedNoDynamicLoader) {
  if (!PROGRAMS_ARE_STATIC) GTEST_SKIP() << "this build links the programs dynamically";
  for (const Program& program : Programs) {
    const auto segments = SegmentsOf(program.path);
    ASSERT_FALSE(segments.empty()) << program.name << " is not an ELF program";
    for (const Segment& segment : segments) {
      EXPECT_NE(segment.type, std::uint32_t{PT_INTERP}) << program.name << " names a loader";
      EXPECT_NE(segment.type, std::uint32_t{PT_DYNAMIC}) << program.name << " has dynamic links";
    }
  }
}

// The report gives the place relative to the start of the program image; added to the address the
// image is linked at, it must fall inside a loaded segment that holds code.
TEST(ProgramImage, ReportedPlaceIsInTheProgramsCodeAndStable) {
  struct Case {
    const Program& program;
    const char* input;
    int code;
  };
  const Case cases[] = {
      // found by the check after the read
      {Programs[0], "3,5 4", InvalidNumber},
      // a floating-point trap, reported by the fault handler
      {Programs[0], "1e400 1", FloatingPointOverflow},
      {Programs[1], "1.5 2", InvalidNumber},
      {Programs[1], "1 1000002", ValueOutOfRange},
  };
  for (const Case& c : cases) {
    if (c.code == FloatingPointOverflow && !testing_support::TheUnitTraps()) {
      std::printf("%s: %s\n", c.input, testing_support::NoTrapsHere);
      continue;
    }
    const auto segments = SegmentsOf(c.program.path);
    ASSERT_FALSE(segments.empty()) << c.program.name;
    std::uint64_t imageStart = UINT64_MAX;
    for (const Segment& segment : segments) {
      if (segment.type == PT_LOAD && segment.address < imageStart) imageStart = segment.address;
    }
    TempDir dir;
    WriteFile(dir / c.program.inputName, c.input);
    const auto first = RunProgram(c.program.path, dir.path());
    const auto second = RunProgram(c.program.path, dir.path());
    ASSERT_TRUE(IsReport(first.standardOutput, c.code)) << c.input << ": " << first.standardOutput;
    EXPECT_EQ(first.standardOutput, second.standardOutput) << c.input;
    const std::uint64_t place = std::stoull(first.standardOutput.substr(21, 8), nullptr, 16);
    const std::uint64_t address = imageStart + place;
    bool inCode = false;
    for (const Segment& segment : segments) {
      inCode |= segment.type == PT_LOAD && (segment.flags & PF_X) != 0 &&
                address >= segment.address && address < segment.address + segment.size;
    }
    EXPECT_TRUE(inCode) << c.program.name << " on " << c.input << ": place " << std::hex << place;
  }
}

}  // namespace
