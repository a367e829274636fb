#pragma once

// Ending the process is one claim, taken by the first thread that sets out to end it: the
// run's own exit or the fatal report (the timeout alarm's among them). Whoever loses writes
// nothing more and waits for the winner to end the process, so a run ends either with its
// own status or with the whole fatal report, never with a mixture of both.

namespace platform::internal {

// True for the first caller, and again for any later call on the thread that holds it.
bool ClaimProcessEnd();
// Whether a thread other than the caller holds the claim: the caller's output would land
// after the winner's, so the console drops it.
bool ProcessEndClaimedElsewhere();
// Blocks the calling thread until the holder of the claim ends the process.
[[noreturn]] void AwaitProcessEnd();

}  // namespace platform::internal
