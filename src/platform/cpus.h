#pragma once

namespace platform {

// The number of CPUs the process may use, as read from the system: the processors of the
// affinity mask (the system's count when the mask is unreadable or empty), replaced by the
// value of TEST_MAXPROCS when that holds a positive whole number.
int SystemCpuCount();

// The process-wide CPU setting. It starts at SystemCpuCount() and is changed only by the
// run, once per CPU-list entry.
int CpuCount();
void SetCpuCount(int n);

}  // namespace platform
