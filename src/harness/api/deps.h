#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/files.h"

namespace harness {

struct MatchResult {
  bool matched = false;
  std::optional<std::string> error;  // a syntax error text
};

struct CoverageSetup {
  std::string mode;  // empty: coverage is not active, and the operations are absent
  std::function<std::pair<std::string, platform::Error>(std::string_view profile,
                                                         std::string_view dir)>
      tear_down;
  std::function<double()> fraction;
};

// The services the harness asks of the executable that embeds it.
class Deps {
 public:
  virtual ~Deps() = default;
  virtual std::string ImportPath() = 0;
  virtual MatchResult MatchString(std::string_view pattern, std::string_view name) = 0;
  virtual platform::Error StartCpuProfile(platform::Writer& out) = 0;
  virtual void StopCpuProfile() = 0;
  virtual platform::Error WriteProfileTo(std::string_view name, platform::Writer& out,
                                         int debug) = 0;
  virtual void StartTestLog(platform::Writer& out) = 0;
  virtual platform::Error StopTestLog() = 0;
  virtual void SetPanicOnExit0(bool on) = 0;
  virtual CoverageSetup InitCoverage() = 0;
};

}  // namespace harness
