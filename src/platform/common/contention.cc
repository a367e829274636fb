// The blocking and contention profiles: events reported by the lock wrappers, sampled
// under their rate or fraction and counted per call stack as unsampled estimates.

#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/common/runtime_internal.h"
#include "platform/common/sampler.h"
#include "platform/common/stack_profile.h"
#include "platform/profiles.h"
#include "platform/stack.h"

namespace platform {
namespace {

constinit std::atomic<int64_t> g_block_rate{0};
constinit std::atomic<int64_t> g_mutex_fraction{0};

__attribute__((tls_model("initial-exec"))) constinit thread_local internal::SampleRandom t_random;

struct Totals {
  double count = 0;
  double nanos = 0;
};

class EventTable {
 public:
  void Add(const uintptr_t* pcs, int depth, double count, double nanos) {
    std::vector<uintptr_t> stack(pcs, pcs + depth);
    std::lock_guard lock(mu_);
    Totals& t = totals_[std::move(stack)];
    t.count += count;
    t.nanos += nanos;
  }

  std::string Encode() {
    std::unordered_map<std::vector<uintptr_t>, Totals, pprof::StackHash> totals;
    {
      std::lock_guard lock(mu_);
      totals = totals_;
    }
    pprof::StackProfile profile(ExecutableModules());
    pprof::ProfileBuilder& b = profile.builder();
    b.AddSampleType("contentions", "count");
    b.AddSampleType("delay", "nanoseconds");
    b.SetPeriod("contentions", "count", 1);
    b.SetTime(internal::WallNanos(), 0);
    for (const auto& [stack, t] : totals) {
      profile.AddStack(stack.data(), static_cast<int>(stack.size()), false,
                       {std::llround(t.count), std::llround(t.nanos)});
    }
    return profile.Finish();
  }

 private:
  std::mutex mu_;
  std::unordered_map<std::vector<uintptr_t>, Totals, pprof::StackHash> totals_;
};

EventTable& BlockEvents() {
  static auto* table = new EventTable;  // never destroyed: threads may block during exit
  return *table;
}

EventTable& ContentionEvents() {
  static auto* table = new EventTable;
  return *table;
}

}  // namespace

void SetBlockingSampleRate(int64_t rate) { g_block_rate.store(rate < 0 ? 0 : rate); }

void SetContentionSampleFraction(int64_t fraction) {
  g_mutex_fraction.store(fraction < 0 ? 0 : fraction);
}

namespace internal {

bool BlockProfileOn() { return g_block_rate.load(std::memory_order_relaxed) > 0; }
bool MutexProfileOn() { return g_mutex_fraction.load(std::memory_order_relaxed) > 0; }

// Both record functions capture the stack themselves, skipping only their own frame, so
// that their caller (the lock wrapper that blocked) is the leaf.
__attribute__((noinline)) void RecordBlockEvent(int64_t nanos) {
  int64_t rate = g_block_rate.load(std::memory_order_relaxed);
  if (rate <= 0) return;
  double weight = 1;
  // An event shorter than the rate is kept with probability nanos / rate and then stands
  // for rate / nanos events of its length.
  if (rate > 1 && nanos < rate) {
    if (nanos <= 0 ||
        t_random.Uniform() * static_cast<double>(rate) >= static_cast<double>(nanos)) {
      return;
    }
    weight = static_cast<double>(rate) / static_cast<double>(nanos);
  }
  uintptr_t pcs[kMaxStackDepth];
  int depth = CaptureStack(pcs, kMaxStackDepth, 1);
  BlockEvents().Add(pcs, depth, weight, weight * static_cast<double>(nanos));
}

__attribute__((noinline)) void RecordContentionEvent(int64_t contentions, int64_t nanos) {
  int64_t fraction = g_mutex_fraction.load(std::memory_order_relaxed);
  if (fraction <= 0) return;
  if (fraction > 1 && t_random.Uniform() * static_cast<double>(fraction) >= 1.0) return;
  uintptr_t pcs[kMaxStackDepth];
  int depth = CaptureStack(pcs, kMaxStackDepth, 1);
  auto weight = static_cast<double>(fraction);
  ContentionEvents().Add(pcs, depth, weight * static_cast<double>(contentions),
                         weight * static_cast<double>(nanos));
}

std::string EncodeBlockProfile() { return BlockEvents().Encode(); }
std::string EncodeMutexProfile() { return ContentionEvents().Encode(); }

}  // namespace internal
}  // namespace platform
