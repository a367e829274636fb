#include "platform/clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// Shared by the timer handle and its thread, so that a timer stopped from its own task can
// let its thread finish after the handle is gone.
struct TimerState {
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
};

class ThreadTimer : public Timer {
 public:
  ThreadTimer(int64_t nanos, std::function<void()> task) : state_(std::make_shared<TimerState>()) {
    // A deadline beyond any run is "never": adding the largest durations to the clock's
    // reading would overflow into the past and fire at once.
    constexpr int64_t kNever = int64_t{1} << 61;
    bool never = nanos >= kNever;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(never ? 0 : nanos);
    thread_ = std::thread([state = state_, never, deadline, task = std::move(task)] {
      {
        std::unique_lock<std::mutex> lock(state->mu);
        auto stopped = [&] { return state->stopped; };
        if (never) {
          state->cv.wait(lock, stopped);
          return;
        }
        if (state->cv.wait_until(lock, deadline, stopped)) return;
        // Past this point the expiry stands: Stop() no longer cancels it.
        state->stopped = true;
      }
      task();
    });
  }

  ~ThreadTimer() override { Stop(); }

  void Stop() override {
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      state_->stopped = true;
    }
    state_->cv.notify_all();
    if (!thread_.joinable()) return;
    // No thread of the timer's may be left inside the system when the process ends.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

 private:
  std::shared_ptr<TimerState> state_;
  std::thread thread_;
};

class RealClock : public Clock {
 public:
  int64_t NowNanos() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  std::unique_ptr<Timer> ArmTimer(int64_t nanos, std::function<void()> task) override {
    return std::make_unique<ThreadTimer>(nanos, std::move(task));
  }
};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace platform
