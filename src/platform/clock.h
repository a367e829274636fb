#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// A one-shot timer. Stop() prevents a task that has not started yet, then waits until the
// timer's thread has ended: for a task that has already started, until the task returns
// (the timeout alarm's never does: it ends the process). Called from the task itself, it
// does not wait. Destroying a timer stops it.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void Stop() = 0;
};

// Time and timers, behind an interface so that tests can drive expiry without sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds since 1970-01-01 00:00:00 UTC.
  virtual int64_t NowNanos() = 0;
  // Runs `task` on its own thread once `nanos` have passed.
  virtual std::unique_ptr<Timer> ArmTimer(int64_t nanos, std::function<void()> task) = 0;
};

Clock& SystemClock();

}  // namespace platform
