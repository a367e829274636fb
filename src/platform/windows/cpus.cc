#include "platform/cpus.h"

#include <windows.h>

#include <atomic>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

int64_t FromEnvironment() {
  const char* text = std::getenv("TEST_MAXPROCS");
  if (text == nullptr) return 0;
  int64_t n = 0;
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, n);
  if (ec != std::errc() || ptr != end || n <= 0) return 0;
  return n;
}

int64_t FromAffinity() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
    int64_t n = std::popcount(static_cast<uint64_t>(process_mask));
    if (n > 0) return n;
  }
  DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n > 0 ? static_cast<int64_t>(n) : 1;
}

std::atomic<int64_t>& Setting() {
  static std::atomic<int64_t> setting{SystemCpuCount()};
  return setting;
}

}  // namespace

int64_t SystemCpuCount() {
  int64_t n = FromEnvironment();
  return n > 0 ? n : FromAffinity();
}

int64_t CpuCount() { return Setting().load(std::memory_order_relaxed); }

void SetCpuCount(int64_t n) { Setting().store(n, std::memory_order_relaxed); }

}  // namespace platform
