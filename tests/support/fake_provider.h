#pragma once

// A provider for running the harness, or its preparation and closing steps, in process: it
// matches names by substring (a pattern with "[" is a syntax error), counts what the run
// asks of it, journals its profile, log and guard operations in order, writes a stand-in for
// each profile and for the log, and fails the operations that a test names.

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/api/provider.h"
#include "support/fake_host.h"

namespace testing_support {

// Calls in order, from any thread.
class Journal {
 public:
  void Add(std::string entry) {
    std::lock_guard<std::mutex> lock(mu_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(entries_, {});
  }
  int Count(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(std::count(entries_.begin(), entries_.end(), entry));
  }

 private:
  std::mutex mu_;
  std::vector<std::string> entries_;
};

class FakeProvider : public harness::Provider {
 public:
  FakeProvider() : journal_(own_journal_) {}
  // Journals into `journal`, beside the calls of other fakes.
  explicit FakeProvider(Journal& journal) : journal_(journal) {}

  std::string PackagePath() override {
    ++package_path_calls;
    return "example/pkg";
  }
  // Expires `host`'s clock at match number `expire_at_call`.
  base::Result<bool> MatchName(std::string_view pattern, std::string_view name) override {
    ++match_calls;
    if (host != nullptr && match_calls == expire_at_call) host->Expire();
    if (pattern.find('[') != std::string_view::npos) {
      return {false, base::Error::Of("error parsing regexp: missing closing ]: `" +
                                     std::string(pattern) + "`")};
    }
    return {name.find(pattern) != std::string_view::npos, base::Error::None()};
  }

  base::Error BeginCpuProfile(base::Writer& out) override {
    journal_.Add("begin cpu profile");
    if (!cpu_error.empty()) return base::Error::Of(cpu_error);
    cpu_out_ = &out;
    return base::Error();
  }
  void EndCpuProfile() override {
    journal_.Add("end cpu profile");
    if (cpu_out_ != nullptr) (void)cpu_out_->Write("cpu profile");
    cpu_out_ = nullptr;
  }
  base::Error WriteNamedProfile(std::string_view name, base::Writer& out, int debug) override {
    journal_.Add("write profile " + std::string(name) + " debug " + std::to_string(debug));
    if (auto it = profile_errors.find(std::string(name)); it != profile_errors.end()) {
      return base::Error::Of(it->second);
    }
    return out.Write(std::string(name) + " profile");
  }

  void BeginTestLog(base::Writer& out) override {
    journal_.Add("begin test log");
    log_out_ = &out;
  }
  // Writes the log only as it ends.
  base::Error EndTestLog() override {
    ++test_log_ends;
    if (on_end_test_log) on_end_test_log();
    journal_.Add("end test log");
    base::Error written = log_out_->Write("# test log\n");
    if (!end_log_error.empty()) return base::Error::Of(end_log_error);
    return written;
  }

  void SetExitZeroGuard(bool on) override { journal_.Add(on ? "guard on" : "guard off"); }
  harness::CoverageSetup SetUpCoverage() override {
    ++coverage_setups;
    return {};
  }

  FakeHost* host = nullptr;
  int expire_at_call = 0;
  std::string cpu_error;
  std::string end_log_error;
  std::map<std::string, std::string> profile_errors;
  std::function<void()> on_end_test_log;

  int package_path_calls = 0;
  int match_calls = 0;
  int test_log_ends = 0;
  int coverage_setups = 0;

 private:
  Journal own_journal_;
  Journal& journal_;
  base::Writer* cpu_out_ = nullptr;
  base::Writer* log_out_ = nullptr;
};

}  // namespace testing_support
