#pragma once

#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int status = -1;  // exit status; 128 + N when killed by signal N
  std::string out;
  std::string err;
  // Under wine: wine's own lines, taken out of `err` (see SplitWineLines).
  std::string wine_err;
};

struct RunOptions {
  // Extra environment as NAME=VALUE; TEST_MAXPROCS=8 is set unless a word names it.
  std::vector<std::string> env;
  std::string cwd;    // empty: the current directory
  std::string input;  // a file for standard input; empty: /dev/null
  int timeout_seconds = 120;
  // The reader of standard output or standard error has gone before the run starts: every
  // write to that stream fails as a broken pipe.
  bool out_closed = false;
  bool err_closed = false;
};

// Runs the executable under test: $TARN_TESTS_EXE, started through the words of
// $TARN_TESTS_PREFIX when set (e.g. "wine" for the Windows build).
RunResult RunTests(const std::vector<std::string>& args, const RunOptions& options = {});

// Runs another program of the build the same way, through $TARN_TESTS_PREFIX.
//
// For the Windows build, wine's own lines are set apart from the program's standard error
// (RunResult::wine_err); they are printed with the next failure of the test that met them.
// A run that ends by an unhandled exception (a status that is the low byte of such an
// exception's code, or wine's "Unhandled ..." line) fails the test at once, with the
// program's arguments and wine's lines.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// Wine's own lines in a Windows program's standard error, and the program's text without
// them. They are: its debug lines ("0024:err:module:import_dll ...", a thread or process
// and thread number, a class and a channel), which may stand in the middle of a line of the
// program's, as wine writes each whole and at once; and, at the start of a line, the
// loader's and the server client's messages ("wine: ...", "wine client error:...") and the
// advice that follows a crash handler that could not be started.
//   "testing: x\n0024:err:ntdll:a b\n" -> program "testing: x\n", wine "0024:err:ntdll:a b\n"
//   "test0024:fixme:x:y z\ning: x\n"   -> program "testing: x\n", wine "0024:fixme:x:y z\n"
//   "my wine: x\n"                      -> program "my wine: x\n", wine ""
struct SplitErr {
  std::string program;
  std::string wine;
};
SplitErr SplitWineLines(const std::string& err);

// The exception that the status of a Windows program stands for, when it is a code that an
// unhandled exception ends a process with, whole as a Windows parent sees it or its low
// byte as a Unix parent of wine does (0xC0000005, an access violation, gives 5); empty for
// any other status.
std::string CrashOfStatus(int status);

// run-report: $TARN_REPORT_EXE (the build's, or the CMake cache variable TARN_E2E_REPORT).
std::string ReportExe();

// Whether the executable under test is the Windows build, run through wine
// ($TARN_TESTS_WINDOWS=1). Its file names join with a backslash, its error reasons are the
// system's messages, and its command line is UTF-16 text of at most 32,767 characters.
bool TargetIsWindows();

// Whether this suite is itself a Windows program (its Windows build, run on Windows or under
// wine), rather than a Linux program that runs the Windows build through wine.
bool SuiteIsWindowsProgram();

// Whether the executable under test runs under wine: started through $TARN_TESTS_PREFIX by
// the Linux suite, or, for the Windows suite, on a system whose ntdll.dll is wine's.
bool TargetRunsUnderWine();

// The root of drive C as this suite names it, for the Windows build: the prefix's drive_c
// directory ($WINEPREFIX) for the Linux suite, "C:/" for the Windows suite.
std::string DriveCRoot();

// `path` as the executable under test spells it: "out/cpu.prof" is "out\cpu.prof" on
// Windows.
std::string TargetPath(std::string path);

// Whether the arguments reach the executable unchanged: a Windows command line holds
// UTF-16 text, so there only valid UTF-8 does.
bool Representable(const std::vector<std::string>& args);

// The reason of an open that failed for a missing directory, as it stands in expected
// texts: "No such file or directory" on POSIX. On Windows the system's message differs
// between versions (and under wine), so there it is matched by its shape: one line
// beginning with a capital letter and ending with a period.
inline constexpr char kNoDir[] = "{nodir}";
// Likewise for a write to a full device: "No space left on device" on POSIX.
inline constexpr char kNoSpace[] = "{nospace}";
// Likewise for a file name that a directory takes: "Is a directory" on POSIX.
inline constexpr char kIsDirectory[] = "{isdir}";

// `want` with each kNoDir, kNoSpace and kIsDirectory replaced: by the POSIX text, or by the text
// that `actual` holds at that place when it has the shape of a Windows message. Compare `actual`
// with the result.
std::string Reconcile(const std::string& actual, const std::string& want);

// Arguments that keep the test cycles busy far longer than a short timeout, however fast
// the machine: many CPU-list entries, each checking a large -test.run; within the Windows
// command-line limit on Windows.
std::vector<std::string> BusyCycleArgs();

// A fresh empty directory for one test's files, removed by the destructor. Made under
// $TARN_TESTS_TMPDIR when set (for the Windows build: inside its drive C, so that names
// relative to that drive's root stay within reach).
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
