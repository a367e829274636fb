#pragma once

#include <span>
#include <vector>

#include "platform/common/x64_stack_walk.h"

namespace platform::internal {

// The unwind tables of the modules loaded in the process, read from their images in memory
// (when a profile starts), so that a walk finds a function's entry without asking the
// system, whose lookup may take the loader's lock. Each module in the table holds a
// reference of its own until Release, so that a DLL freed meanwhile by the run stays mapped
// while the walk may read its tables. A module loaded later is not in it: the walk ends at
// its code.
class CodeModules {
 public:
  // Reads the table afresh, releasing the last one's modules. Allocates and asks the
  // system: not while a thread is suspended.
  void Read();
  // Gives up the table's references: its modules may be unloaded from then on.
  void Release();
  std::span<const CodeModule> modules() const { return modules_; }

 private:
  std::vector<CodeModule> modules_;  // sorted by base
};

}  // namespace platform::internal
