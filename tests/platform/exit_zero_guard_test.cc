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

// The status source of the system's late hook: what it answers, how often it was asked, and
// how many turns of a spin a read takes (a system call, for the real source).
struct FakeStatus {
  bool known = true;
  uint32_t status = 0;
  int reads = 0;
  int turns = 0;
  // Another end of the process, taking the claim while the status is being read.
  std::atomic<bool>* taken_meanwhile = nullptr;
};
FakeStatus fake;
std::atomic<int> spin{0};

void Spin(int turns) {
  for (int i = 0; i < turns; ++i) spin.fetch_add(1, std::memory_order_relaxed);
}

bool ReadFakeStatus(uint32_t* status) {
  ++fake.reads;
  Spin(fake.turns);
  if (fake.taken_meanwhile != nullptr) fake.taken_meanwhile->store(true);
  if (fake.known) *status = fake.status;
  return fake.known;
}

TEST(ExitZeroGuardTest, TheLateHookRefusesOnlyAnUnclaimedEndWithStatusZero) {
  const struct {
    const char* name;
    bool guard;
    bool claimed;
    bool claimed_meanwhile;
    bool known;
    uint32_t status;
    bool refused;
  } cases[] = {
      {"an end with status 0 while the guard is on", true, false, false, true, 0, true},
      {"the guard off", false, false, false, true, 0, false},
      {"the runtime's own end met the guard already", true, true, false, true, 0, false},
      {"another end claimed it while the status was read", true, false, true, true, 0, false},
      {"another status", true, false, false, true, 1, false},
      {"a status that reads as still running", true, false, false, true, 259, false},
      // The process's status read from the system where it still says "running", or a
      // source that is gone: the hook cannot tell, and lets the end be.
      {"a status it cannot tell", true, false, false, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> guard{c.guard};
    std::atomic<bool> claim{c.claimed};
    fake = {c.known, c.status, 0, 0, c.claimed_meanwhile ? &claim : nullptr};
    EXPECT_EQ(ClaimRefusedSystemEnd(guard, claim, ReadFakeStatus), c.refused);
    // The claim is held when the end is refused, and never given back.
    EXPECT_EQ(claim.load(), c.refused || c.claimed || c.claimed_meanwhile);
    EXPECT_EQ(guard.load(), c.guard);
    // The status is not read while the guard is off: its source is kept only while it is on.
    if (!c.guard) {
      EXPECT_EQ(fake.reads, 0);
    }
  }
}

// The hook and a runtime's way of ending the process (Exit, Fatal) taking the claim at the
// same time: exactly one of them holds it, whichever comes first, also when the other takes
// it while the hook reads the status.
TEST(ExitZeroGuardTest, TheLateHookAndAnotherEndNeverBothHoldTheClaim) {
  constexpr int kReadTurns = 2000;
  fake = {true, 0, 0, kReadTurns, nullptr};
  int hook_won = 0;
  int other_won = 0;
  for (int run = 0; run < 1000; ++run) {
    std::atomic<bool> guard{true};
    std::atomic<bool> claim{false};
    std::atomic<bool> ready{false};
    std::atomic<bool> go{false};
    bool other = false;
    // The rival takes the claim after a delay that sweeps from before the hook's start to
    // past its read of the status.
    std::thread rival([&] {
      ready.store(true);
      // It spins for the start (one that yielded at once would wake after the hook had
      // finished), and yields only when the hook's thread is not running.
      for (int n = 0; !go.load(); ++n) {
        if (n > 100000) std::this_thread::yield();
      }
      Spin(run % 100 * kReadTurns / 50);
      other = !claim.exchange(true);
    });
    while (!ready.load()) std::this_thread::yield();
    go.store(true);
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
