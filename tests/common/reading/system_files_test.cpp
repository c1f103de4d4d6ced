// The system's text files as system_files.h reads them: fields taken apart at their separators,
// numbers read only whole, a small file read into the caller's buffer, and a long file's lines
// through one fixed buffer, across its refills and up to the longest line it holds.
#include "common/reading/system_files.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"

namespace {

using runtime::NumberIn;
using runtime::ReadSystemFile;
using runtime::SystemFileLines;
using runtime::TakeField;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(SystemFiles, TakesTheFieldUpToTheFirstSeparator) {
  struct Case {
    std::string_view text, field, rest;
  };
  const Case cases[] = {
      {"a:b:c", "a", "b:c"}, {"abc", "abc", ""}, {"", "", ""}, {"a:", "a", ""}, {":a", "", "a"},
  };
  for (const Case& c : cases) {
    std::string_view text = c.text;
    EXPECT_EQ(TakeField(text, ':'), c.field) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(SystemFiles, ReadsANumberOnlyWhole) {
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"0", 0},
      {"4096", 4096},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"12\n", std::nullopt},
      {" 12", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(NumberIn(text), number) << text;
}

class SystemFilesOnDisk : public ::testing::Test {
 protected:
  // The lines SystemFileLines gives of the file name in dir, in order.
  std::vector<std::string> LinesOf(const std::string& name) {
    SystemFileLines lines({dir.path(), "/", name});
    std::vector<std::string> given;
    for (std::string_view line; lines.Next(line);) given.emplace_back(line);
    return given;
  }

  TempDir dir;
};

TEST_F(SystemFilesOnDisk, ReadsAsMuchOfAFileAsFitsFromItsPathsParts) {
  WriteFile(dir / "memory.max", "8388608\n");
  WriteFile(dir / "empty", "");
  char buffer[8];
  EXPECT_EQ(ReadSystemFile({dir.path(), "/", "memory.max"}, buffer), "8388608\n");
  EXPECT_EQ(ReadSystemFile({dir.path(), "/empty"}, buffer), "");
  WriteFile(dir / "long", "0123456789");
  EXPECT_EQ(ReadSystemFile({dir.path(), "/long"}, buffer), "01234567");
}

TEST_F(SystemFilesOnDisk, ReadsNothingWhereTheFileCannotBeRead) {
  char buffer[64];
  // Missing, a directory (it opens, and its read fails), a path with no room for its zero byte.
  std::string tooLong(PATH_MAX, 'x');
  tooLong[0] = '/';
  for (const std::string& path : {dir / "missing", dir.path(), tooLong}) {
    EXPECT_EQ(ReadSystemFile({path}, buffer), std::nullopt) << path.substr(0, 80);
    std::string_view line;
    EXPECT_FALSE(SystemFileLines({path}).Next(line)) << path.substr(0, 80);
  }
}

TEST_F(SystemFilesOnDisk, GivesEveryLineAcrossTheBuffersRefills) {
  // Three buffers' worth, of lines of many lengths: their ends fall anywhere in a buffer.
  std::string text;
  std::vector<std::string> expected;
  for (std::size_t n = 0; text.size() < 3 * SystemFileLines::LineBytes; ++n) {
    expected.push_back(std::to_string(n) + " " + std::string(n % 97, 'm') + " -");
    text += expected.back() + "\n";
  }
  WriteFile(dir / "mountinfo", text + "a last line without its end");
  EXPECT_EQ(LinesOf("mountinfo"), expected);
}

TEST_F(SystemFilesOnDisk, EndsTheLinesAtOneLongerThanTheBuffer) {
  const std::string longest(SystemFileLines::LineBytes - 1, 'l');
  WriteFile(dir / "fits", "first\n" + longest + "\nlast\n");
  EXPECT_EQ(LinesOf("fits"), (std::vector<std::string>{"first", longest, "last"}));
  WriteFile(dir / "too_long", "first\n" + longest + "l\nlast\n");
  EXPECT_EQ(LinesOf("too_long"), std::vector<std::string>{"first"});
}

}  // namespace
