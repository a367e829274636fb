#pragma once

namespace harness::run {

// Every exit status of the executable.
inline constexpr int kStatusPass = 0;
// An invalid -test.cpu entry or name pattern.
inline constexpr int kStatusInvalidInput = 1;
// A usage error, a rejected setting, a refused coverage flag, a failed file step or an
// expired timeout.
inline constexpr int kStatusFailure = 2;

}  // namespace harness::run
