#pragma once

// The process's threads as they start and end, recorded by the executable's TLS callback,
// which the system runs on each thread at its start and at its end before and after any of
// its own code. A fixed table read without a lock: what the CPU sampler and the fatal report
// go through instead of asking the system for a list of every thread it runs.

#include <windows.h>

#include <cstdint>

namespace platform::internal {

// Slots of the table; a thread that starts while all are taken is not recorded (and so never
// sampled) until one is free.
inline constexpr int kThreadSlots = 1024;

// A recorded thread, lent to a reader: its handle (with the rights to suspend it, read its
// registers and its times) stays open until the loan is returned, even if the thread ends.
// `serial` differs for every thread that has held the slot.
struct ThreadLoan {
  DWORD id = 0;
  HANDLE handle = nullptr;
  uint32_t serial = 0;
  // Its thread information block, which holds its stack's bounds. Valid to read only while
  // the thread is suspended and ThreadStillLive says it has not begun to end: an ended
  // thread's block is freed while its handle is still lent.
  const NT_TIB* tib = nullptr;
};

// One past the highest slot ever taken: the readers look no further.
int ThreadSlotsInUse();
// Lends the thread recorded in `slot`, if there is one and it has not ended. Lock-free; may
// be called while another thread is suspended.
bool BorrowThread(int slot, ThreadLoan* loan);
// Gives back a loan of BorrowThread; the last to give back an ended thread's closes its
// handle and frees the slot.
void ReturnThread(int slot);
// Called by the TLS callback when the process ends through ExitProcess, on the thread that
// called it, after the system has ended every other thread (exit_guard.cc).
void OnProcessDetach();

// Whether the thread lent from `slot` has not yet begun to end. Asked while it is
// suspended, the answer holds until it is resumed.
bool ThreadStillLive(int slot);

}  // namespace platform::internal
