#pragma once

// A directory of its own for a test of files as Windows treats them, made the current one
// while the test runs, and the files in it read back through the \\?\ form, so that what a
// test finds does not depend on the name rule it checks.

#include <windows.h>

#include <string>

class FilesDirectory {
 public:
  FilesDirectory();
  ~FilesDirectory();

  // The directory's full name, as the system gives it: L"C:\\users\\...\\files-1234".
  const std::wstring& path() const { return path_; }

  // Makes `relative` (separated by \) and the directories above it.
  void MakeDirectories(const std::wstring& relative) const;

  // The whole content of `relative`, or nothing with `exists` false.
  std::string Read(const std::wstring& relative, bool* exists = nullptr) const;

  // `relative` under the directory, in the \\?\ form.
  std::wstring Verbatim(const std::wstring& relative) const;

 private:
  std::wstring path_;
  std::wstring previous_;
};
