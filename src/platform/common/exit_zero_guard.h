#pragma once

// The exit-zero guard's state, and its check at an end of the process that only the system
// sees: an OS's last hook as the process ends, which runs after the system has ended every
// other thread wherever it stood. A lock such a thread held stays held and the heap may be
// half-updated, so that check reads atomics only and writes a report fixed at compile time.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/run_text.h"
#include "platform/common/process_end.h"

namespace platform::internal {

// The guard: off when the process starts, set by SetExitZeroGuard.
extern constinit std::atomic<bool> g_exit_zero_guard;

// Where the system's late hook reads the status the process ends with: true and the status,
// or false when it cannot tell.
using EndStatusSource = bool (*)(uint32_t* status);

// Whether an end of the process seen only by the system's late hook is one the guard
// refuses: the guard is on, none of the runtime's ways of ending holds the claim (each of
// those met the guard already), and `status` tells an end with status 0. When it is, the
// claim has been taken here, and the caller writes kExitZeroReport and ends the process
// with status 2 at once. Reads and writes the two atomics and calls `status`, nothing else.
//   guard off                         -> false
//   guard on, claim held              -> false
//   guard on, status unknown or 1     -> false
//   guard on, claim free, status 0    -> true, claim held
inline bool ClaimRefusedSystemEnd(const std::atomic<bool>& guard, std::atomic<bool>& claim,
                                  EndStatusSource status) {
  if (!guard.load(std::memory_order_acquire)) return false;
  if (claim.load(std::memory_order_acquire)) return false;
  uint32_t code = 1;
  if (!status(&code) || code != 0) return false;
  return !claim.exchange(true, std::memory_order_acq_rel);
}

// The fatal report of the late hook, whole: the first line of Fatal's report for the guard,
// without the stacks, which would need the heap and the symbol cache. ASCII, so that its
// UTF-16 form for a console is the same text unit for unit.
struct FixedReport {
  static constexpr size_t kSize = base::run_text::kPanic.size() + sizeof(kExitZeroMessage);
  char bytes[kSize] = {};
  char16_t units[kSize] = {};
};

constexpr FixedReport MakeExitZeroReport() {
  FixedReport report;
  size_t n = 0;
  for (char c : base::run_text::kPanic) report.bytes[n++] = c;
  for (char c : std::string_view(kExitZeroMessage)) report.bytes[n++] = c;
  report.bytes[n] = '\n';
  for (size_t i = 0; i < FixedReport::kSize; ++i) {
    report.units[i] = static_cast<char16_t>(static_cast<unsigned char>(report.bytes[i]));
  }
  return report;
}

inline constexpr FixedReport kExitZeroReport = MakeExitZeroReport();

constexpr bool IsAscii(const char* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(text[i]) > 0x7F) return false;
  }
  return true;
}
static_assert(IsAscii(kExitZeroReport.bytes, FixedReport::kSize));

// What an OS keeps while the guard is on, for its late hook to read the status from; called
// by SetExitZeroGuard before the guard goes on and after it goes off.
void KeepEndStatusSource(bool keep);

}  // namespace platform::internal
