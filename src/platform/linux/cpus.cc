/*
 * Counts the CPUs open to the calling thread, or those online, at least 1.
 */
#include <sched.h>
#include <unistd.h>

#include "platform/common/os_ids.h"

namespace platform::internal {

int64_t AffinityCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails when the kernel's mask outgrows cpu_set_t's 1024 CPUs.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? n : 1;
}

}  // namespace platform::internal
