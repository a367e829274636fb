#pragma once

#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int status = -1;  // exit status; 128 + N when killed by signal N
  std::string out;
  std::string err;
};

struct RunOptions {
  // Extra environment as NAME=VALUE; TEST_MAXPROCS=8 is set unless a word names it.
  std::vector<std::string> env;
  std::string cwd;  // empty: the current directory
  int timeout_seconds = 120;
  // The reader of standard output or standard error has gone before the run starts: every
  // write to that stream fails as a broken pipe.
  bool out_closed = false;
  bool err_closed = false;
};

// Runs the executable under test: $TARN_TESTS_EXE, started through the words of
// $TARN_TESTS_PREFIX when set (e.g. "wine" for the Windows build).
RunResult RunTests(const std::vector<std::string>& args, const RunOptions& options = {});

// A fresh empty directory for one test's files, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Join(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool FileExists(const std::string& path);
std::string ReadFile(const std::string& path);

// The repository root, for golden files and helper scripts.
std::string SourceDir();

// One run of a table: arguments, and the exact standard output, standard error and status.
// "{usage}" in an expected stream stands for the whole usage listing of the executable.
struct Case {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};
void CheckCases(const std::vector<Case>& cases);

// The usage listing as the executable prints it (program name included), taken from the
// flags tests' golden file.
std::string UsageListing();

}  // namespace e2e
