#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"

namespace harness {

struct CoverageSetup {
  std::string mode;  // empty: coverage is not active, and the operations are absent
  std::function<std::pair<std::string, base::Error>(std::string_view profile, std::string_view dir)>
      tear_down;
  std::function<double()> fraction;
};

// The services the harness asks of the executable that embeds it.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual std::string PackagePath() = 0;
  // Whether `pattern` finds a match in `name`, or the pattern's syntax error text.
  virtual base::Result<bool> MatchName(std::string_view pattern, std::string_view name) = 0;
  virtual base::Error BeginCpuProfile(base::Writer& out) = 0;
  virtual void EndCpuProfile() = 0;
  virtual base::Error WriteNamedProfile(std::string_view name, base::Writer& out, int debug) = 0;
  virtual void BeginTestLog(base::Writer& out) = 0;
  virtual base::Error EndTestLog() = 0;
  virtual void SetExitZeroGuard(bool on) = 0;
  virtual CoverageSetup SetUpCoverage() = 0;
};

}  // namespace harness
