#pragma once

// A thread of the profilers' own, started from a plain function and argument. The C++
// library's thread object hands its state to the new thread, which frees it as it ends: on
// Linux that first heap call on the thread sets the C library's heap up for it (a 128 MiB
// reservation, three more system calls and fresh pages), more than the rest of a short
// profile's thread costs; on Windows it takes the process heap's lock, which the run's
// threads share. This thread touches the heap only where its body does.

#include <cstdint>

namespace platform::internal {

class ProfilerThread {
 public:
  using Body = void (*)(void* arg);

  ProfilerThread() = default;
  ProfilerThread(const ProfilerThread&) = delete;
  ProfilerThread& operator=(const ProfilerThread&) = delete;

  // Runs body(arg) on a new thread with a small stack; false if the system would start none.
  // The object must stay where it is until Join returns: the new thread reads it.
  bool Start(Body body, void* arg);
  // Waits for the thread's end; once for each Start that succeeded.
  void Join();
  // Whether a thread was started and is not joined yet.
  bool Joinable() const { return handle_ != 0; }

  // What the OS folder's thread entry calls on the new thread.
  void RunBody() const { body_(arg_); }

 private:
  static constexpr int kStackBytes = 256 * 1024;

  Body body_ = nullptr;
  void* arg_ = nullptr;
  uintptr_t handle_ = 0;
};

}  // namespace platform::internal
