#pragma once

// The fakes that the tests of the preparation and closing steps run them over: a journal of
// every call across the provider, the platform and the files, and a fixture with settings
// and a temporary directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/api/status.h"
#include "harness/profiles/steps.h"
#include "support/fake_host.h"

namespace harness::profiles {

// Every call that the steps make, in order, across the fake provider, the fake platform and
// the files they create.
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

// A real file whose close is journaled, and whose close can be made to fail.
class JournaledFile : public platform::File {
 public:
  JournaledFile(std::unique_ptr<platform::File> file, std::string name, Journal& journal,
                std::string close_error)
      : file_(std::move(file)),
        name_(std::move(name)),
        journal_(journal),
        close_error_(std::move(close_error)) {}

  base::Error Write(std::string_view bytes) override { return file_->Write(bytes); }
  base::Error Close() override {
    journal_.Add("close " + name_);
    base::Error error = file_->Close();
    if (!close_error_.empty()) return base::Error::Of(close_error_);
    return error;
  }

 private:
  std::unique_ptr<platform::File> file_;
  std::string name_;
  Journal& journal_;
  std::string close_error_;
};

// The host with every call of the steps journaled, and files whose close is journaled.
class FakePlatform : public testing_support::FakeHost {
 public:
  explicit FakePlatform(Journal& journal) : journal_(journal) {}

  platform::CreateResult CreateFile(const std::string& name) override {
    journal_.Add("create " + name);
    platform::CreateResult created = platform::CreateFile(name);
    if (created.error.ok()) {
      created.value = std::make_unique<JournaledFile>(std::move(created.value), name, journal_,
                                                      close_errors[name]);
    }
    return created;
  }
  base::Error BeginTrace(base::Writer& out) override {
    journal_.Add("begin trace");
    if (!trace_error.empty()) return base::Error::Of(trace_error);
    (void)FakeHost::BeginTrace(out);
    return out.Write("[trace]");
  }
  void EndTrace() override {
    journal_.Add("end trace");
    FakeHost::EndTrace();
  }
  void SetAllocationSampleRate(int64_t bytes) override {
    journal_.Add("mem rate " + std::to_string(bytes));
  }
  void SetBlockingSampleRate(int64_t rate) override {
    journal_.Add("block rate " + std::to_string(rate));
  }
  void SetContentionSampleFraction(int64_t fraction) override {
    journal_.Add("mutex fraction " + std::to_string(fraction));
  }
  void ReturnFreeMemory() override { journal_.Add("return free memory"); }

  std::string trace_error;
  std::map<std::string, std::string> close_errors;

 private:
  Journal& journal_;
};

class FakeProvider : public Provider {
 public:
  explicit FakeProvider(Journal& journal) : journal_(journal) {}

  std::string PackagePath() override { return "example/pkg"; }
  base::Result<bool> MatchName(std::string_view, std::string_view) override { return {}; }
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
  base::Error EndTestLog() override {
    if (on_end_test_log) on_end_test_log();
    journal_.Add("end test log");
    base::Error written = log_out_->Write("# test log\n");
    if (!end_log_error.empty()) return base::Error::Of(end_log_error);
    return written;
  }
  void SetExitZeroGuard(bool on) override { journal_.Add(on ? "guard on" : "guard off"); }
  CoverageSetup SetUpCoverage() override { return {}; }

  std::string cpu_error;
  std::string end_log_error;
  std::map<std::string, std::string> profile_errors;
  std::function<void()> on_end_test_log;

 private:
  Journal& journal_;
  base::Writer* cpu_out_ = nullptr;
  base::Writer* log_out_ = nullptr;
};

inline std::string ReadAll(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "<missing>";
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) text.append(chunk, n);
  std::fclose(f);
  return text;
}

class StepsTest : public ::testing::Test {
 protected:
  StepsTest() {
    char dir_template[] = "/tmp/profile_steps_XXXXXX";
    dir_ = mkdtemp(dir_template);
  }
  ~StepsTest() override { std::filesystem::remove_all(dir_); }

  std::string In(const std::string& name) const { return dir_ + "/" + name; }

  // The steps over the fakes, created after a test has adjusted settings_.
  ProfileSteps& Steps() {
    if (!steps_) steps_ = std::make_unique<ProfileSteps>(settings_, provider_, platform_, '/');
    return *steps_;
  }

  std::string dir_;
  flags::Settings settings_;
  Journal journal_;
  FakeProvider provider_{journal_};
  FakePlatform platform_{journal_};
  base::StringStream& err_ = platform_.err;
  std::unique_ptr<ProfileSteps> steps_;
};

using Entries = std::vector<std::string>;

// The settings' and expectations' "DIR" replaced by the test's directory.
inline std::string ExpandDir(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

}  // namespace harness::profiles
