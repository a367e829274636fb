/*
 * Seeds the generator and turns its uniform draws into exponentially distributed byte gaps.
 */
#include "platform/common/sampler.h"

#include <algorithm>
#include <cmath>

#include "platform/common/runtime_internal.h"

namespace platform::internal {

void SampleRandom::Seed() {
  state_ = reinterpret_cast<uintptr_t>(this) * 0x9e3779b97f4a7c15u ^
           static_cast<uint64_t>(MonotonicNanos());
  // Zero marks an unseeded state, which Next would seed again.
  if (state_ == 0) state_ = 1;
}

int64_t DrawByteBudget(SampleRandom& random, int64_t rate) {
  if (rate <= 1) return 0;
  // Uniform stays below 1, so the logarithm is finite: 0.5 at rate 1000 gives 693.1, returned as
  // 694.
  double bytes = -std::log1p(-random.Uniform()) * static_cast<double>(rate);
  return static_cast<int64_t>(std::min(bytes, 0x1p40)) + 1;
}

}  // namespace platform::internal
