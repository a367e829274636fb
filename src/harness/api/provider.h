#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"

namespace harness {

// What the provider's coverage set-up answers: the coverage mode, empty when coverage is
// not active (always, in this build, which measures none).
struct CoverageSetup {
  std::string mode;
};

// The services the harness asks of the executable that embeds it.
class Provider {
 public:
  virtual ~Provider() = default;

  // The package path: the label of the benchmarks' reports.
  virtual std::string PackagePath() = 0;
  // Whether `pattern` finds a match in `name`, or the pattern's syntax error text.
  virtual base::Result<bool> MatchName(std::string_view pattern, std::string_view name) = 0;

  // The CPU profile, in `out` once it has ended; a named profile ("allocs", "block",
  // "mutex") at the detail level `debug`.
  virtual base::Error BeginCpuProfile(base::Writer& out) = 0;
  virtual void EndCpuProfile() = 0;
  virtual base::Error WriteNamedProfile(std::string_view name, base::Writer& out, int debug) = 0;

  // The test log, written to `out` from its begin to its end, which returns the first
  // error of those writes.
  virtual void BeginTestLog(base::Writer& out) = 0;
  virtual base::Error EndTestLog() = 0;

  // The exit-zero guard: while it is on, an exit with status 0 becomes a fatal report.
  virtual void SetExitZeroGuard(bool on) = 0;

  // Asked once, as the harness is created.
  virtual CoverageSetup SetUpCoverage() = 0;
};

}  // namespace harness
