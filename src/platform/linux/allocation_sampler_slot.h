#pragma once

#include "platform/common/allocation_sampler.h"

namespace platform::internal {

// Initial-exec: a plain segment-relative access, with nothing to allocate on first use.
inline __attribute__((
    tls_model("initial-exec"))) constinit thread_local AllocationSampler t_allocation_sampler;

// The calling thread's sampler; never nullptr.
inline AllocationSampler* ThreadAllocationSampler() { return &t_allocation_sampler; }

}  // namespace platform::internal
