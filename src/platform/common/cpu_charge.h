#pragma once

// The accounting of a CPU sampler that looks at other threads from a thread of its own: each
// thread is charged one sample per period of CPU time it really got, whatever the pace at
// which the sampler looks and however coarsely the system counts CPU time. A system that
// counts in ticks of 15.625 ms hands a busy thread one tick at a time; the remainder of a
// period carries to the thread's next charge, so a CPU-second still comes to
// kCpuSamplesPerSecond samples. The sampler's pace and its clocks come through
// SamplingClock, so that a test drives the rounds with a simulated system.

#include <atomic>
#include <cstdint>

#include "platform/common/sample_ring.h"

namespace platform::internal {

// One thread's account: the CPU time up to which it has been charged.
class CpuAccount {
 public:
  // Charges from `cpu` on: what the thread used before is not counted.
  void Open(int64_t cpu) { charged_ = cpu; }
  // The whole periods the thread used since its last charge, its CPU time standing at `cpu`.
  //   charged 0, cpu 15'625'000 -> 1; charged 10'000'000, cpu 31'250'000 -> 2
  int64_t Due(int64_t cpu) const { return cpu > charged_ ? (cpu - charged_) / kCpuPeriodNanos : 0; }
  // Charges what is due at `cpu`; the rest of a period waits for the next charge.
  void TakeDue(int64_t cpu) { charged_ += Due(cpu) * kCpuPeriodNanos; }

 private:
  int64_t charged_ = 0;
};

// A round of the sampler: kNote only opens the accounts where each thread's CPU time stands;
// kCharge charges what is due; kLast, at the stop, charges a waiting thread too.
enum class RoundKind { kNote, kCharge, kLast };

// Whether a round charges the periods a thread has due now. A thread found waiting did not
// use them in the stack it waits in: they wait for a round that finds it running, except in
// the last, which charges them to the stack it last ran in, if it was seen running.
//   running -> yes; waiting in kCharge -> no; waiting in kLast, seen running before -> yes
constexpr bool ChargesNow(RoundKind kind, bool running, bool ran_before) {
  return running || (kind == RoundKind::kLast && ran_before);
}

// What paces a sampling thread and tells it the process's CPU time: the system's clocks, or
// a simulated system in a test.
class SamplingClock {
 public:
  virtual ~SamplingClock() = default;
  // Waits until the sampler's next look, kLookNanos from now as near as the system keeps it.
  virtual void Wait() = 0;
  // The CPU time of all the process's threads so far.
  virtual int64_t ProcessCpuNanos() = 0;

  static constexpr int64_t kLookNanos = 2'000'000;
};

// The rounds of a sampling thread, after its kNote round: looks at the process's CPU time
// after each wait and runs a kCharge round whenever the process has used a period of it
// since the last round; once `stop` is set, runs the kLast round and returns.
using Round = void (*)(void* arg, RoundKind kind);
void RunSamplingRounds(SamplingClock& clock, const std::atomic<bool>& stop, Round round, void* arg);

}  // namespace platform::internal
