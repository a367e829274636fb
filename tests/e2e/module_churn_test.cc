// The CPU profile's module table against a DLL that a thread loads and frees over and over
// while the profile runs: tests/e2e/windows/module_churn_main.cc, run under wine by
// tests/e2e/run-windows.sh.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/profile_checks.h"
#include "e2e/runner.h"

namespace e2e {
namespace {

// A stack walk must never read the tables of a module that is gone: an access violation on
// the sampler's thread would end the run. The DLL is freed and loaded again between the
// sampler's copy of a thread's stack and its walk of the copy, so the run is repeated to
// spread those frees over the walks.
TEST(ModuleChurn, ADllFreedDuringTheProfileEndsNothing) {
  const char* program = std::getenv("TARN_MODULE_CHURN_EXE");
  if (!TargetIsWindows() || program == nullptr) {
    GTEST_SKIP() << "a Windows program that frees a DLL while it profiles itself "
                    "(tests/e2e/run-windows.sh)";
  }
  const char* runs_setting = std::getenv("TARN_MODULE_CHURN_RUNS");
  int runs = runs_setting != nullptr ? std::atoi(runs_setting) : 3;
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE("run " + std::to_string(i + 1));
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path();
    RunResult r = RunProgram(program, {"cpu.prof"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(PprofProblem(dir.Join("cpu.prof"), "cpu"), "");
  }
}

}  // namespace
}  // namespace e2e
