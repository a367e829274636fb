#include "platform/common/process_end.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "base/hex.h"
#include "base/run_text.h"
#include "platform/common/runtime_internal.h"
#include "platform/process.h"

namespace platform::internal {

constinit std::atomic<bool> g_process_end_claimed{false};

namespace {

thread_local bool holder = false;

std::atomic<bool> all_threads{false};
// Set by the first fatal report on its own thread: an error raised while that report is
// being made must not start a second one.
thread_local bool reporting = false;

}  // namespace

bool ClaimProcessEnd() {
  if (holder) return true;
  if (g_process_end_claimed.exchange(true, std::memory_order_acq_rel)) return false;
  holder = true;
  return true;
}

std::string FatalReportFrame(std::string_view name, uintptr_t pc) {
  std::string line = "\t";
  line += name.empty() ? std::string_view("?") : name;
  line += " [" + base::HexAddress(pc) + "]\n";
  return line;
}

bool ProcessEndClaimed() { return g_process_end_claimed.load(std::memory_order_acquire); }

bool ProcessEndClaimedElsewhere() {
  return g_process_end_claimed.load(std::memory_order_acquire) && !holder;
}

}  // namespace platform::internal

namespace platform {

void Exit(int status) {
  if (status == 0 && ExitZeroGuard()) Fatal(internal::kExitZeroMessage);
  if (!internal::ClaimProcessEnd()) internal::AwaitProcessEnd();
  // No thread of the runtime's may be inside the system as the process ends: the timer's
  // has been joined by the run, these are joined here.
  internal::AbandonCpuProfile();
  internal::AbandonTrace();
  std::exit(status);
}

void ExitNow(int status) {
  if (status == 0 && ExitZeroGuard()) Fatal(internal::kExitZeroMessage);
  if (!internal::ClaimProcessEnd()) internal::AwaitProcessEnd();
  // What the exit handlers would have done for a trace still running.
  internal::AbandonTrace();
  internal::EndProcessNow(status);
}

void SetFatalReportAllThreads() { internal::all_threads.store(true); }

void Fatal(std::string_view message) {
  // Nothing of the report is written before the claim is held: a run that ends first
  // keeps its own status and output whole. Another fatal error (on another thread, or
  // raised while reporting) must not interleave a report of its own.
  if (internal::reporting || !internal::ClaimProcessEnd()) internal::AwaitProcessEnd();
  internal::reporting = true;
  // The stacks are gathered first and the report written in one go, so that it cannot be
  // cut between its first line and its stacks.
  std::string report(base::run_text::kPanic);
  report.append(message);
  report += "\n";
  report += internal::FatalReportStacks(internal::all_threads.load());
  internal::WriteToStandardError(report);
  internal::EndProcessNow(2);
}

}  // namespace platform
