// The exit-zero guard against an end through the system's ExitProcess, past the C runtime's
// exit: tests/e2e/windows/exit_process_main.cc, run under wine by tests/e2e/run-windows.sh.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/runner.h"

namespace e2e {
namespace {

TEST(ExitProcess, TheGuardSeesAnEndPastTheRuntime) {
  const char* program = std::getenv("TARN_EXIT_PROCESS_EXE");
  if (!TargetIsWindows() || program == nullptr) {
    GTEST_SKIP() << "a Windows program that calls ExitProcess (tests/e2e/run-windows.sh)";
  }
  const bool under_wine = TargetRunsUnderWine();
  struct Case {
    const char* guard;
    const char* status;
    int want_status;
    bool report;
  } cases[] = {
      {"noguard", "0", 0, false},
      {"guard", "1", 1, false},
      {"guard", "0", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.guard) + " " + c.status);
    if (c.report && under_wine) {
      // The system calls an executable's TLS callbacks with DLL_PROCESS_DETACH as ExitProcess
      // ends it; wine (8.0) calls them at threads' starts and ends but not there.
      continue;
    }
    RunResult r = RunProgram(program, {c.guard, c.status});
    EXPECT_EQ(r.status, c.want_status);
    if (c.report) {
      EXPECT_THAT(r.err, testing::StartsWith("panic: unexpected call to exit with status 0"));
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
}  // namespace e2e
