#include "platform/common/exit_zero_guard.h"

#include "platform/process.h"

namespace platform::internal {

constinit std::atomic<bool> g_exit_zero_guard{false};

}  // namespace platform::internal

namespace platform {

void SetExitZeroGuard(bool on) {
  // The late hook reads the status source only while the guard is on, so the source is
  // there before the guard goes on and stays until it is off.
  if (on) internal::KeepEndStatusSource(true);
  internal::g_exit_zero_guard.store(on, std::memory_order_release);
  if (!on) internal::KeepEndStatusSource(false);
}

bool ExitZeroGuard() { return internal::g_exit_zero_guard.load(std::memory_order_acquire); }

}  // namespace platform
