// Waits for a lock that another thread holds, a few times, with the blocking and contention
// profiles recording every event, then writes the two profiles: lock_waits BLOCK_FILE
// MUTEX_FILE. The test executable's own run takes no contended lock, so its two profiles
// hold no samples; this program gives the pictures and the viewer check of
// docs/outputs.md profiles with stacks of names of their own: the waiter's WaitForHeldLock,
// the holder's HoldLockThenRelease.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/profiles.h"
#include "platform/sync.h"

namespace {

constexpr auto kHold = std::chrono::milliseconds(20);
// Rounds in which the waiter found the lock held; on a loaded machine the holder may have
// released it before the waiter got to it, and such a round is run again.
constexpr int kWaits = 5;
constexpr int kMaxRounds = 500;

__attribute__((noinline)) void WaitForHeldLock(platform::Mutex& mu) {
  mu.lock();
  mu.unlock();
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void HoldLockThenRelease(platform::Mutex& mu, std::atomic<bool>& held) {
  mu.lock();
  held = true;
  std::this_thread::sleep_for(kHold);
  mu.unlock();
  asm volatile("" ::: "memory");
}

// Whether the waiter waited: it took the lock no sooner than a quarter of the hold after
// the holder had it, which a lock free for the taking never costs.
bool ContendOnce() {
  platform::Mutex mu;
  std::atomic<bool> held = false;
  platform::Thread holder([&] { HoldLockThenRelease(mu, held); });
  while (!held) std::this_thread::yield();
  auto start = std::chrono::steady_clock::now();
  WaitForHeldLock(mu);
  bool waited = std::chrono::steady_clock::now() - start >= kHold / 4;
  holder.Join();
  return waited;
}

bool WriteProfile(const char* name, const char* path) {
  platform::CreateResult created = platform::CreateFile(path);
  base::Error error = created.error;
  if (error.ok()) error = platform::WriteNamedProfile(name, *created.value, 0);
  if (error.ok()) error = created.value->Close();
  if (!error.ok()) std::fprintf(stderr, "lock_waits: %s\n", error.text().c_str());
  return error.ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lock_waits BLOCK_FILE MUTEX_FILE\n");
    return 2;
  }
  platform::SetBlockingSampleRate(1);
  platform::SetContentionSampleFraction(1);
  int waits = 0;
  for (int i = 0; i < kMaxRounds && waits < kWaits; ++i) waits += ContendOnce() ? 1 : 0;
  bool ok = WriteProfile("block", argv[1]) && WriteProfile("mutex", argv[2]);
  return ok ? 0 : 1;
}
