#pragma once

#include <optional>

namespace harness {

// Every exit status of the executable. The run returns one of them to the entry, which
// alone ends the process; only the timeout alarm ends it from its own thread.
inline constexpr int kStatusPass = 0;
// An invalid -test.cpu entry or name pattern.
inline constexpr int kStatusInvalidInput = 1;
// A usage error, a rejected setting, a refused coverage flag, a failed file step or an
// expired timeout.
inline constexpr int kStatusFailure = 2;

// What a step of the run returns to the one above it: the status to end the process with
// at once (the step has written its message), or nothing to go on.
using EarlyEnd = std::optional<int>;

}  // namespace harness
