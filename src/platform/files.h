#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"

namespace platform {

// Told of every file open and file-status query made through the functions below, before
// the operation is attempted. `verb` is "open" or "stat"; `name` is what the caller passed.
class FileAccessHook {
 public:
  virtual ~FileAccessHook() = default;
  virtual void OnFileAccess(std::string_view verb, std::string_view name) = 0;
};

// Connects the process's one hook (nullptr disconnects); callable from any thread. A call
// already under way may still reach a hook just replaced, so a hook must outlive the process.
void SetFileAccessHook(FileAccessHook* hook);

// An open file. Write writes every byte or fails with "write NAME: reason". Close fails
// with "close NAME: reason" (a second Close included); destruction closes without reporting.
class File : public base::Writer {
 public:
  virtual base::Error Close() = 0;
};

// The created file, or "open NAME: reason".
using CreateResult = base::Result<std::unique_ptr<File>>;

// Reports "open" and `name` to the hook, then creates `name` for reading and writing,
// emptied if it exists, permission bits 0666 (before the umask). Never creates a directory.
//   "out/cpu.prof" with no directory out -> error "open out/cpu.prof: No such file or directory"
CreateResult CreateFile(const std::string& name);

struct FileStatus {
  bool exists = false;
  uint64_t size = 0;
  int64_t mtime_nanos = 0;
};

// The separator between a directory and a name in this system's paths.
extern const char kPathSeparator;

// Reports "stat" and `name` to the hook, then queries the file's status; a missing or
// unreadable file gives exists == false.
FileStatus StatFile(const std::string& name);

}  // namespace platform
