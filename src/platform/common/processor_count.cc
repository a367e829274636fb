/*
 * Turns two affinity masks and a machine-wide count into one processor number.
 */
#include "platform/common/processor_count.h"

#include <algorithm>
#include <bit>

namespace platform::internal {

int64_t ProcessorsToRunOn(const ProcessorView& view) {
  int64_t in_mask = std::popcount(view.process_mask);
  int64_t count = in_mask;
  if (!view.masks_read || view.process_mask == 0) {
    count = view.all_groups;
  } else if (view.process_mask == view.group_mask && view.spans_groups) {
    // An all_groups of 0 must not win: masks of 0xF with all_groups 0 give 4.
    count = std::max(view.all_groups, in_mask);
  }
  return std::max<int64_t>(count, 1);
}

}  // namespace platform::internal
