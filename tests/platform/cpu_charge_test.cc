#include "platform/common/cpu_charge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::internal::ChargesNow;
using platform::internal::CpuAccount;
using platform::internal::kCpuPeriodNanos;
using platform::internal::RoundKind;
using platform::internal::RunSamplingRounds;
using platform::internal::SamplingClock;

constexpr int64_t kMs = 1'000'000;
// A system that counts CPU time at its clock interrupts: the thread running at an interrupt
// is handed the whole tick.
constexpr int64_t kTick = 15'625'000;

// A simulated thread that runs `run` of every `cycle` nanoseconds of wall time.
struct Pattern {
  int64_t run;
  int64_t cycle;
  bool RunningAt(int64_t now) const { return now % cycle < run; }
};
constexpr Pattern kBusy{1, 1};
constexpr Pattern kHalf{5 * kMs, 10 * kMs};

// The sampler's system, simulated: a wall clock that each wait moves on by `look`, thread CPU
// times counted in whole ticks, and the stop once `end` is reached.
class TickSystem final : public SamplingClock {
 public:
  TickSystem(std::vector<Pattern> threads, int64_t look, int64_t end)
      : threads_(std::move(threads)), cpu_(threads_.size()), look_(look), end_(end) {
    accounts_.resize(threads_.size());
    samples_.resize(threads_.size());
    ran_.resize(threads_.size());
  }

  void Wait() override {
    int64_t until = now_ + look_;
    // The interrupts between the last look and this one.
    for (int64_t tick = (now_ / kTick + 1) * kTick; tick <= until; tick += kTick) {
      for (size_t i = 0; i < threads_.size(); ++i) {
        if (threads_[i].RunningAt(tick)) cpu_[i] += kTick;
      }
    }
    now_ = until;
    if (now_ >= end_) stop_.store(true);
  }

  int64_t ProcessCpuNanos() override {
    int64_t sum = 0;
    for (int64_t c : cpu_) sum += c;
    return sum;
  }

  // One round of the sampler over the simulated threads.
  void Round(RoundKind kind) {
    for (size_t i = 0; i < threads_.size(); ++i) {
      int64_t periods = accounts_[i].Due(cpu_[i]);
      if (periods <= 0) continue;
      bool running = threads_[i].RunningAt(now_);
      if (!ChargesNow(kind, running, ran_[i])) continue;
      accounts_[i].TakeDue(cpu_[i]);
      samples_[i] += periods;
      ran_[i] = ran_[i] || running;
    }
  }

  void Run() {
    RunSamplingRounds(
        *this, stop_,
        [](void* self, RoundKind kind) { static_cast<TickSystem*>(self)->Round(kind); }, this);
  }

  int64_t samples(size_t i) const { return samples_[i]; }
  int64_t cpu(size_t i) const { return cpu_[i]; }

 private:
  std::vector<Pattern> threads_;
  std::vector<int64_t> cpu_;
  std::vector<CpuAccount> accounts_;
  std::vector<int64_t> samples_;
  std::vector<bool> ran_;
  int64_t look_;
  int64_t end_;
  int64_t now_ = 0;
  std::atomic<bool> stop_{false};
};

// Whatever the pace, a thread is charged by the CPU time the system counted for it: a busy
// thread 100 samples per CPU-second, one that runs 5 ms in every 10 about half of that per
// second of wall time.
TEST(CpuChargeTest, ChargesTheCpuTimeOfATickCountingSystem) {
  struct Case {
    std::string name;
    std::vector<Pattern> threads;
    int64_t look;
    int64_t wall;
    std::vector<int64_t> want;  // samples of each thread, +/- 5
  } cases[] = {
      {"a busy thread, looked at every 2 ms", {kBusy}, 2 * kMs, 1000 * kMs, {100}},
      {"a thread running half the time", {kHalf}, 2 * kMs, 2000 * kMs, {100}},
      {"both at once", {kBusy, kHalf}, 2 * kMs, 2000 * kMs, {200, 100}},
      {"a pace that sleeps to the tick", {kBusy, kHalf}, kTick, 2000 * kMs, {200, 100}},
      {"a pace slower than two ticks", {kBusy}, 40 * kMs, 1000 * kMs, {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TickSystem system(c.threads, c.look, c.wall);
    system.Run();
    for (size_t i = 0; i < c.threads.size(); ++i) {
      SCOPED_TRACE("thread " + std::to_string(i));
      EXPECT_NEAR(system.samples(i), c.want[i], 5);
      // Every whole period the system counted, and no more: the rest of one at most is left.
      EXPECT_EQ(system.samples(i), system.cpu(i) / kCpuPeriodNanos);
    }
  }
}

}  // namespace
