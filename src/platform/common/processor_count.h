#pragma once

// How many processors a Windows process may run on, from what the system tells of them: an
// OS-free rule, so that machines with more than one processor group, which no test machine
// here has, are tested from a table.

#include <cstdint>

namespace platform::internal {

// What the system tells. A group holds at most 64 processors; a machine with more has
// several, and each process has a primary group.
struct ProcessorView {
  // Whether the process's affinity mask could be read, and the mask and the mask of the
  // active processors, both in the primary group. A process whose threads stand in several
  // groups reads both as 0.
  bool masks_read = false;
  uint64_t process_mask = 0;
  uint64_t group_mask = 0;
  // Whether the system lets a process run on every group unless its affinity is set (Windows
  // 11 and Windows Server 2022 on); before, a process runs in its primary group alone.
  bool spans_groups = false;
  // The active processors of every group.
  int64_t all_groups = 0;
};

// The processors the process may run on; at least 1.
//   masks unreadable or 0                        -> all_groups
//   process_mask narrower than group_mask        -> its processors (an affinity set for
//                                                   the process holds it to that group)
//   whole group, system spans groups             -> all_groups
//   whole group, system keeps it in one group    -> the group's processors
int64_t ProcessorsToRunOn(const ProcessorView& view);

}  // namespace platform::internal
