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
class Deps {
 public:
  virtual ~Deps() = default;
  virtual std::string ImportPath() = 0;
  // Whether `pattern` finds a match in `name`, or the pattern's syntax error text.
  virtual base::Result<bool> MatchString(std::string_view pattern, std::string_view name) = 0;
  virtual base::Error StartCpuProfile(base::Writer& out) = 0;
  virtual void StopCpuProfile() = 0;
  virtual base::Error WriteProfileTo(std::string_view name, base::Writer& out, int debug) = 0;
  virtual void StartTestLog(base::Writer& out) = 0;
  virtual base::Error StopTestLog() = 0;
  virtual void SetPanicOnExit0(bool on) = 0;
  virtual CoverageSetup InitCoverage() = 0;
};

}  // namespace harness
