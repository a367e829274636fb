#include "platform/common/exit_zero_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "base/run_text.h"
#include "base/utf8.h"

namespace {

using platform::internal::ClaimRefusedSystemEnd;
using platform::internal::FixedReport;
using platform::internal::kExitZeroReport;

// The status source of the system's late hook: what it answers, and how often it was asked.
struct FakeStatus {
  bool known = true;
  uint32_t status = 0;
  int reads = 0;
};
FakeStatus fake;

bool ReadFakeStatus(uint32_t* status) {
  ++fake.reads;
  if (fake.known) *status = fake.status;
  return fake.known;
}

TEST(ExitZeroGuardTest, TheLateHookRefusesOnlyAnUnclaimedEndWithStatusZero) {
  const struct {
    const char* name;
    bool guard;
    bool claimed;
    bool known;
    uint32_t status;
    bool refused;
  } cases[] = {
      {"an end with status 0 while the guard is on", true, false, true, 0, true},
      {"the guard off", false, false, true, 0, false},
      {"the runtime's own end met the guard already", true, true, true, 0, false},
      {"another status", true, false, true, 1, false},
      {"a status that reads as still running", true, false, true, 259, false},
      // The process's status read from the system where it still says "running", or a
      // source that is gone: the hook cannot tell, and lets the end be.
      {"a status it cannot tell", true, false, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> guard{c.guard};
    std::atomic<bool> claim{c.claimed};
    fake = {c.known, c.status, 0};
    EXPECT_EQ(ClaimRefusedSystemEnd(guard, claim, ReadFakeStatus), c.refused);
    // The claim is taken exactly when the end is refused, and never given back.
    EXPECT_EQ(claim.load(), c.refused || c.claimed);
    EXPECT_EQ(guard.load(), c.guard);
    // The status is not read while the guard is off: its source is kept only while it is on.
    if (!c.guard) {
      EXPECT_EQ(fake.reads, 0);
    }
  }
}

// The hook and a runtime's way of ending the process (Exit, Fatal) taking the claim at the
// same time: exactly one of them holds it, whichever comes first.
TEST(ExitZeroGuardTest, TheLateHookAndAnotherEndNeverBothHoldTheClaim) {
  fake = {true, 0, 0};
  int hook_won = 0;
  int other_won = 0;
  for (int run = 0; run < 4000; ++run) {
    std::atomic<bool> guard{true};
    std::atomic<bool> claim{false};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> spin{0};
    // One side or the other starts later by a delay that grows with the run, so that the
    // two meet at every point of the hook's short path.
    int hook_delay = run % 2 == 0 ? run / 2 % 200 : 0;
    int other_delay = run % 2 == 1 ? run / 2 % 200 : 0;
    auto wait = [&](int delay) {
      ready.fetch_add(1);
      while (!go.load()) {
      }
      for (int i = 0; i < delay; ++i) spin.fetch_add(1, std::memory_order_relaxed);
    };
    bool other = false;
    std::thread rival([&] {
      wait(other_delay);
      other = !claim.exchange(true);
    });
    while (ready.load() == 0) {
    }
    go.store(true);
    wait(hook_delay);
    bool hook = ClaimRefusedSystemEnd(guard, claim, ReadFakeStatus);
    rival.join();
    ASSERT_NE(hook, other) << "run " << run;
    (hook ? hook_won : other_won)++;
  }
  std::printf("late hook first %d times, the other end %d times\n", hook_won, other_won);
}

TEST(ExitZeroGuardTest, TheFixedReportIsFatalsFirstLineInBothForms) {
  std::string bytes(kExitZeroReport.bytes, FixedReport::kSize);
  EXPECT_EQ(bytes,
            std::string(base::run_text::kPanic) + platform::internal::kExitZeroMessage + "\n");
  EXPECT_EQ(std::u16string(kExitZeroReport.units, FixedReport::kSize), base::Utf8ToUtf16(bytes));
}

}  // namespace
