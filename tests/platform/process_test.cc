#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/common/process_end.h"

namespace platform {
namespace {

TEST(ExitZeroGuardDeathTest, TurnsAnExitWithZeroIntoAFatalReport) {
  struct Case {
    const char* name;
    void (*exit)();
    int status;
    const char* err;
  } cases[] = {
      {"our exit, 0",
       [] {
         SetExitZeroGuard(true);
         Exit(0);
       },
       2, "^panic: unexpected call to exit with status 0"},
      // An exit that bypasses ours, as a library called from a test might make.
      {"the C library's exit, 0",
       [] {
         SetExitZeroGuard(true);
         std::exit(0);
       },
       2, "^panic: unexpected call to exit with status 0"},
      {"our exit, 3",
       [] {
         SetExitZeroGuard(true);
         Exit(3);
       },
       3, "^$"},
      {"guard switched off again",
       [] {
         SetExitZeroGuard(true);
         SetExitZeroGuard(false);
         Exit(0);
       },
       0, "^$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.exit(), ::testing::ExitedWithCode(c.status), c.err);
  }
}

// Kept out of line so that the report can name it.
[[gnu::noinline]] void WaitForever(std::mutex& mu, std::condition_variable& cv, bool& started) {
  std::unique_lock<std::mutex> lock(mu);
  started = true;
  cv.notify_all();
  cv.wait(lock, [] { return false; });
}

TEST(FatalDeathTest, ReportsTheFailingThreadOrAll) {
  EXPECT_EXIT(Fatal("boom"), ::testing::ExitedWithCode(2),
              "^panic: boom\n\nthread [0-9]+ \\[failing\\]:\n");
  EXPECT_EXIT(
      {
        std::mutex mu;
        std::condition_variable cv;
        bool started = false;
        std::thread waiter([&] { WaitForever(mu, cv, started); });
        {
          std::unique_lock<std::mutex> lock(mu);
          cv.wait(lock, [&] { return started; });
        }
        SetFatalReportAllThreads();
        Fatal("test timed out after 1s");
      },
      ::testing::ExitedWithCode(2),
      // The waiter sits in the C library's wait, built without frame pointers: the unwind
      // tables still lead from there through the waiting function to the thread's routine.
      "^panic: test timed out after 1s\n\nthread [0-9]+ \\[failing\\]:\n(.|\n)*\nthread "
      "[0-9]+:\n(\t[^\n]*\n)*\tplatform::\\(anonymous namespace\\)::WaitForever[^\n]*\n"
      "(\t[^\n]*\n)*\tstd::thread::_State_impl[^\n]*_M_run\\(\\)");
}

// Another thread takes the claim to end the process, then holds it for `hold` after `end`
// has begun before it ends the process itself with status 3.
void EndWhileAnotherThreadHoldsTheClaim(void (*end)(), std::chrono::microseconds hold) {
  std::atomic<bool> claimed{false}, ending{false};
  std::thread holder([&] {
    if (!internal::ClaimProcessEnd()) internal::WriteToStandardError("the claim was taken\n");
    claimed.store(true);
    while (!ending.load()) std::this_thread::yield();
    std::this_thread::sleep_for(hold);
    internal::WriteToStandardError("the holder ends\n");
    internal::EndProcessNow(3);
  });
  while (!claimed.load()) std::this_thread::yield();
  ending.store(true);
  end();
}

int ClaimRaceRuns() {
  const char* text = std::getenv("TARN_RACE_RUNS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 20;
}

// Ending the process is one claim: while another thread holds it (a fatal report under
// way), each of the runtime's ends waits for that thread to end the process, and writes
// nothing of its own. An end that skips the claim ends the process itself as soon as it
// gets there, so the hold is spread from nothing to well past the time an exit takes.
TEST(ProcessEndDeathTest, EveryEndWaitsForTheThreadHoldingTheClaim) {
  struct Case {
    const char* name;
    void (*end)();
  } cases[] = {
      {"the run's exit", [] { Exit(1); }},
      {"the alarm's immediate exit", [] { ExitNow(1); }},
      {"a second fatal report", [] { Fatal("a second end"); }},
  };
  constexpr std::chrono::microseconds kLongestHold(20'000);
  const int runs = ClaimRaceRuns();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < runs; ++i) {
      const auto hold = kLongestHold * i / std::max(1, runs - 1);
      SCOPED_TRACE("held " + std::to_string(hold.count()) + " us");
      EXPECT_EXIT(EndWhileAnotherThreadHoldsTheClaim(c.end, hold), ::testing::ExitedWithCode(3),
                  "^the holder ends\n$");
    }
  }
}

}  // namespace
}  // namespace platform
