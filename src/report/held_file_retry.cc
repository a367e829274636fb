/*
 * Calls a file operation again while its error code says that another program holds the file.
 */
#include "report/held_file_retry.h"

#include <algorithm>

namespace report {

uint32_t RetryWhileHeld(const std::function<uint32_t()>& attempt,
                        const std::function<void(std::chrono::milliseconds)>& sleep) {
  std::chrono::milliseconds wait = kFirstWait;
  std::chrono::milliseconds waited{0};
  for (;;) {
    uint32_t code = attempt();
    if (code != kAccessDenied && code != kSharingViolation) return code;
    // The waits run 10, 20, 40, 80, 160, then seven of 250: 2060 ms, thirteen attempts.
    if (waited >= kAllWaits) return code;
    sleep(wait);
    waited += wait;
    wait = std::min(wait * 2, kLongestWait);
  }
}

}  // namespace report
