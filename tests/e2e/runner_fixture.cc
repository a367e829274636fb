/*
 * Runs the programs under test and makes their output comparable across Linux, Windows and wine. A
 * run takes its command words from the environment, is started by StartAndCollect, and for a
 * Windows target has wine's lines cut out of its standard error and its status checked for a
 * crash. Wine lines of a run that did not crash wait in a process-wide list, which a gtest
 * listener prints at the test's next failure and clears when a test starts. CheckCases drives
 * whole tables through this path, filling in the usage listing and the system messages before it
 * compares. Configuration comes from environment variables read on each call; a program path that
 * is not set throws.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "e2e/process.h"
#include "e2e/runner.h"

namespace e2e {
namespace {

// Splits at whitespace only: quotes and backslashes have no special meaning, so one word cannot
// hold a space. Null, an unset variable, gives no words.
std::vector<std::string> SplitWords(const char* text) {
  std::vector<std::string> words;
  std::istringstream in(text != nullptr ? text : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The first holder of a name wins: the run's own entries, then the TEST_MAXPROCS default, then
// what this process inherited. Names are compared up to the first '=' and with case. With extra
// {"A=1"} and an inherited "A=2", the child gets "A=1" and TEST_MAXPROCS=8, even if this process
// has another TEST_MAXPROCS.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env = extra;
  bool has_maxprocs = false;
  for (const auto& entry : extra) has_maxprocs |= name_of(entry) == "TEST_MAXPROCS";
  if (!has_maxprocs) env.push_back("TEST_MAXPROCS=8");
  for (const std::string& entry : CurrentEnvironment()) {
    bool overridden = false;
    for (const auto& e : env) overridden |= name_of(e) == name_of(entry);
    if (!overridden) env.push_back(entry);
  }
  return env;
}

// Wine's lines of the current test's runs, each headed by the run's command, until a
// failure of the test prints them: a failed comparison of a run's output then shows what
// wine said during it, which tells a failure of wine's from one of the program's.
std::vector<std::string>& PendingWineLines() {
  // Built on first use, so no order of static initialization matters. Callers add to and clear the
  // list through the reference.
  static std::vector<std::string> pending;
  return pending;
}

class WineLinesPrinter : public testing::EmptyTestEventListener {
 public:
  // Lines of a test that passed are dropped here, so they never show up under a later test's
  // failure.
  void OnTestStart(const testing::TestInfo&) override { PendingWineLines().clear(); }
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.failed() || PendingWineLines().empty()) return;
    std::string text;
    for (const auto& lines : PendingWineLines()) text += lines;
    // Cleared once copied, so a second failure in the same test does not repeat them.
    PendingWineLines().clear();
    std::fprintf(stdout, "%s", text.c_str());
    std::fflush(stdout);
  }
};

// The initializer runs for its side effect, before main runs the tests, so no test's main has to
// register the listener. gtest's listener list takes ownership of the pointer.
const bool kWineLinesPrinterAdded = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new WineLinesPrinter);
  return true;
}();

// For messages only: words are joined without quoting, so the text may not paste back into a
// shell. Long words are cut, which matters for arguments such as BusyCycleArgs makes: a word of
// 16,011 bytes shows its first 200 and then "...(16011 bytes)".
std::string CommandText(const std::vector<std::string>& argv) {
  std::string text;
  for (const auto& word : argv) {
    if (!text.empty()) text += ' ';
    text += word.size() > 200
                ? word.substr(0, 200) + "...(" + std::to_string(word.size()) + " bytes)"
                : word;
  }
  return text;
}

// A status as a Windows code reads best: 1, or 0xC0000005.
std::string StatusText(int status) {
  // A whole exception code arrives as a negative int: -1073741819 prints as 0xC0000005.
  if (status >= 0 && status < 256) return std::to_string(status);
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(status));
  return text;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The length of a debug line's head at `at` ("0024:err:", "0020:0024:fixme:"), or 0.
size_t WineDebugHead(const std::string& text, size_t at) {
  size_t pos = at;
  int numbers = 0;
  // Takes at most two numbers of four lower-case hex digits and a colon. The size test comes first
  // so that the digit reads stay inside the text.
  while (numbers < 2 && pos + 5 <= text.size() && IsHexDigit(text[pos]) &&
         IsHexDigit(text[pos + 1]) && IsHexDigit(text[pos + 2]) && IsHexDigit(text[pos + 3]) &&
         text[pos + 4] == ':') {
    pos += 5;
    ++numbers;
  }
  // The number is what marks the line as wine's: a bare "err:" in the program's own text stays
  // with the program.
  if (numbers == 0) return 0;
  for (const char* kind : {"err:", "fixme:", "warn:", "trace:"}) {
    if (text.compare(pos, std::strlen(kind), kind) == 0) return pos + std::strlen(kind) - at;
  }
  return 0;
}

// Messages of wine's that stand at the start of a line: its loader's, its server client's,
// and the advice that follows a crash handler that could not be started.
constexpr std::string_view kWineMessages[] = {
    "wine: ", "wine client error:", "Read the Wine Developers Guide on how to set up winedbg"};

// Wine's report of an unhandled exception, at the start of one of its lines.
bool ReportsUnhandledException(const std::string& wine_lines) {
  // The newline put in front lets one search match the first line as well as later ones.
  return ("\n" + wine_lines).find("\nwine: Unhandled ") != std::string::npos;
}

}  // namespace

// Walks the text a character at a time, because a debug line may begin anywhere, while the other
// messages count only at a line start. Everything not taken as wine's goes to `program` in its
// order.
SplitErr SplitWineLines(const std::string& err) {
  SplitErr split;
  size_t pos = 0;
  bool line_start = true;
  while (pos < err.size()) {
    bool wine_line = WineDebugHead(err, pos) > 0 ||
                     (line_start && std::any_of(std::begin(kWineMessages), std::end(kWineMessages),
                                                [&](std::string_view start) {
                                                  return err.compare(pos, start.size(), start) == 0;
                                                }));
    if (wine_line) {
      size_t end = err.find('\n', pos);
      // The newline goes with wine's line, which joins the two halves of a program line that it
      // interrupted. A last line without a newline runs to the end of the text.
      end = end == std::string::npos ? err.size() : end + 1;
      split.wine.append(err, pos, end - pos);
      pos = end;
      // line_start keeps its value: after a debug line cut out of "test...ing: x", the program is
      // still in the middle of its line, so a "wine: " there would be the program's text.
      continue;
    }
    line_start = err[pos] == '\n';
    split.program += err[pos++];
  }
  return split;
}

std::string CrashOfStatus(int status) {
  static const struct {
    std::uint32_t code;
    const char* exception;
  } kCrashes[] = {
      {0x80000003, "0x80000003, a breakpoint (or abort())"},
      {0xC0000005, "0xC0000005, an access violation"},
      {0xC0000006, "0xC0000006, an in-page error"},
      {0xC0000409, "0xC0000409, a fail-fast exception"},
      {0xC000001D, "0xC000001D, an illegal instruction"},
      {0xC0000374, "0xC0000374, a corrupt heap"},
      {0xC0000094, "0xC0000094, an integer division by zero"},
      {0xC0000096, "0xC0000096, a privileged instruction"},
      {0xC00000FD, "0xC00000FD, a stack overflow"},
  };
  // A Unix parent (under wine) sees the code's low byte; a Windows parent the whole code.
  auto code = static_cast<std::uint32_t>(status);
  // Both forms are tried on either system: 0xC0000374 matches whole or as 0x74, which is 116. A
  // new entry therefore claims its low byte as an exit status too, and a program that ends with
  // that status by choice would be reported as crashed.
  for (const auto& crash : kCrashes) {
    if (code == (crash.code & 0xFF) || code == crash.code) return crash.exception;
  }
  return "";
}

RunResult RunTests(const std::vector<std::string>& args, const RunOptions& options) {
  const char* exe = std::getenv("TARN_TESTS_EXE");
  if (exe == nullptr) throw std::runtime_error("TARN_TESTS_EXE is not set");
  return RunProgram(exe, args, options);
}

// The command is the prefix words, the program, then the arguments. Wine's lines are split off
// only for a Windows target; otherwise standard error is returned as it was collected.
RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const RunOptions& options) {
  std::vector<std::string> argv = SplitWords(std::getenv("TARN_TESTS_PREFIX"));
  argv.push_back(exe);
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result = StartAndCollect(argv, ChildEnvironment(options.env), options);
  if (TargetIsWindows()) {
    SplitErr split = SplitWineLines(result.err);
    result.err = std::move(split.program);
    result.wine_err = std::move(split.wine);
    std::string crash = CrashOfStatus(result.status);
    // Catches an exception whose code is not in CrashOfStatus's table, from wine's own report.
    if (crash.empty() && ReportsUnhandledException(result.wine_err)) {
      crash = "an unhandled exception";
    }
    if (!crash.empty()) {
      // A non-fatal failure, so the result is still returned and the caller's checks go on. The
      // message carries this run's wine lines itself, which is why only the other branch queues
      // them.
      ADD_FAILURE() << "crashed with status " << StatusText(result.status) << " (" << crash
                    << "): " << CommandText(argv) << "\nwine's lines:\n"
                    << result.wine_err << "standard error:\n"
                    << result.err.substr(0, 4000);
    } else if (!result.wine_err.empty()) {
      PendingWineLines().push_back("wine's lines while running " + CommandText(argv) + " (status " +
                                   std::to_string(result.status) + "):\n" + result.wine_err);
    }
  }
  return result;
}

std::string ReportExe() {
  const char* exe = std::getenv("TARN_REPORT_EXE");
  if (exe == nullptr) throw std::runtime_error("TARN_REPORT_EXE is not set");
  return exe;
}

TempDir::TempDir() {
  const char* root = std::getenv("TARN_TESTS_TMPDIR");
  std::filesystem::path base =
      root != nullptr && *root != '\0' ? root : std::filesystem::temp_directory_path();
  // Makes the root too when it does not exist yet.
  std::filesystem::create_directories(base);
  // A directory is made only where none stands, so a name that another test (or process)
  // took already is drawn again.
  thread_local std::mt19937_64 draw{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // The mask keeps 48 bits, which are 12 hex digits: 9 characters of prefix, 12 digits and the
    // terminator take 22 of the 32 bytes.
    std::snprintf(name, sizeof(name), "tarn-e2e-%012llx",
                  static_cast<unsigned long long>(draw() & 0xFFFFFFFFFFFFULL));
    std::filesystem::path dir = base / name;
    // Returns false for a directory that already exists, and the loop draws again; other errors
    // throw.
    if (std::filesystem::create_directory(dir)) {
      path_ = dir.string();
      return;
    }
  }
  throw std::runtime_error("no new directory under " + base.string());
}

TempDir::~TempDir() {
  // The overload with an error code reports a failed removal there instead of throwing, as an
  // exception leaving a destructor would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// True for a directory as well; a path that cannot be examined counts as absent.
bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// Binary mode keeps "\r\n" as it stands. A file that cannot be opened reads as an empty string, so
// a caller that must tell the two apart needs FileExists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The build's own tree, unless $TARN_SOURCE_DIR names the tree where the suite runs (a
// Windows machine that was handed the programs built elsewhere).
std::string SourceDir() {
  // The quoted name is the environment variable; the bare one below is a macro set at build time.
  // An empty variable counts as unset.
  const char* dir = std::getenv("TARN_SOURCE_DIR");
  return dir != nullptr && *dir != '\0' ? dir : TARN_SOURCE_DIR;
}

bool TargetIsWindows() {
  const char* windows = std::getenv("TARN_TESTS_WINDOWS");
  return windows != nullptr && std::string(windows) == "1";
}

bool TargetRunsUnderWine() {
  if (!TargetIsWindows()) return false;
  // The Windows suite asks the system and does not look at the prefix.
  if (SuiteIsWindowsProgram()) return SystemIsWine();
  const char* prefix = std::getenv("TARN_TESTS_PREFIX");
  return prefix != nullptr && *prefix != '\0';
}

std::string DriveCRoot() {
  if (SuiteIsWindowsProgram()) return "C:/";
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr) throw std::runtime_error("WINEPREFIX is not set");
  return (std::filesystem::path(prefix) / "drive_c").string();
}

std::string TargetPath(std::string path) {
  if (TargetIsWindows()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

namespace {

bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // The high bits of the first byte give the length; 0 marks a byte that cannot start a
    // sequence, such as a continuation byte.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    // Keeps the payload bits of the first byte: for n = 3 the mask is 0x0F, so E2 82 AC builds up
    // 0x2, 0x82, 0x20AC.
    char32_t code = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 2) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // kLeast is indexed by length: C0 80 decodes to 0, below the 0x80 that two bytes must reach,
    // and is refused.
    if (code < kLeast[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += n;
  }
  return true;
}

bool HasWindowsMessageShape(std::string_view text) {
  return text.size() >= 2 && text.front() >= 'A' && text.front() <= 'Z' && text.back() == '.';
}

}  // namespace

bool Representable(const std::vector<std::string>& args) {
  if (!TargetIsWindows()) return true;
  return std::all_of(args.begin(), args.end(), ValidUtf8);
}

// Copies `want` piece by piece, with `at` following the same place in `actual`. On Windows, want
// "open x: {nodir}\n" and actual "open x: Path not found.\n" agree on the first 8 characters; the
// rest of that line has the message shape and fills the hole, so the result equals `actual`.
std::string Reconcile(const std::string& actual, const std::string& want) {
  static const std::pair<std::string, std::string> kHoles[] = {
      {kNoDir, "No such file or directory"},
      {kNoSpace, "No space left on device"},
      {kIsDirectory, "Is a directory"}};
  std::string result;
  size_t from = 0;  // in want
  size_t at = 0;    // in actual, while it agrees with the result so far
  bool agrees = true;
  for (;;) {
    size_t hole = std::string::npos;
    const std::pair<std::string, std::string>* kind = nullptr;
    for (const auto& h : kHoles) {
      size_t found = want.find(h.first, from);
      // Keeps the earliest marker of the three kinds, since npos is larger than any position
      // found.
      if (found < hole) hole = found, kind = &h;
    }
    if (kind == nullptr) break;
    std::string fixed = want.substr(from, hole - from);
    result += fixed;
    agrees = agrees && actual.compare(at, fixed.size(), fixed) == 0;
    at += fixed.size();
    std::string reason = kind->second;
    if (TargetIsWindows()) {
      // Stays in the result when `actual` differs earlier or has no message shape here, so the
      // mismatch shows where a message was expected.
      reason = "<a system message>";
      if (agrees) {
        // The hole takes everything up to the newline, so on Windows a marker has to be the last
        // thing on its expected line.
        size_t end = actual.find('\n', at);
        std::string_view line(actual);
        line = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (HasWindowsMessageShape(line)) reason = line;
      }
    }
    result += reason;
    at += reason.size();
    from = hole + kind->first.size();
  }
  return result + want.substr(from);
}

std::vector<std::string> BusyCycleArgs() {
  // 32,767 UTF-16 units hold the whole Windows command line, program name included.
  int entries = TargetIsWindows() ? 8000 : 60000;
  // On Windows the two arguments come to 16,011 and 14,010 characters, leaving some 2,700 for the
  // rest of the command line. Raising either count uses up that room.
  int alternatives = TargetIsWindows() ? 3500 : 10000;
  std::string cpus = "-test.cpu=1";
  for (int i = 0; i < entries; ++i) cpus += ",1";
  std::string run = "-test.run=";
  for (int i = 0; i < alternatives; ++i) run += "a/b|";
  return {cpus, run};
}

std::string UsageListing() {
  std::string golden = ReadFile(SourceDir() + "/tests/flags/usage.golden");
  // Without a newline in the golden file, as when it could not be read, find gives npos, the
  // heading is empty and the check below fails.
  std::string heading = golden.substr(0, golden.find('\n') + 1);
  EXPECT_EQ(heading, "Usage of tests:\n");
  // The program name is the first word of the command line as the executable sees it: on
  // Windows under wine, the DOS form of the path.
  const char* name = std::getenv("TARN_TESTS_PROGRAM_NAME");
  // The path as this suite knows it serves when no separate spelling is given.
  if (name == nullptr) name = std::getenv("TARN_TESTS_EXE");
  return "Usage of " + std::string(name) + ":\n" + golden.substr(heading.size());
}

namespace {

std::string ExpandUsage(std::string text) {
  // Each search starts again from the front, so the listing must not itself contain "{usage}", or
  // the loop would not end.
  for (size_t at; (at = text.find("{usage}")) != std::string::npos;) {
    text.replace(at, 7, UsageListing());
  }
  return text;
}

}  // namespace

void CheckCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Skips a case whose arguments a Windows command line cannot carry; its expectations go
    // unchecked there.
    if (!Representable(c.args)) continue;
    std::string name;
    for (const auto& a : c.args) name += "[" + a + "] ";
    // Names the case's arguments in each failure below, including a crash reported from within
    // RunTests.
    SCOPED_TRACE(name);
    RunResult r = RunTests(c.args);
    // The usage listing goes in first, then the system messages are matched. These checks are
    // non-fatal, so one run shows all three differences and the later cases still run.
    EXPECT_EQ(r.out, Reconcile(r.out, ExpandUsage(c.out)));
    EXPECT_EQ(r.err, Reconcile(r.err, ExpandUsage(c.err)));
    EXPECT_EQ(r.status, c.status);
  }
}

}  // namespace e2e
