#include "platform/common/process_end.h"

#include <atomic>

namespace platform::internal {
namespace {

std::atomic<bool> claimed{false};
thread_local bool holder = false;

}  // namespace

bool ClaimProcessEnd() {
  if (holder) return true;
  if (claimed.exchange(true, std::memory_order_acq_rel)) return false;
  holder = true;
  return true;
}

bool ProcessEndClaimedElsewhere() { return claimed.load(std::memory_order_acquire) && !holder; }

}  // namespace platform::internal
