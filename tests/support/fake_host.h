#pragma once

// A host for running the harness in process: captured streams, a clock that expires only
// when told to, a CPU setting of its own, real files, the trace's marks as lines, and a
// journal of how the alarm would have ended the process. Tests override what they watch
// more closely.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/run_text.h"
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

// The trace's marks as lines, in order, whether or not a trace runs: "thread main", "begin
// closing", "end closing" (an end names the slice it closes, per thread), "instant test log
// begun", "counter NAME VALUE", "complete parse 1 2", and "trace begun" and "trace ended"
// where the host's trace begins and ends. Enabled() while the trace runs. The clock counts
// its readings: 1, 2, 3...
class FakeTraceMarks : public harness::TraceMarks {
 public:
  bool Enabled() override { return running_.load(); }
  int64_t ClockNanos() override { return ++clock_; }
  void NameThread(std::string_view name) override { Record("thread ", name); }
  void BeginSlice(std::string_view name) override {
    std::lock_guard<std::mutex> lock(mu_);
    open_[std::this_thread::get_id()].emplace_back(name);
    lines_.push_back("begin " + std::string(name));
  }
  void EndSlice() override {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string>& open = open_[std::this_thread::get_id()];
    lines_.push_back(open.empty() ? "end without begin" : "end " + open.back());
    if (!open.empty()) open.pop_back();
  }
  void Instant(std::string_view name) override { Record("instant ", name); }
  void Counter(std::string_view name, int64_t value) override {
    Record("counter ", std::string(name) + " " + std::to_string(value));
  }
  void CompleteSlice(std::string_view name, int64_t start_nanos, int64_t end_nanos) override {
    Record("complete ",
           std::string(name) + " " + std::to_string(start_nanos) + " " + std::to_string(end_nanos));
  }

  void SetRunning(bool running) {
    running_.store(running);
    Record("trace ", running ? "begun" : "ended");
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(lines_, {});
  }

 private:
  void Record(std::string_view kind, std::string_view text) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(std::string(kind) + std::string(text));
  }

  std::atomic<bool> running_{false};
  std::atomic<int64_t> clock_{0};
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::map<std::thread::id, std::vector<std::string>> open_;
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
  char PathSeparator() override { return '/'; }
  void SetFileAccessHook(platform::FileAccessHook* hook) override {
    connected_hooks.push_back(hook);
  }

  base::Error BeginTrace(base::Writer&) override {
    trace.SetRunning(true);
    return base::Error::None();
  }
  void EndTrace() override { trace.SetRunning(false); }
  harness::TraceMarks& Trace() override { return trace; }

  void SetAllocationSampleRate(int64_t) override {}
  void SetBlockingSampleRate(int64_t) override {}
  void SetContentionSampleFraction(int64_t) override {}
  int64_t SampledHeapInUse() override {
    ++heap_queries;
    return 4096;
  }
  void ReturnFreeMemory() override {}

  // The alarm's end is recorded, in order, instead of ending the test's process.
  void EndFromAlarm(int status) override { Record("exit " + std::to_string(status)); }
  void FatalFromAlarm(std::string_view message) override {
    Record(std::string(base::run_text::kPanic) + std::string(message));
  }
  std::vector<std::string> ends() {
    std::lock_guard<std::mutex> lock(mu_);
    return ends_;
  }

  base::StringStream out;
  base::StringStream err;
  platform::Console console{out, err};
  FakeTraceMarks trace;
  std::atomic<int> heap_queries{0};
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
