#pragma once

// What run-report needs of the operating system: its own command line and standard
// streams, a child process whose standard output and standard error share one pipe, and a
// file written under a temporary name and renamed when complete. linux/system.cc and
// windows/system.cc implement it, all but the pending file's order of steps, which is one
// for both (pending_file.cc).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace report::sys {

// The words of run-report's command line after its own name, in UTF-8.
std::vector<std::string> Arguments(int argc, char** argv);

// Sets the standard streams up for bytes: no line-end translation, and a closed standard
// output gives a write error rather than ending the process.
void PrepareStreams();

// Writes all of `bytes` to standard output; the system's reason when that fails.
base::Error WriteStdout(std::string_view bytes);
// Writes all of `bytes` to standard error, where a failure has nowhere left to be told.
void WriteStderr(std::string_view bytes);

// True when standard input is a terminal, where no saved run is to be expected.
bool StdinIsTerminal();

// Reads up to `size` bytes of standard input: the number read, 0 at its end, or the
// system's reason for the failure.
base::Result<size_t> ReadStdin(char* buffer, size_t size);

// The name of the machine, as the JUnit report's suite names its host (UTF-8); empty when
// the system does not tell it.
std::string HostName();

struct ExitStatus {
  int status = 0;  // the exit status; 128 + the signal's number when a signal ended it
  int signal = 0;  // the signal that ended the process, or 0
};

class Child {
 public:
  virtual ~Child() = default;
  // Reads up to `size` bytes of the child's merged output: the number read, 0 when every
  // writer has closed the pipe, or the system's reason for the failure.
  virtual base::Result<size_t> Read(char* buffer, size_t size) = 0;
  // Waits for the child to end.
  virtual ExitStatus Wait() = 0;
};

// Starts `words` (the program, looked up in the search path when it names no directory,
// and its arguments) with standard input inherited and standard output and standard error
// both writing to one pipe; the system's reason when it cannot start.
base::Result<std::unique_ptr<Child>> StartChild(const std::vector<std::string>& words);

// What a pending file needs of the system: the new file beside the final name, open for
// writing. Each step that can fail gives the system's reason when it does.
class TemporaryFile {
 public:
  virtual ~TemporaryFile() = default;
  virtual base::Error Write(std::string_view bytes) = 0;
  // Called once, whatever came before.
  virtual base::Error Close() = 0;
  // Renames the closed file over the final name, replacing a file there.
  virtual base::Error Rename() = 0;
  // Removes the closed file.
  virtual void Remove() = 0;
};

// A file that takes its final name only once it is complete: its content goes to a new
// file beside the final name, which Commit renames over it. A file never committed is
// removed, so nothing half-written is ever left under the final name. The same on every
// system (pending_file.cc).
class PendingFile {
 public:
  explicit PendingFile(std::unique_ptr<TemporaryFile> file) : file_(std::move(file)) {}
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Writes `content`, closes the file and renames it; the error of the first step that
  // failed when it is not in place.
  base::Error Commit(std::string_view content);

 private:
  std::unique_ptr<TemporaryFile> file_;
  bool open_ = true;
  bool committed_ = false;
};

// Creates the temporary file for `path`; the system's reason when it cannot.
base::Result<std::unique_ptr<PendingFile>> CreatePendingFile(const std::string& path);

}  // namespace report::sys
