// The runner's separation of wine's own lines from a Windows program's standard error: the
// program's text must come out byte for byte whatever wine wrote into it.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "e2e/runner.h"

namespace e2e {
namespace {

TEST(WineLines, AreSetApartFromTheProgramsText) {
  const struct {
    std::string err;
    std::string program;
    std::string wine;
  } cases[] = {
      {"", "", ""},
      {"testing: x\n", "testing: x\n", ""},
      // Debug lines before, between and after the program's, with a thread number or a
      // process and thread number, of each class.
      {"0024:err:module:import_dll Library x.dll not found\ntesting: x\n", "testing: x\n",
       "0024:err:module:import_dll Library x.dll not found\n"},
      {"a\n0020:0024:fixme:ntdll:NtQuerySystemInformation info_class 0x99\nb\n", "a\nb\n",
       "0020:0024:fixme:ntdll:NtQuerySystemInformation info_class 0x99\n"},
      {"a\n00ab:warn:x:y z\n00cd:trace:x:y z\n", "a\n", "00ab:warn:x:y z\n00cd:trace:x:y z\n"},
      // Written whole in the middle of a line of the program's, which wrote it in parts.
      {"testing: op0024:err:virtual:map_view out of memory\nen x: y.\n", "testing: open x: y.\n",
       "0024:err:virtual:map_view out of memory\n"},
      // The last line of either, without its line feed.
      {"a\n0024:err:x:y cut", "a\n", "0024:err:x:y cut"},
      {"0024:err:x:y\npartial", "partial", "0024:err:x:y\n"},
      // The loader's and the server client's messages, at the start of a line.
      {"wine: could not load kernel32.dll, status c0000135\n", "",
       "wine: could not load kernel32.dll, status c0000135\n"},
      {"x\nwine client error:24: write: Bad file descriptor\n", "x\n",
       "wine client error:24: write: Bad file descriptor\n"},
      {"wine: Unhandled page fault on read access to 0000000000000000 at address "
       "0000000140001234 (thread 0024), starting debugger...\n",
       "",
       "wine: Unhandled page fault on read access to 0000000000000000 at address "
       "0000000140001234 (thread 0024), starting debugger...\n"},
      {"wine: Unhandled page fault on read access to 0000000000000000 at address "
       "0000000140001234 (thread 01a8), starting debugger...\n"
       "01a8:err:seh:start_debugger Couldn't start debugger L\"\" (2)\n"
       "Read the Wine Developers Guide on how to set up winedbg or another debugger\n",
       "",
       "wine: Unhandled page fault on read access to 0000000000000000 at address "
       "0000000140001234 (thread 01a8), starting debugger...\n"
       "01a8:err:seh:start_debugger Couldn't start debugger L\"\" (2)\n"
       "Read the Wine Developers Guide on how to set up winedbg or another debugger\n"},
      // The program's own text that only looks alike stays.
      {"flag provided but not defined: -wine: x\n", "flag provided but not defined: -wine: x\n",
       ""},
      {"invalid value \"wine: x\" for flag\n", "invalid value \"wine: x\" for flag\n", ""},
      {"0024:error: x\n0024:err\n024:err:x\n0g24:err:x\n",
       "0024:error: x\n0024:err\n024:err:x\n0g24:err:x\n", ""},
      {"0024:ERR:x:y\nWine: x\nwine:x\n", "0024:ERR:x:y\nWine: x\nwine:x\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    SplitErr split = SplitWineLines(c.err);
    EXPECT_EQ(split.program, c.program);
    EXPECT_EQ(split.wine, c.wine);
  }
}

TEST(WineLines, StatusesOfUnhandledExceptions) {
  const struct {
    std::uint32_t status;
    bool crash;
  } cases[] = {
      // The exception's code whole, as a Windows parent sees the status, and its low byte,
      // as the Unix parent of wine does.
      {0xC0000005, true},
      {0xC0000005 & 0xFF, true},
      {0xC00000FD, true},
      {0xC00000FD & 0xFF, true},
      {0xC0000409, true},
      {0xC0000409 & 0xFF, true},
      // The program's own statuses, and codes that end in a crash's low byte but are none.
      {0, false},
      {1, false},
      {2, false},
      {0x105, false},
      {0xC0000105, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(CrashOfStatus(static_cast<int>(c.status)) != "", c.crash);
  }
}

// A program that crashes under the suite's wine session: it ends at once (no debugger holds
// its streams), the runner fails the test that ran it, naming the run, and its own line
// stays apart from wine's.
TEST(WineLines, ACrashFailsTheTestThatMetIt) {
  const char* crashing = std::getenv("TARN_CRASHING_EXE");
  if (!TargetRunsUnderWine() || crashing == nullptr) {
    GTEST_SKIP() << "a Windows program that crashes, run under wine (tests/e2e/run-windows.sh)";
  }
  testing::TestPartResultArray failures;
  RunResult r;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    r = RunProgram(crashing, {"--an-argument"});
  }
  // A debugger holding the streams would have it killed at the runner's deadline instead.
  // A Windows parent sees the exception's code whole, a Unix parent its low byte.
  EXPECT_EQ(r.status, SuiteIsWindowsProgram() ? static_cast<int>(0xC0000005) : 5);
  EXPECT_EQ(r.err, "reading through a null pointer\r\n");  // a text-mode stream
  // wine's debugger, when one starts, writes its report of the crash to standard output.
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(failures.size(), 1);
  const std::string message = failures.GetTestPartResult(0).message();
  EXPECT_THAT(message,
              testing::AllOf(testing::HasSubstr(SuiteIsWindowsProgram()
                                                    ? "crashed with status 0xC0000005 (0xC0000005"
                                                    : "crashed with status 5 (0xC0000005"),
                             testing::HasSubstr("access_violation.exe --an-argument")));
  // Wine writes its own lines to the Unix standard error of the wine process, which is the
  // pipe only when a Unix program started it; under a Windows parent they go to the
  // parent's.
  if (!SuiteIsWindowsProgram()) {
    EXPECT_THAT(r.wine_err, testing::HasSubstr("wine: Unhandled page fault"));
    EXPECT_THAT(message, testing::HasSubstr("wine: Unhandled page fault"));
  }
}

}  // namespace
}  // namespace e2e
