/*
 * Wraps a mutex, a condition variable and a thread so that time spent blocked reaches the block
 * and contention profiles. A contended lock enters its start time in a ledger under ledger_mu_,
 * and the unlock that finds waiters charges their time so far. With both profiles off, no clock is
 * read.
 */
#include "platform/sync.h"

#include <algorithm>

#include "platform/common/runtime_internal.h"

namespace platform {

void Mutex::lock() {
  if (mu_.try_lock()) return;
  bool block = internal::BlockProfileOn();
  if (!block && !internal::MutexProfileOn()) {
    mu_.lock();
    return;
  }
  int64_t start = internal::MonotonicNanos();
  {
    std::lock_guard ledger(ledger_mu_);
    ++waiting_;
    ++uncounted_;
    start_sum_ += start;
  }
  // Raised after the ledger entry, so an unlock that sees this waiter also finds its start time.
  waiters_.fetch_add(1);
  mu_.lock();
  waiters_.fetch_sub(1);
  int64_t end = internal::MonotonicNanos();
  {
    std::lock_guard ledger(ledger_mu_);
    --waiting_;
    // What is left of this wait in the sum: from its start, or from the last charge.
    start_sum_ -= std::max(start, charged_until_);
  }
  if (block) {
    internal::RecordBlockEvent(end - start);
    internal::KeepCallerFrame();
  }
}

void Mutex::unlock() {
  if (waiters_.load() == 0 || !internal::MutexProfileOn()) {
    mu_.unlock();
    return;
  }
  int64_t now = internal::MonotonicNanos();
  int64_t delay;
  int64_t contentions;
  {
    std::lock_guard ledger(ledger_mu_);
    // The waits summed without a list of waiters: starts 100 and 130 at now 150 give 300 - 230 =
    // 70, which is 50 + 20. Resetting the sum to 300 makes the next charge begin at 150.
    delay = waiting_ * now - start_sum_;
    contentions = uncounted_;
    uncounted_ = 0;
    start_sum_ = waiting_ * now;
    charged_until_ = now;
  }
  mu_.unlock();
  if (delay > 0) {
    internal::RecordContentionEvent(contentions, delay);
    internal::KeepCallerFrame();
  }
}

bool Mutex::try_lock() { return mu_.try_lock(); }

void CondVar::Wait(std::unique_lock<Mutex>& lock, const std::function<bool()>& done) {
  if (done()) return;
  // Zero means the profile was off at the start, so turning it on mid-wait records nothing.
  int64_t start = internal::BlockProfileOn() ? internal::MonotonicNanos() : 0;
  while (!done()) cv_.wait(lock);
  if (start != 0) {
    internal::RecordBlockEvent(internal::MonotonicNanos() - start);
    internal::KeepCallerFrame();
  }
}

void CondVar::NotifyAll() { cv_.notify_all(); }

Thread::Thread(std::function<void()> body) : thread_(std::move(body)) {}

Thread::~Thread() {
  if (thread_.joinable()) Join();
}

void Thread::Join() {
  int64_t start = internal::BlockProfileOn() ? internal::MonotonicNanos() : 0;
  thread_.join();
  if (start != 0) {
    internal::RecordBlockEvent(internal::MonotonicNanos() - start);
    internal::KeepCallerFrame();
  }
}

}  // namespace platform
