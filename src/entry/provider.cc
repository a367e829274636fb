#include "entry/provider.h"

#include "harness/patterns/name_matcher.h"
#include "harness/profiles/test_log.h"
#include "platform/process.h"
#include "platform/profiles.h"

namespace entry {
namespace {

// Written once by the initialisation step, before anything reads it.
std::string& PackagePath() {
  static std::string path;
  return path;
}

// The match memory: only the run's main sequence matches names, so it has no lock.
harness::patterns::NameMatcher& MatchMemory() {
  static harness::patterns::NameMatcher matcher;
  return matcher;
}

}  // namespace

void SetPackagePath(std::string path) { PackagePath() = std::move(path); }

std::string Provider::ImportPath() { return PackagePath(); }

base::Result<bool> Provider::MatchString(std::string_view pattern, std::string_view name) {
  return MatchMemory().Match(pattern, name);
}

base::Error Provider::StartCpuProfile(base::Writer& out) { return platform::StartCpuProfile(out); }

void Provider::StopCpuProfile() { platform::StopCpuProfile(); }

base::Error Provider::WriteProfileTo(std::string_view name, base::Writer& out, int debug) {
  return platform::WriteProfile(name, out, debug);
}

void Provider::StartTestLog(base::Writer& out) { harness::profiles::ProcessTestLog().Begin(out); }

base::Error Provider::StopTestLog() { return harness::profiles::ProcessTestLog().End(); }

void Provider::SetPanicOnExit0(bool on) { platform::SetExitZeroGuard(on); }

harness::CoverageSetup Provider::InitCoverage() {
  // This build measures no coverage: an empty mode, and neither operation.
  return {};
}

}  // namespace entry
