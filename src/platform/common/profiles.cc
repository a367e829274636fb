/*
 * Supplies clock readings in nanoseconds and writes named profiles: a name selects an encoder, and
 * its finished string goes to the writer in one call.
 */
#include "platform/profiles.h"

#include <chrono>
#include <string>

#include "platform/common/runtime_internal.h"

namespace platform {

namespace internal {

// Never runs backwards, so two readings give a duration, but the epoch is unspecified.
int64_t MonotonicNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t WallNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace internal

base::Error WriteNamedProfile(std::string_view name, base::Writer& out, int debug) {
  std::string (*encode)() = name == "allocs"  ? internal::EncodeAllocsProfile
                            : name == "block" ? internal::EncodeBlockProfile
                            : name == "mutex" ? internal::EncodeMutexProfile
                                              : nullptr;
  // Both refusals come before encoding, so a refused request writes nothing to `out`.
  if (encode == nullptr) return base::Error::Of("unknown profile " + std::string(name));
  if (debug != 0) {
    return base::Error::Of("profile " + std::string(name) + ": debug level " +
                           std::to_string(debug) + " not supported");
  }
  return out.Write(encode());
}

}  // namespace platform
