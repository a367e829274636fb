// The exit-zero guard at an end through the system's ExitProcess, past the C runtime's exit.
// ExitProcess ends every other thread wherever it stood, then tells the modules that the
// process detaches (the executable's TLS callback among them: OnProcessDetach). A lock such a
// thread held stays held, so nothing here takes one or allocates: tests/windows checks that
// this file calls nothing but the system functions it names.

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/common/exit_zero_guard.h"
#include "platform/common/process_end.h"
#include "platform/windows/thread_registry.h"

namespace platform::internal {
namespace {

// A thread parked while the guard is on: its exit code is where the detach reads the status.
// ExitProcess ends the other threads at its first step with the code it was given ("the exit
// code for the process and all threads"), and calls the modules at its third; the process's
// own status changes from STILL_ACTIVE to the exit value only at its seventh.
constinit std::atomic<HANDLE> g_parked{nullptr};
HANDLE g_wake = nullptr;

// Woken when the guard goes off. It returns STILL_ACTIVE, which the detach reads as a status
// it cannot tell.
DWORD WINAPI Park(void* wake) {
  WaitForSingleObject(wake, INFINITE);
  return STILL_ACTIVE;
}

bool ParkedThreadStatus(uint32_t* status) {
  HANDLE thread = g_parked.load(std::memory_order_acquire);
  DWORD code = STILL_ACTIVE;
  if (thread == nullptr || !GetExitCodeThread(thread, &code) || code == STILL_ACTIVE) return false;
  *status = code;
  return true;
}

// One system call: on a console the UTF-16 form, as the streams write to one; the bytes to a
// file or pipe.
void WriteExitZeroReport() {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  DWORD written = 0;
  if (GetConsoleMode(err, &mode)) {
    WriteConsoleW(err, kExitZeroReport.units, FixedReport::kSize, &written, nullptr);
  } else {
    WriteFile(err, kExitZeroReport.bytes, FixedReport::kSize, &written, nullptr);
  }
}

}  // namespace

// When the thread cannot be started, the detach cannot tell the status and lets the end be.
void KeepEndStatusSource(bool keep) {
  if (keep) {
    if (g_parked.load(std::memory_order_acquire) != nullptr) return;
    HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (wake == nullptr) return;
    HANDLE thread =
        CreateThread(nullptr, 64 * 1024, Park, wake, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
      CloseHandle(wake);
      return;
    }
    g_wake = wake;
    g_parked.store(thread, std::memory_order_release);
    return;
  }
  HANDLE thread = g_parked.exchange(nullptr, std::memory_order_acq_rel);
  if (thread == nullptr) return;
  SetEvent(g_wake);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(g_wake);
  g_wake = nullptr;
}

// An end through exit, _exit or the runtime's own ways holds the claim and has met the guard
// already; one that does not called ExitProcess directly, perhaps from a system DLL.
void OnProcessDetach() {
  if (!ClaimRefusedSystemEnd(g_exit_zero_guard, g_process_end_claimed, ParkedThreadStatus)) {
    return;
  }
  WriteExitZeroReport();
  TerminateProcess(GetCurrentProcess(), 2);
}

}  // namespace platform::internal
