/*
 * Runs a body on a pthread with its own stack size; Join needs a Start that returned true.
 */
#include "platform/common/profiler_thread.h"

#include <pthread.h>

namespace platform::internal {

bool ProfilerThread::Start(Body body, void* arg) {
  body_ = body;
  arg_ = arg;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kStackBytes);
  pthread_t thread;
  // The thread works on this object, not a copy: set the fields first, and keep it alive until
  // Join returns.
  int error = pthread_create(
      &thread, &attr,
      [](void* thread) -> void* {
        static_cast<const ProfilerThread*>(thread)->RunBody();
        return nullptr;
      },
      this);
  pthread_attr_destroy(&attr);
  if (error != 0) return false;
  handle_ = static_cast<uintptr_t>(thread);
  return true;
}

void ProfilerThread::Join() {
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  handle_ = 0;
}

}  // namespace platform::internal
