// The files of a program's run, the run of one program, and the report it writes: the same on every
// platform. Each platform has its own RunCommand.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include "tests/support/program_run.h"

namespace testing_support {

// Tries up to 100 random names under the system temporary directory and throws when all are taken;
// the static generator is seeded once and shared by every TempDir.
TempDir::TempDir() {
  // A name nobody holds yet: create_directory reports whether it made the directory itself.
  static std::mt19937_64 names{std::random_device{}()};
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "kq-test-%016llx", static_cast<unsigned long long>(names()));
    if (std::filesystem::create_directory(base / name)) {
      path_ = (base / name).generic_string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check after the write covers both a file that failed to open and a short write.
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling link counts as present; an error gives
  // false.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

ProgramResult RunProgram(const std::string& program, const std::string& dir,
                         const RunOptions& options) {
  std::vector<std::string> command = {program};
  if (options.argument != nullptr) command.emplace_back(options.argument);
  return RunCommand(command, dir, options);
}

bool IsReport(const std::string& output, int code) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "Runtime error%4d at ", code);
  const std::string head(prefix);
  // With a code of up to four characters the head, e.g. "Runtime error   5 at ", is 21 bytes,
  // leaving positions 21 to 28 for the hex digits and 29 to 31 for the closing bytes.
  if (output.size() != 32 || output.compare(0, head.size(), head) != 0) return false;
  for (std::size_t i = head.size(); i < 29; ++i) {
    const char c = output[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  // The explicit length keeps the zero byte, which would otherwise end the literal as a C string.
  return output.compare(29, 3, std::string("\0\r\n", 3)) == 0;
}

std::string TextWithoutControlBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(size, ' ');
  // random() % 229 runs 0 to 228, so bytes run 27 to 255.
  for (char& c : text) c = static_cast<char>(27 + random() % 229);
  return text;
}

}  // namespace testing_support
