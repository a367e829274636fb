#pragma once

#include <span>
#include <vector>

#include "platform/common/x64_stack_walk.h"

namespace platform::internal {

// The unwind tables of the modules loaded in the process, read from their images in memory
// (when a profile starts), so that a walk finds a function's entry without asking the
// system, whose lookup may take the loader's lock. A table read to be held gives each module
// a reference of its own until Release, so that a DLL freed meanwhile by the run stays mapped
// while a walk may read its tables. A module loaded later is not in it: the walk ends at its
// code.
class CodeModules {
 public:
  // Reads the table afresh, releasing the last one's modules, with a reference to each
  // module. Allocates and asks the system, taking the loader's lock: not while a thread is
  // suspended.
  void ReadHeld() { Read(true); }
  // Reads the table afresh without taking a reference or the loader's lock, for a reader that
  // ends the process right after its walks.
  void Read() { Read(false); }
  // Gives up the table's references: its modules may be unloaded from then on.
  void Release();
  std::span<const CodeModule> modules() const { return modules_; }

 private:
  void Read(bool hold);

  std::vector<CodeModule> modules_;  // sorted by base
  bool held_ = false;                // each module of modules_ holds a reference of the table's
};

}  // namespace platform::internal
