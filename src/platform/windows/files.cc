#include "platform/files.h"

#include <windows.h>
// windows.h names its own CreateFile as a macro; this file defines the runtime's.
#undef CreateFile

#include "platform/common/file_access.h"
#include "platform/text.h"
#include "platform/windows/file_names.h"
#include "platform/windows/text.h"

namespace platform {
namespace {

class WindowsFile : public File {
 public:
  WindowsFile(HANDLE handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  ~WindowsFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  base::Error Write(std::string_view bytes) override {
    if (handle_ == INVALID_HANDLE_VALUE)
      return internal::FileError("write", name_, ERROR_INVALID_HANDLE);
    // A regular file seldom takes less than asked, but a pipe or a full disk can; the
    // rest is written from where the short write stopped.
    if (SystemErrorCode code = WriteWhole(internal::HandleValue(handle_), bytes); code != 0) {
      return internal::FileError("write", name_, code);
    }
    return base::Error::None();
  }

  base::Error Close() override {
    if (handle_ == INVALID_HANDLE_VALUE)
      return internal::FileError("close", name_, ERROR_INVALID_HANDLE);
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    // The handle is released even when closing reports an error, so it is never retried.
    if (!CloseHandle(handle)) return internal::FileError("close", name_, GetLastError());
    return base::Error::None();
  }

 private:
  HANDLE handle_;
  std::string name_;
};

int64_t UnixNanos(FILETIME time) {
  // FILETIME counts 100 ns steps from 1601-01-01; 11644473600 s lie between that and 1970.
  uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return (static_cast<int64_t>(ticks) - 116444736000000000) * 100;
}

}  // namespace

const char kPathSeparator = '\\';

CreateResult CreateFile(const std::string& name) {
  internal::ReportFileAccess("open", name);
  // The system would stop at a NUL character and open some other file.
  if (name.find('\0') != std::string::npos) {
    return {nullptr, internal::FileError("open", name, ERROR_INVALID_NAME)};
  }
  std::u16string wide = internal::FileNameToOpen(name);
  // Shared as a POSIX file is: two outputs named alike both open it (what they leave there
  // is mixed, as on POSIX), and another program may read or remove a profile while the run
  // goes on; a removed file goes when its last handle closes.
  HANDLE handle =
      CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return {nullptr, internal::FileError("open", name, GetLastError())};
  return {std::make_unique<WindowsFile>(handle, name), base::Error::None()};
}

FileStatus StatFile(const std::string& name) {
  internal::ReportFileAccess("stat", name);
  if (name.find('\0') != std::string::npos) return FileStatus{};
  WIN32_FILE_ATTRIBUTE_DATA data;
  std::u16string wide = internal::FileNameToOpen(name);
  if (!GetFileAttributesExW(reinterpret_cast<const wchar_t*>(wide.c_str()), GetFileExInfoStandard,
                            &data)) {
    return FileStatus{};
  }
  FileStatus status;
  status.exists = true;
  status.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  status.mtime_nanos = UnixNanos(data.ftLastWriteTime);
  return status;
}

}  // namespace platform
