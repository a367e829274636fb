#pragma once

#include <cstdint>

namespace platform {

// The number of CPUs the process may use, as read from the system: the processors it may run
// on, across every processor group where the system runs it on all of them, replaced by the
// value of TEST_MAXPROCS when that holds a positive whole number in ASCII digits.
int64_t SystemCpuCount();

// The process-wide CPU setting. It starts at SystemCpuCount() and is changed only by the
// run, once per CPU-list entry. Any positive count is kept as given, far above the
// machine's too: the setting is one number that code may read to size its own work, and
// nothing is allocated, started or pinned per CPU on its account.
int64_t CpuCount();
void SetCpuCount(int64_t n);

}  // namespace platform
