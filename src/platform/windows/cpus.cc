#include <windows.h>

#include "platform/common/os_ids.h"
#include "platform/common/processor_count.h"

namespace platform::internal {
namespace {

// From Windows 11 and Windows Server 2022 on (build 20348 is the server's, 22000 the
// client's first), a process whose affinity is not set runs on the processors of every
// group, while GetProcessAffinityMask tells only its primary group's. The program's manifest
// names Windows 10 and 11, so the version check sees the real build.
bool SystemSpansGroups() {
  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  version.dwMajorVersion = 10;
  version.dwMinorVersion = 0;
  version.dwBuildNumber = 20348;
  DWORDLONG condition = 0;
  condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_BUILDNUMBER, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_BUILDNUMBER,
                            condition) != 0;
}

}  // namespace

int64_t AffinityCpuCount() {
  ProcessorView view;
  DWORD_PTR process_mask = 0;
  DWORD_PTR group_mask = 0;
  view.masks_read = GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &group_mask) != 0;
  view.process_mask = process_mask;
  view.group_mask = group_mask;
  view.spans_groups = SystemSpansGroups();
  view.all_groups = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return ProcessorsToRunOn(view);
}

}  // namespace platform::internal
