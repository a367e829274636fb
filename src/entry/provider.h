#pragma once

#include <string>

#include "harness/api/deps.h"

namespace entry {

// Records the package path; the initialisation step, run once before the entry routine.
void SetPackagePath(std::string path);

// The services the harness asks of this executable. It has no state of its own: what its
// operations use (the package path, the match memory, the test log, the exit-zero guard)
// is process-wide.
class Provider : public harness::Deps {
 public:
  std::string ImportPath() override;
  base::Result<bool> MatchString(std::string_view pattern, std::string_view name) override;
  base::Error StartCpuProfile(base::Writer& out) override;
  void StopCpuProfile() override;
  base::Error WriteProfileTo(std::string_view name, base::Writer& out, int debug) override;
  void StartTestLog(base::Writer& out) override;
  base::Error StopTestLog() override;
  void SetPanicOnExit0(bool on) override;
  harness::CoverageSetup InitCoverage() override;
};

}  // namespace entry
