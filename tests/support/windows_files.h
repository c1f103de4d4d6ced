// Windows' own ways of keeping a program from a file: another holder with its share mode, and the
// read-only attribute.
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

// A file held open by the test process while a program runs: for the program, another process.
// Share modes are checked between handles, whoever owns them.
class Holder {
 public:
  Holder(const std::string& path, DWORD access, DWORD share)
      : handle_(::CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Holder() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool holds() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Marks a file read-only for as long as it lives. Wine keeps the attribute in the Unix write bits,
// which do not stop root: enforced() tells whether writing is really refused here.
class ReadOnly {
 public:
  explicit ReadOnly(const std::string& path) : path_(path) {
    ::SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_READONLY);
    const HANDLE probe = ::CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    enforced_ = probe == INVALID_HANDLE_VALUE;
    if (!enforced_) ::CloseHandle(probe);
  }
  ~ReadOnly() { ::SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL); }
  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;
  bool enforced() const { return enforced_; }

 private:
  std::string path_;
  bool enforced_ = false;
};

}  // namespace testing_support
