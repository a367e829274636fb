// The exit-zero guard against an end through the system's ExitProcess, past the C runtime's
// exit: tests/e2e/windows/exit_process_main.cc, run under wine by tests/e2e/run-windows.sh.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/runner.h"

namespace e2e {
namespace {

TEST(ExitProcess, TheGuardSeesAnEndPastTheRuntime) {
  const char* program = std::getenv("TARN_EXIT_PROCESS_EXE");
  if (!TargetIsWindows() || program == nullptr) {
    GTEST_SKIP() << "a Windows program that calls ExitProcess (tests/e2e/run-windows.sh)";
  }
  const bool under_wine = TargetRunsUnderWine();
  // With "module" the check runs from a module's detach rather than the executable's TLS
  // callback: the same function, called at the same step of ExitProcess.
  struct Case {
    std::vector<std::string> args;
    int want_status;
    bool report;
  } cases[] = {
      {{"noguard", "0"}, 0, false},
      {{"guard", "1"}, 1, false},
      {{"guard", "0"}, 2, true},
      {{"noguard", "0", "module"}, 0, false},
      {{"guard", "1", "module"}, 1, false},
      {{"guard", "0", "module"}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    if (c.args.size() == 2 && c.report && under_wine) {
      // The system calls an executable's TLS callbacks with DLL_PROCESS_DETACH as ExitProcess
      // ends it; wine (8.0) calls them at threads' starts and ends but not there.
      continue;
    }
    RunResult r = RunProgram(program, c.args);
    EXPECT_EQ(r.status, c.want_status);
    if (c.report) {
      // The whole report: one fixed line, written in one piece.
      EXPECT_EQ(r.err,
                "panic: unexpected call to exit with status 0 during the test run "
                "(-test.paniconexit0 is set)\n");
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
}  // namespace e2e
