#pragma once

#include <memory>
#include <string>
#include <vector>

#include "harness/api/host.h"
#include "harness/api/provider.h"
#include "harness/api/registry.h"
#include "harness/api/status.h"
#include "harness/flags/flag_set.h"
#include "harness/patterns/check.h"
#include "harness/profiles/steps.h"
#include "platform/clock.h"

namespace harness::run {

// The test harness: created once with the executable's provider, registry and command line
// (the program name first), run once. Everything it asks of the process goes through `host`.
class Harness {
 public:
  // Asks `provider` for its coverage set-up and registers the flags, with the CPU count of this
  // moment as the default of -test.parallel.
  Harness(Provider& provider, Registry registry, std::vector<std::string> command_line, Host& host);

  // Runs the whole sequence and returns the status to end the process with. A run that
  // returns after the preparation steps has performed the closing steps; the early ends (a
  // help request or usage error, an invalid CPU list or pattern, a refused coverage flag,
  // a failed file step) have skipped them. Only an expired timeout ends the process from
  // the alarm's own thread, through the host.
  int Run();

 private:
  // Each returns the status to end the run with at once, or nothing to go on.
  EarlyEnd ParseCommandLine();
  EarlyEnd Check();
  EarlyEnd RunRegistry(const std::vector<int64_t>& cpus);
  EarlyEnd RunTestCycles(const std::vector<int64_t>& cpus, bool& ran);
  EarlyEnd RunExamples(bool& ran);
  EarlyEnd RunBenchmarks(const std::string& package);
  EarlyEnd CheckPattern(const std::string& pattern, const char* flag);
  void Shuffle(int64_t seed);
  void WriteVerdict();
  EarlyEnd Close();
  void OnTimeout();

  Provider& provider_;
  // The provider's answer, asked for before the flags are registered. Its mode is always
  // empty in this build, which measures no coverage, so the coverage flags are refused.
  CoverageSetup coverage_;
  Registry registry_;
  std::vector<std::string> command_line_;
  Host& host_;
  patterns::MatchFunc match_;
  flags::FlagSet flags_;
  // Created at the preparation steps; lives until the process ends, since the alarm may
  // enter the closing steps at any time.
  std::unique_ptr<profiles::ProfileSteps> steps_;
  std::unique_ptr<platform::Timer> alarm_;
};

}  // namespace harness::run
