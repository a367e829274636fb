/*
 * Answers the harness by forwarding: name matching and the test log go to the provider's own
 * members, profiles and the exit-zero guard to platform functions. The package path is kept
 * outside the object, so SetPackagePath must run before PackagePath, which otherwise returns an
 * empty string.
 */
#include "entry/provider.h"

#include "platform/process.h"
#include "platform/profiles.h"

namespace entry {
namespace {

// Written once by the initialisation step, before anything reads it.
std::string& StoredPackagePath() {
  // Constructed on first use, so it is ready whatever the order of static initialisation across
  // source files.
  static std::string path;
  return path;
}

}  // namespace

void SetPackagePath(std::string path) { StoredPackagePath() = std::move(path); }

std::string ProcessProvider::PackagePath() { return StoredPackagePath(); }

base::Result<bool> ProcessProvider::MatchName(std::string_view pattern, std::string_view name) {
  return compiled_patterns_.Match(pattern, name);
}

base::Error ProcessProvider::BeginCpuProfile(base::Writer& out) {
  return platform::BeginCpuProfile(out);
}

void ProcessProvider::EndCpuProfile() { platform::EndCpuProfile(); }

base::Error ProcessProvider::WriteNamedProfile(std::string_view name, base::Writer& out,
                                               int debug) {
  return platform::WriteNamedProfile(name, out, debug);
}

void ProcessProvider::BeginTestLog(base::Writer& out) { test_log_.Begin(out); }

base::Error ProcessProvider::EndTestLog() { return test_log_.End(); }

void ProcessProvider::SetExitZeroGuard(bool on) { platform::SetExitZeroGuard(on); }

harness::CoverageSetup ProcessProvider::SetUpCoverage() {
  // This build measures no coverage: an empty mode, and neither operation.
  return {};
}

}  // namespace entry
