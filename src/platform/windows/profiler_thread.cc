/*
 * Runs a body on a bare system thread that gets the ProfilerThread's own address, so the object
 * must stay in place until Join returns.
 */
#include "platform/common/profiler_thread.h"

#include <windows.h>

namespace platform::internal {
namespace {

DWORD WINAPI RunThread(void* thread) {
  static_cast<const ProfilerThread*>(thread)->RunBody();
  return 0;
}

}  // namespace

bool ProfilerThread::Start(Body body, void* arg) {
  // Set before CreateThread, since the new thread may run before that call returns.
  body_ = body;
  arg_ = arg;
  HANDLE thread = CreateThread(nullptr, kStackBytes, &RunThread, this,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  handle_ = reinterpret_cast<uintptr_t>(thread);
  return true;
}

void ProfilerThread::Join() {
  HANDLE thread = reinterpret_cast<HANDLE>(handle_);
  // Waits without limit, so the body must already be due to end.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  handle_ = 0;
}

}  // namespace platform::internal
