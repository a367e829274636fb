#include "files_fixture.h"

#include <gtest/gtest.h>

namespace {

std::wstring CurrentDirectory() {
  // The first call returns the size with the terminator, the second the length without it: 5, then
  // 4 for C:\t.
  std::wstring text(GetCurrentDirectoryW(0, nullptr), L'\0');
  text.resize(GetCurrentDirectoryW(static_cast<DWORD>(text.size()), text.data()));
  return text;
}

// Removes `directory` (a \\?\ name) and everything in it.
void RemoveTree(const std::wstring& directory) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((directory + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring full = directory + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full);
      } else {
        DeleteFileW(full.c_str());
      }
    } while (FindNextFileW(find, &entry));
    // An open search handle would keep the directory from being removed below.
    FindClose(find);
  }
  RemoveDirectoryW(directory.c_str());
}

}  // namespace

FilesDirectory::FilesDirectory() : previous_(CurrentDirectory()) {
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  path_ = std::wstring(temp, n) + L"files-" + std::to_wstring(GetCurrentProcessId());
  // Clears what an earlier process with the same id may have left; a missing directory is no
  // problem.
  RemoveTree(L"\\\\?\\" + path_);
  EXPECT_TRUE(CreateDirectoryW(path_.c_str(), nullptr)) << GetLastError();
  EXPECT_TRUE(SetCurrentDirectoryW(path_.c_str())) << GetLastError();
}

FilesDirectory::~FilesDirectory() {
  // Windows does not remove a process's current directory, so this comes first.
  SetCurrentDirectoryW(previous_.c_str());
  RemoveTree(L"\\\\?\\" + path_);
}

void FilesDirectory::MakeDirectories(const std::wstring& relative) const {
  for (size_t end = 0; end != std::wstring::npos;) {
    // For a\b\c this makes a, a\b, then the whole path; directories that exist already just fail
    // to be created.
    end = relative.find(L'\\', end + 1);
    CreateDirectoryW(Verbatim(relative.substr(0, end)).c_str(), nullptr);
  }
}

std::string FilesDirectory::Read(const std::wstring& relative, bool* exists) const {
  HANDLE file = CreateFileW(Verbatim(relative).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Tells an empty file from one that could not be opened, as both return an empty string.
  if (exists != nullptr) *exists = file != INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string content;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    content.append(buffer, read);
  }
  CloseHandle(file);
  return content;
}

std::wstring FilesDirectory::Verbatim(const std::wstring& relative) const {
  return L"\\\\?\\" + path_ + L"\\" + relative;
}
