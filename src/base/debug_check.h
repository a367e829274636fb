#pragma once

#include <cstdio>
#include <cstdlib>

// Checks of invariants that only a mistake in the calling code breaks: a slot state, a
// slice ended that was never begun, a flag that is no row of the table. The sanitizer
// builds define TARN_DEBUG_CHECKS and end the process at a broken one, naming it; elsewhere
// the condition is not even evaluated, so a check costs the release build nothing.

namespace base {

#if defined(TARN_DEBUG_CHECKS)
inline constexpr bool kDebugChecks = true;
#else
inline constexpr bool kDebugChecks = false;
#endif

[[noreturn]] inline void DebugCheckFailed(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: debug check failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace base

#if defined(TARN_DEBUG_CHECKS)
#define TARN_DEBUG_CHECK(condition, what) \
  ((condition) ? (void)0 : ::base::DebugCheckFailed(__FILE__, __LINE__, what))
#else
#define TARN_DEBUG_CHECK(condition, what) ((void)sizeof((condition) ? 1 : 0))
#endif
