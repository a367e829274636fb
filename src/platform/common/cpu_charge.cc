#include "platform/common/cpu_charge.h"

namespace platform::internal {

void RunSamplingRounds(SamplingClock& clock, const std::atomic<bool>& stop, Round round,
                       void* arg) {
  int64_t last_round = clock.ProcessCpuNanos();
  while (!stop.load()) {
    clock.Wait();
    // A process idle since the last round has no thread to charge: the round's look at
    // every thread would be spent for nothing.
    int64_t now = clock.ProcessCpuNanos();
    if (now - last_round < kCpuPeriodNanos) continue;
    last_round = now;
    round(arg, RoundKind::kCharge);
  }
  round(arg, RoundKind::kLast);
}

}  // namespace platform::internal
