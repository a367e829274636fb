#include "entry/provider.h"

#include "harness/patterns/name_matcher.h"
#include "harness/profiles/test_log.h"
#include "platform/process.h"
#include "platform/profiles.h"

namespace entry {
namespace {

// Written once by the initialisation step, before anything reads it.
std::string& StoredPackagePath() {
  static std::string path;
  return path;
}

// The match memory: only the run's main sequence matches names, so it has no lock.
harness::patterns::NameMatcher& MatchMemory() {
  static harness::patterns::NameMatcher matcher;
  return matcher;
}

}  // namespace

void SetPackagePath(std::string path) { StoredPackagePath() = std::move(path); }

std::string ProcessProvider::PackagePath() { return StoredPackagePath(); }

base::Result<bool> ProcessProvider::MatchName(std::string_view pattern, std::string_view name) {
  return MatchMemory().Match(pattern, name);
}

base::Error ProcessProvider::BeginCpuProfile(base::Writer& out) {
  return platform::BeginCpuProfile(out);
}

void ProcessProvider::EndCpuProfile() { platform::EndCpuProfile(); }

base::Error ProcessProvider::WriteNamedProfile(std::string_view name, base::Writer& out,
                                               int debug) {
  return platform::WriteNamedProfile(name, out, debug);
}

void ProcessProvider::BeginTestLog(base::Writer& out) {
  harness::profiles::ProcessTestLog(host_).Begin(out);
}

base::Error ProcessProvider::EndTestLog() { return harness::profiles::ProcessTestLog(host_).End(); }

void ProcessProvider::SetExitZeroGuard(bool on) { platform::SetExitZeroGuard(on); }

harness::CoverageSetup ProcessProvider::SetUpCoverage() {
  // This build measures no coverage: an empty mode, and neither operation.
  return {};
}

}  // namespace entry
