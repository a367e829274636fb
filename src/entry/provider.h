#pragma once

#include <string>

#include "harness/api/host.h"
#include "harness/api/provider.h"
#include "harness/patterns/name_matcher.h"
#include "harness/profiles/test_log.h"

namespace entry {

// Records the package path; the initialisation step, run once before the entry routine.
void SetPackagePath(std::string path);

// The services the harness asks of this executable. It keeps the cache of compiled name
// patterns and the test log's recorder, which hears the file functions of the host that it
// shares with the harness; the package path, the profiles and the exit-zero guard are
// process-wide. Keep it alive until the process ends: once the log has begun, the file
// functions may call its recorder from any thread until then.
class ProcessProvider : public harness::Provider {
 public:
  explicit ProcessProvider(harness::Host& host) : test_log_(host) {}

  std::string PackagePath() override;
  base::Result<bool> MatchName(std::string_view pattern, std::string_view name) override;
  base::Error BeginCpuProfile(base::Writer& out) override;
  void EndCpuProfile() override;
  base::Error WriteNamedProfile(std::string_view name, base::Writer& out, int debug) override;
  void BeginTestLog(base::Writer& out) override;
  base::Error EndTestLog() override;
  void SetExitZeroGuard(bool on) override;
  harness::CoverageSetup SetUpCoverage() override;

 private:
  // Only the run's main sequence matches names, so the cache has no lock.
  harness::patterns::NameMatcher compiled_patterns_;
  harness::profiles::TestLogRecorder test_log_;
};

}  // namespace entry
