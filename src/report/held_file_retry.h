#pragma once

// Windows lets a program that holds a file open without delete sharing keep anyone else
// from replacing or renaming it (CreateFile's share modes): such a move fails with access
// denied or a sharing violation until that handle closes. A virus scanner or the search
// indexer often holds a file just written for a moment, so run-report's final rename tries
// again for a while before it gives up. OS-free, so that its decisions are tested natively.

#include <chrono>
#include <cstdint>
#include <functional>

namespace report {

// The system's codes for a file held by another program: ERROR_ACCESS_DENIED and
// ERROR_SHARING_VIOLATION (winerror.h).
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kSharingViolation = 32;

// The waits between tries: from 10 ms, doubled each time up to 250 ms, until they add up to
// two seconds or more.
inline constexpr std::chrono::milliseconds kFirstWait{10};
inline constexpr std::chrono::milliseconds kLongestWait{250};
inline constexpr std::chrono::milliseconds kAllWaits{2000};

// Runs `attempt` (0 when it worked, else the system's error code) until it works, fails
// with a code other than the two above, or has waited kAllWaits through `sleep`: the last
// attempt's code.
//   held twice, then done  -> 0, after waits of 10 and 20 ms
//   path not found         -> its code, without a wait
uint32_t RetryWhileHeld(const std::function<uint32_t()>& attempt,
                        const std::function<void(std::chrono::milliseconds)>& sleep);

}  // namespace report
