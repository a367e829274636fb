#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// The runtime's lock. Waiting for it while another thread holds it is a blocking event
// (recorded with the waiter's stack), and the wait that a holder caused is a contention
// event (recorded at the holder's unlock, with its stack): both go to the "block" and
// "mutex" profiles under their rates. While both profiles are off an uncontended lock
// costs what std::mutex costs.
class Mutex {
 public:
  void lock();
  void unlock();
  bool try_lock();

 private:
  std::mutex mu_;
  // Threads waiting in lock() with a profile on; lets unlock() skip the ledger otherwise.
  std::atomic<int32_t> waiters_{0};
  // The ledger of waits, under ledger_mu_: how many threads wait, and the sum of the
  // times from which each wait is still to be charged to a holder. An unlock charges every
  // waiter up to now and moves their start to now, so no wait is charged twice. A wait
  // that spans several holders counts as one contention, at the first of them.
  std::mutex ledger_mu_;
  int64_t waiting_ = 0;
  int64_t uncounted_ = 0;
  int64_t start_sum_ = 0;
  int64_t charged_until_ = 0;
};

// The runtime's condition variable; time spent waiting is a blocking event.
class CondVar {
 public:
  // Waits until `done` holds, releasing the lock while it sleeps. Returns at once when
  // `done` already holds.
  void Wait(std::unique_lock<Mutex>& lock, const std::function<bool()>& done);
  void NotifyAll();

 private:
  std::condition_variable_any cv_;
};

// A thread whose Join() is a blocking event. Destroying a joinable Thread joins it.
class Thread {
 public:
  Thread() = default;
  explicit Thread(std::function<void()> body);
  Thread(Thread&&) = default;
  Thread& operator=(Thread&&) = default;
  ~Thread();

  void Join();
  bool joinable() const { return thread_.joinable(); }

 private:
  std::thread thread_;
};

}  // namespace platform
