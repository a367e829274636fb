/*
 * Starts the outputs a run was asked for, then ends and writes them after it. Prepare sets the
 * sampling rates, starts the CPU profile and the trace, refuses coverage and begins the test log.
 * Close runs CloseProfiles once under `closing_mu_`, which ends those outputs and has
 * WriteProfileFile write the named profiles. Both return an empty EarlyEnd to go on, or a status
 * that ends the process. The open files are held in members between the two, so both calls must go
 * to the same object.
 */
#include "harness/profiles/steps.h"

#include <mutex>

#include "base/run_text.h"
#include "harness/api/status.h"

namespace harness::profiles {
namespace {

namespace run_text = base::run_text;
using run_text::HarnessLine;

// "testing: can't write NAME: reason" and "testing: can't start WHAT: reason".
std::string StepFailure(std::string_view opening, std::string_view what, const base::Error& error) {
  std::string text(opening);
  text += what;
  text += ": ";
  text += error.text();
  return HarnessLine(text);
}

std::string CoverageRefusal(std::string_view flag) {
  std::string text(run_text::kCoverageRefused);
  text += flag;
  text += run_text::kCoverageRefusedEnd;
  return HarnessLine(text);
}

}  // namespace

// Keeps references only: settings, provider and host must outlive this object.
ProfileSteps::ProfileSteps(const flags::Settings& settings, Provider& provider, Host& host,
                           char separator)
    : settings_(settings), provider_(provider), host_(host), separator_(separator) {}

void ProfileSteps::Print(std::string_view line) { host_.Console().Err().Write(line); }

std::string ProfileSteps::PathOf(const std::string& name) const {
  return OutputPath(settings_.outputdir, name, separator_);
}

EarlyEnd ProfileSteps::Prepare() {
  const flags::Settings& s = settings_;
  if (s.memprofilerate > 0) host_.SetAllocationSampleRate(s.memprofilerate);

  if (!s.cpuprofile.empty()) {
    cpu_profile_file_ = StartOutput(s.cpuprofile, "cpu profile", [this](base::Writer& out) {
      return provider_.BeginCpuProfile(out);
    });
    // The failure has already been printed. Returning here skips everything below, the coverage
    // refusal and the exit-zero guard included, while the run itself goes on.
    if (cpu_profile_file_ == nullptr) return std::nullopt;
  }
  if (!s.trace.empty()) {
    trace_file_ = StartOutput(s.trace, "tracing",
                              [this](base::Writer& out) { return host_.BeginTrace(out); });
    if (trace_file_ == nullptr) return std::nullopt;
  }

  // A negative rate leaves the sampling alone, and CloseProfiles then writes no block profile by
  // the same test. Zero is passed on.
  if (!s.blockprofile.empty() && s.blockprofilerate >= 0) {
    host_.SetBlockingSampleRate(s.blockprofilerate);
  }
  if (!s.mutexprofile.empty() && s.mutexprofilefraction >= 0) {
    host_.SetContentionSampleFraction(s.mutexprofilefraction);
  }

  if (!s.coverprofile.empty()) {
    Print(CoverageRefusal("-test.coverprofile"));
    return kStatusFailure;
  }
  if (!s.coverdir.empty()) {
    Print(CoverageRefusal("-test.coverdir"));
    return kStatusFailure;
  }

  if (!s.testlogfile.empty()) {
    // Unlike the profiles, the log's path is used as given, without the output directory.
    platform::CreateResult created = host_.CreateFile(s.testlogfile);
    if (!created.error.ok()) {
      Print(HarnessLine(created.error.text()));
      return kStatusFailure;
    }
    // The provider gets the File object itself, which stays in place when the pointer to it moves
    // to the member.
    provider_.BeginTestLog(*created.value);
    test_log_file_ = std::move(created.value);
    host_.Trace().Instant("test log begun");
  }

  if (s.paniconexit0) provider_.SetExitZeroGuard(true);
  return std::nullopt;
}

std::unique_ptr<platform::File> ProfileSteps::StartOutput(
    const std::string& setting, std::string_view what,
    const std::function<base::Error(base::Writer&)>& begin) {
  platform::CreateResult created = host_.CreateFile(PathOf(setting));
  if (!created.error.ok()) {
    Print(HarnessLine(created.error.text()));
    return nullptr;
  }
  if (base::Error error = begin(*created.value); !error.ok()) {
    Print(StepFailure(run_text::kCantStart, what, error));
    (void)created.value->Close();
    return nullptr;
  }
  return std::move(created.value);
}

EarlyEnd ProfileSteps::Close() {
  {
    std::lock_guard<std::mutex> marker(closing_mu_);
    if (!closed_) {
      // Set before the work, so a failed first entry is not repeated: it returns its status with
      // the exit-zero guard still on, and a later entry goes straight to switching the guard off.
      closed_ = true;
      if (EarlyEnd outcome = CloseProfiles()) return outcome;
    }
  }
  if (settings_.paniconexit0) provider_.SetExitZeroGuard(false);
  return std::nullopt;
}

EarlyEnd ProfileSteps::CloseProfiles() {
  const flags::Settings& s = settings_;
  // When the preparation stopped at the CPU profile or the trace, the log never began and
  // its file was never created: there is nothing to end.
  if (!s.testlogfile.empty() && test_log_file_ != nullptr) {
    // The log has to end before its file closes. A failure of either returns at once, and the
    // steps below do not run.
    base::Error error = provider_.EndTestLog();
    host_.Trace().Instant("test log ended");
    if (!error.ok()) {
      Print(StepFailure(run_text::kCantWrite, s.testlogfile, error));
      return kStatusFailure;
    }
    std::unique_ptr<platform::File> file = std::move(test_log_file_);
    if (base::Error closed = file->Close(); !closed.ok()) {
      Print(StepFailure(run_text::kCantWrite, s.testlogfile, closed));
      return kStatusFailure;
    }
  }

  if (!s.cpuprofile.empty()) {
    provider_.EndCpuProfile();
    host_.Trace().Instant("cpu profile ended");
  }
  if (!s.trace.empty()) host_.EndTrace();

  // The first profile that fails ends the closing steps, so when the "allocs" profile cannot be
  // written, the block and mutex profiles are not attempted.
  if (!s.memprofile.empty()) {
    if (EarlyEnd outcome = WriteProfileFile(s.memprofile, "allocs", true)) return outcome;
  }
  if (!s.blockprofile.empty() && s.blockprofilerate >= 0) {
    if (EarlyEnd outcome = WriteProfileFile(s.blockprofile, "block", false)) return outcome;
  }
  if (!s.mutexprofile.empty() && s.mutexprofilefraction >= 0) {
    if (EarlyEnd outcome = WriteProfileFile(s.mutexprofile, "mutex", false)) return outcome;
  }
  // Coverage is never active in this executable, so there is no coverage report to make.
  return std::nullopt;
}

EarlyEnd ProfileSteps::WriteProfileFile(const std::string& setting, const char* profile,
                                        bool free_memory_first) {
  // The file is created under the output directory, but a write failure names the bare setting:
  // "mem.prof", not "out/mem.prof".
  platform::CreateResult created = host_.CreateFile(PathOf(setting));
  if (!created.error.ok()) {
    Print(HarnessLine(created.error.text()));
    return kStatusFailure;
  }
  if (free_memory_first) host_.ReturnFreeMemory();
  if (base::Error error = provider_.WriteNamedProfile(profile, *created.value, 0); !error.ok()) {
    Print(StepFailure(run_text::kCantWrite, setting, error));
    return kStatusFailure;
  }
  // The profile is complete; a failure to close the file is not reported.
  (void)created.value->Close();
  return std::nullopt;
}

}  // namespace harness::profiles
