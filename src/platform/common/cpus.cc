#include "platform/cpus.h"

#include <atomic>
#include <charconv>

#include "platform/common/os_ids.h"

namespace platform {
namespace {

// A positive whole number in TEST_MAXPROCS, written in ASCII digits alone, or 0 when it
// holds anything else: "７", "1２" and "⁷" are no numbers here, whatever the system.
int64_t FromEnvironment() {
  std::optional<std::string> text = internal::EnvironmentValue("TEST_MAXPROCS");
  if (!text) return 0;
  int64_t n = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, n);
  if (ec != std::errc() || ptr != end || n <= 0) return 0;
  return n;
}

std::atomic<int64_t>& Setting() {
  static std::atomic<int64_t> setting{SystemCpuCount()};
  return setting;
}

}  // namespace

int64_t SystemCpuCount() {
  int64_t n = FromEnvironment();
  return n > 0 ? n : internal::AffinityCpuCount();
}

int64_t CpuCount() { return Setting().load(std::memory_order_relaxed); }

void SetCpuCount(int64_t n) { Setting().store(n, std::memory_order_relaxed); }

}  // namespace platform
