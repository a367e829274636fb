#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

using std::chrono::microseconds;

// Stopping a timer anywhere around its expiry: once Stop() returns, the task has either
// never started or has returned, and no thread of the timer's is left.
TEST(ClockTimer, StopLeavesTheTaskUnstartedOrFinished) {
  constexpr int kRuns = 300;
  constexpr int64_t kExpiry = 2000;  // microseconds
  int ran = 0;
  for (int i = 0; i < kRuns; ++i) {
    // Spread over 0 to 200 % of the expiry, so that most stops land around it.
    const auto stop_after = microseconds(kExpiry * 2 * i / kRuns);
    std::atomic<int> state{0};  // 1: started, 2: returned
    std::unique_ptr<Timer> timer = SystemClock().ArmTimer(kExpiry * 1000, [&state] {
      state.store(1);
      std::this_thread::sleep_for(microseconds(300));
      state.store(2);
    });
    std::this_thread::sleep_for(stop_after);
    timer->Stop();
    int seen = state.load();
    EXPECT_NE(seen, 1) << "stopped after " << stop_after.count() << " us";
    ran += seen == 2;
    std::this_thread::sleep_for(microseconds(500));
    EXPECT_EQ(state.load(), seen) << "the task started after Stop() returned";
  }
  // Not a requirement, but a sign that both outcomes were reached.
  std::printf("%d of %d tasks ran\n", ran, kRuns);
}

TEST(ClockTimer, ATaskMayStopAndDestroyItsOwnTimer) {
  std::unique_ptr<Timer> timer;
  std::atomic<bool> done{false};
  std::atomic<bool> armed{false};
  timer = SystemClock().ArmTimer(0, [&] {
    while (!armed.load()) std::this_thread::yield();
    timer->Stop();
    timer.reset();
    done.store(true);
  });
  armed.store(true);
  while (!done.load()) std::this_thread::yield();
  EXPECT_EQ(timer, nullptr);
}

TEST(ClockTimer, ATimerSetForeverIsStoppedByItsDestruction) {
  std::atomic<bool> ran{false};
  {
    std::unique_ptr<Timer> timer = SystemClock().ArmTimer(INT64_MAX, [&ran] { ran.store(true); });
  }
  EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace platform
