#pragma once

#include "platform/common/sampler.h"

namespace platform::internal {

// One thread's state in the allocation sampler, which operator new reads at every
// allocation: each system keeps it where that read is cheapest (allocation_sampler_slot.h).
struct AllocationSampler {
  ByteSampler bytes;
  bool inside = false;  // in the sampler already: its own allocations are not sampled
};

}  // namespace platform::internal
