#pragma once

// Ending the process is one claim, taken by the first thread that sets out to end it: the
// run's own exit or the fatal report (the timeout alarm's among them). Whoever loses writes
// nothing more and waits for the winner to end the process, so a run ends either with its
// own status or with the whole fatal report, never with a mixture of both.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::internal {

// The fatal report of an exit with status 0 while the exit-zero guard is on.
inline constexpr char kExitZeroMessage[] =
    "unexpected call to exit with status 0 during the test run (-test.paniconexit0 is set)";

// The claim itself, set once. ClaimProcessEnd takes it and records the holder thread; the
// system's late hook, which may touch no thread-local state, takes it here directly.
extern constinit std::atomic<bool> g_process_end_claimed;

// True for the first caller, and again for any later call on the thread that holds it.
bool ClaimProcessEnd();
// Whether any thread holds the claim: the process is ending by one of the runtime's ways.
bool ProcessEndClaimed();
// Whether a thread other than the caller holds the claim: the caller's output would land
// after the winner's, so the console drops it.
bool ProcessEndClaimedElsewhere();
// Blocks the calling thread until the holder of the claim ends the process.
[[noreturn]] void AwaitProcessEnd();

// The report after its first line: a blank line, "thread N [failing]:" and the stack of
// Fatal's caller (called from Fatal itself, so two frames of its own are left out), then,
// when `all_threads`, every other thread's stack in the same form (fatal_stacks.h).
std::string FatalReportStacks(bool all_threads);
// One frame line of a report: "\tNAME [0xADDRESS]\n", "?" for a frame without a name.
std::string FatalReportFrame(std::string_view name, uintptr_t pc);

// What each OS gives the fatal report, which common code puts together:
//   WriteToStandardError: the real standard error, every byte or until it fails.
//   EndProcessNow: ends the process with `status` at once, running nothing more.
void WriteToStandardError(std::string_view text);
[[noreturn]] void EndProcessNow(int status);

}  // namespace platform::internal
