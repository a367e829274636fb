/*
 * Checks that waits on the platform's locks, condition variables and thread joins show up in the
 * "block" and "mutex" profiles under the right stack. Each test runs a short blocking scenario
 * through a helper function, and Sum picks out the samples whose second frame is that helper.
 * Totals are read before and after the scenario and compared by difference, since earlier events
 * stay in the profile. The fixture turns both kinds of sampling on for a test and off again
 * afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/profiles.h"
#include "platform/sync.h"
#include "support/pprof_dump.h"

namespace contention_test {

constexpr auto kHold = std::chrono::milliseconds(50);

// Sum finds these events by the helper's name, so the helper must keep a frame of its own:
// noinline stops it merging into its caller, and the empty asm after the last call stops that call
// becoming a tail jump that drops the frame.
__attribute__((noinline)) void WaitForLock(platform::Mutex& mu) {
  mu.lock();
  mu.unlock();
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void HoldThenRelease(platform::Mutex& mu, std::atomic<bool>& held) {
  mu.lock();
  // Set only once the lock is taken, so that ContendOnce does not start its waiter before there is
  // something to wait for.
  held = true;
  std::this_thread::sleep_for(kHold);
  mu.unlock();
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void WaitForSignal(platform::Mutex& mu, platform::CondVar& cv,
                                             const bool& ready) {
  std::unique_lock lock(mu);
  // The predicate reads ready with mu held, so whoever writes it must hold mu too.
  cv.Wait(lock, [&] { return ready; });
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void JoinSleeper() {
  platform::Thread sleeper([] { std::this_thread::sleep_for(kHold); });
  sleeper.Join();
  asm volatile("" ::: "memory");
}

// One waiter blocked on a lock that a platform::Thread holds for kHold.
void ContendOnce() {
  platform::Mutex mu;
  std::atomic<bool> held = false;
  platform::Thread holder([&] { HoldThenRelease(mu, held); });
  while (!held) std::this_thread::yield();
  WaitForLock(mu);
  // The holder uses mu and held by reference and may still be inside unlock, so it must end before
  // they go out of scope.
  holder.Join();
}

}  // namespace contention_test

namespace {

struct EventTotals {
  int64_t count = 0;
  int64_t nanos = 0;
};

// Sums the samples of profile `name` whose leaf starts with `leaf` and whose next frame
// contains `caller`.
EventTotals Sum(const char* name, const std::string& leaf, const std::string& caller) {
  pprof_test::StringWriter out;
  base::Error error = platform::WriteNamedProfile(name, out, 0);
  EXPECT_TRUE(error.ok()) << error.text();
  pprof_test::Profile p = pprof_test::Decode(out.data());
  EXPECT_EQ(p.error, "");
  // Fixes the order that the loop below relies on: values[0] is the count, values[1] the
  // nanoseconds.
  EXPECT_EQ(p.sample_types, (std::vector<std::string>{"contentions/count", "delay/nanoseconds"}));
  EventTotals t;
  for (const pprof_test::Sample& s : p.samples) {
    // The size check guards frames[1]. Other events, such as ContendOnce's join of its holder,
    // have another leaf and are left out; with no match the totals stay zero.
    if (s.frames.size() >= 2 && s.frames[0].starts_with(leaf) &&
        s.frames[1].find(caller) != std::string::npos) {
      t.count += s.values[0];
      t.nanos += s.values[1];
    }
  }
  return t;
}

constexpr int64_t kMinDelay = 20'000'000;  // well under kHold, whatever the scheduling

class ContentionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetBlockingSampleRate(1);
    platform::SetContentionSampleFraction(1);
  }
  void TearDown() override {
    platform::SetBlockingSampleRate(0);
    platform::SetContentionSampleFraction(0);
  }
};

TEST_F(ContentionTest, ContendedLockIsABlockingEventForTheWaiter) {
  // The shortest delay accepted, 20,000,000, is above both rates, so each pass must add exactly
  // one event.
  for (int64_t rate : {int64_t{1}, int64_t{1'000'000}}) {
    SCOPED_TRACE(rate);
    platform::SetBlockingSampleRate(rate);
    EventTotals before = Sum("block", "platform::Mutex::lock()", "WaitForLock");
    contention_test::ContendOnce();
    EventTotals after = Sum("block", "platform::Mutex::lock()", "WaitForLock");
    // A wait longer than the rate is recorded as it is, unscaled.
    EXPECT_EQ(after.count - before.count, 1);
    EXPECT_GE(after.nanos - before.nanos, kMinDelay);
  }
}

TEST_F(ContentionTest, HolderIsChargedWithTheDelayAtUnlock) {
  EventTotals before = Sum("mutex", "platform::Mutex::unlock()", "HoldThenRelease");
  contention_test::ContendOnce();
  EventTotals after = Sum("mutex", "platform::Mutex::unlock()", "HoldThenRelease");
  EXPECT_EQ(after.count - before.count, 1);
  EXPECT_GE(after.nanos - before.nanos, kMinDelay);
  // At most 500 ms for a 50 ms hold, which catches a delay that was scaled up or counted several
  // times.
  EXPECT_LE(after.nanos - before.nanos,
            10 * std::chrono::nanoseconds(contention_test::kHold).count());
}

TEST_F(ContentionTest, ConditionWaitAndJoinAreBlockingEvents) {
  EventTotals wait_before = Sum("block", "platform::CondVar::Wait", "WaitForSignal");
  platform::Mutex mu;
  platform::CondVar cv;
  bool ready = false;
  platform::Thread signaller([&] {
    std::this_thread::sleep_for(contention_test::kHold);
    // Changing ready under mu means the waiter cannot check it, miss the notification and then
    // sleep for good.
    std::lock_guard lock(mu);
    ready = true;
    cv.NotifyAll();
  });
  contention_test::WaitForSignal(mu, cv, ready);
  signaller.Join();
  EventTotals wait_after = Sum("block", "platform::CondVar::Wait", "WaitForSignal");
  EXPECT_EQ(wait_after.count - wait_before.count, 1);
  EXPECT_GE(wait_after.nanos - wait_before.nanos, kMinDelay);

  EventTotals join_before = Sum("block", "platform::Thread::Join()", "JoinSleeper");
  contention_test::JoinSleeper();
  EventTotals join_after = Sum("block", "platform::Thread::Join()", "JoinSleeper");
  EXPECT_EQ(join_after.count - join_before.count, 1);
  EXPECT_GE(join_after.nanos - join_before.nanos, kMinDelay);
}

TEST_F(ContentionTest, RateAndFractionZeroRecordNothing) {
  // Undoes the fixture's SetUp before the first totals are read. Those may already hold events
  // from earlier tests, so the counts are compared with them and not with zero.
  platform::SetBlockingSampleRate(0);
  platform::SetContentionSampleFraction(0);
  EventTotals block_before = Sum("block", "platform::Mutex::lock()", "WaitForLock");
  EventTotals mutex_before = Sum("mutex", "platform::Mutex::unlock()", "HoldThenRelease");
  contention_test::ContendOnce();
  EventTotals block_after = Sum("block", "platform::Mutex::lock()", "WaitForLock");
  EventTotals mutex_after = Sum("mutex", "platform::Mutex::unlock()", "HoldThenRelease");
  EXPECT_EQ(block_after.count, block_before.count);
  EXPECT_EQ(mutex_after.count, mutex_before.count);
}

}  // namespace
