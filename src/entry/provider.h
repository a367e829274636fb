#pragma once

#include <string>

#include "harness/api/host.h"
#include "harness/api/provider.h"

namespace entry {

// Records the package path; the initialisation step, run once before the entry routine.
void SetPackagePath(std::string path);

// The services the harness asks of this executable. What its operations use (the package
// path, the match memory, the test log, the exit-zero guard) is process-wide; it keeps only
// the host that it shares with the harness, whose file functions the test log hears.
class ProcessProvider : public harness::Provider {
 public:
  explicit ProcessProvider(harness::Host& host) : host_(host) {}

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
  harness::Host& host_;
};

}  // namespace entry
