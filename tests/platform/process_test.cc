#include "platform/process.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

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

}  // namespace
}  // namespace platform
