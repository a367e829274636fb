/*
 * Lists the process's other threads by filtering a system-wide snapshot; a failed snapshot gives
 * an empty list.
 */
#include "platform/windows/threads.h"

// After windows.h, which it needs.
#include <tlhelp32.h>

namespace platform::internal {

std::vector<DWORD> OtherThreadIds() {
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  DWORD pid = GetCurrentProcessId();
  DWORD self = GetCurrentThreadId();
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // A thread snapshot covers all processes, whatever process id it is asked for, hence the check
    // of the owner.
    if (entry.th32OwnerProcessID == pid && entry.th32ThreadID != self) {
      ids.push_back(entry.th32ThreadID);
    }
    entry.dwSize = sizeof(entry);
  }
  CloseHandle(snapshot);
  return ids;
}

}  // namespace platform::internal
