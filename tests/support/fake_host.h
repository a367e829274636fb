#pragma once

// A host for running the harness in process: captured streams, a clock that expires only
// when told to, a CPU setting of its own, real files, and a journal of how the alarm would
// have ended the process. Tests override what they watch more closely.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/api/host.h"
#include "platform/files.h"

namespace testing_support {

class FakeTimer : public platform::Timer {
 public:
  explicit FakeTimer(bool* stopped) : stopped_(stopped) {}
  void Stop() override { *stopped_ = true; }

 private:
  bool* stopped_;
};

class FakeHost : public harness::Host {
 public:
  platform::Console& Console() override { return console; }

  int64_t NowNanos() override { return 1'700'000'000'000'000'000; }
  // Arms nothing by itself: Expire() runs the armed task on a thread of its own, as the
  // real timer would, and waits for it.
  std::unique_ptr<platform::Timer> ArmTimer(int64_t nanos, std::function<void()> task) override {
    armed_nanos = nanos;
    task_ = std::move(task);
    return std::make_unique<FakeTimer>(&timer_stopped);
  }
  void Expire() {
    if (task_) std::thread(task_).join();
  }

  int64_t CpuCount() override { return cpu_count; }
  void SetCpuCount(int64_t n) override { cpu_count = n; }

  platform::CreateResult CreateFile(const std::string& name) override {
    return platform::CreateFile(name);
  }
  void SetFileAccessHook(platform::FileAccessHook* hook) override {
    connected_hooks.push_back(hook);
  }

  base::Error BeginTrace(base::Writer&) override { return base::Error::None(); }
  void EndTrace() override {}
  void SetAllocationSampleRate(int64_t) override {}
  void SetBlockingSampleRate(int64_t) override {}
  void SetContentionSampleFraction(int64_t) override {}
  void ReturnFreeMemory() override {}

  // The alarm's end is recorded, in order, instead of ending the test's process.
  void EndFromAlarm(int status) override { Record("exit " + std::to_string(status)); }
  void FatalFromAlarm(std::string_view message) override {
    Record("panic: " + std::string(message));
  }
  std::vector<std::string> ends() {
    std::lock_guard<std::mutex> lock(mu_);
    return ends_;
  }

  base::StringStream out;
  base::StringStream err;
  platform::Console console{out, err};
  int64_t cpu_count = 8;
  int64_t armed_nanos = -1;
  bool timer_stopped = false;
  std::vector<platform::FileAccessHook*> connected_hooks;

 private:
  void Record(std::string end) {
    std::lock_guard<std::mutex> lock(mu_);
    ends_.push_back(std::move(end));
  }

  std::function<void()> task_;
  std::mutex mu_;
  std::vector<std::string> ends_;
};

}  // namespace testing_support
