#pragma once

// The fakes that the tests of the preparation and closing steps run them over, with one
// journal of every call across the provider, the platform and the files, and a fixture
// with settings and a temporary directory.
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
#include "support/fake_provider.h"

namespace harness::profiles {

using testing_support::FakeProvider;
using testing_support::Journal;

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
