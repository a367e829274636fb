#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harness/api/deps.h"
#include "harness/api/registry.h"
#include "harness/flags/flag_set.h"
#include "harness/profiles/steps.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/sync.h"

namespace harness::run {

// What the harness takes from the process; tests hand in captured streams and a clock they
// drive.
struct Environment {
  platform::Console* console;
  platform::Clock* clock;
  std::vector<std::string> command_line;  // the program name first
};

// The test harness: created once with the executable's services and registry, run once.
class Harness {
 public:
  // Asks `deps` for its coverage set-up and registers the flags, with the CPU count of this
  // moment as the default of -test.parallel.
  Harness(Deps& deps, Registry registry, Environment env);

  // Runs the whole sequence and returns the exit status (0, or 2 for a rejected setting).
  // Ends the process itself for a help request, a usage error, an invalid CPU list or
  // pattern, a failed file step and an expired timeout.
  int Run();

 private:
  void ParseCommandLine();
  int Check();
  void Shuffle(int64_t seed);
  // Each returns whether anything ran.
  bool RunTestCycles(const std::vector<int64_t>& cpus);
  bool RunExamples();
  // The phases under the timeout alarm, the no-tests warning and the benchmarks.
  void RunRegistry(const std::vector<int64_t>& cpus);
  // `package` labels the benchmarks' reports.
  void RunBenchmarks(const std::string& package);
  void CheckPattern(const std::string& pattern, const char* flag);
  void WriteVerdict();
  void Close();
  void OnTimeout();

  Deps& deps_;
  Registry registry_;
  Environment env_;
  CoverageSetup coverage_;
  flags::FlagSet flags_;
  // Created at the preparation steps; lives until the process ends, since the alarm may
  // enter the closing steps at any time.
  std::unique_ptr<profiles::ProfileSteps> steps_;
  std::unique_ptr<platform::Timer> alarm_;
};

}  // namespace harness::run
