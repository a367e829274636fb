#include <windows.h>

#include <bit>

#include "platform/common/os_ids.h"

namespace platform::internal {

int64_t AffinityCpuCount() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
    int64_t n = std::popcount(static_cast<uint64_t>(process_mask));
    if (n > 0) return n;
  }
  DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n > 0 ? static_cast<int64_t>(n) : 1;
}

}  // namespace platform::internal
