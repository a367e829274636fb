#pragma once

#include <span>
#include <vector>

#include "platform/common/x64_stack_walk.h"

namespace platform::internal {

// The unwind tables of the modules loaded in the process, read from their images in memory
// once (when a profile starts), so that a walk finds a function's entry without asking the
// system, whose lookup may take the loader's lock. A module loaded later is not in it: its
// code is walked as a leaf's.
class CodeModules {
 public:
  // Reads the table afresh. Allocates and asks the system: not while a thread is suspended.
  void Read();
  std::span<const CodeModule> modules() const { return modules_; }

 private:
  std::vector<CodeModule> modules_;  // sorted by base
};

}  // namespace platform::internal
