#pragma once

// Turns raw call stacks into pprof samples: one mapping per executable module, one location
// per address, one function per symbol, named from the modules' symbol tables so that a
// reader needs no binary to show them.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/common/pprof.h"
#include "platform/stack.h"

namespace platform::pprof {

class StackProfile {
 public:
  // `modules` become the mapping table in their order (the main program first).
  explicit StackProfile(const std::vector<Module>& modules);

  ProfileBuilder& builder() { return builder_; }

  // Adds a sample for `pcs`, innermost first. All are return addresses unless
  // `first_is_pc`, when pcs[0] is where a signal interrupted the thread. The stack ends at
  // the first address outside every module: past it the frame chain is not to be trusted.
  void AddStack(const uintptr_t* pcs, int depth, bool first_is_pc, std::vector<int64_t> values,
                std::vector<Label> labels = {});

  // gzip of the encoded profile.
  std::string Finish() const { return Gzip(builder_.Encode()); }

 private:
  // Location id for `address`, 0 when no module holds it.
  uint64_t LocationFor(uintptr_t address);

  ProfileBuilder builder_;
  std::vector<Module> modules_;
  std::vector<uint64_t> mapping_ids_;
  std::map<uintptr_t, uint64_t> locations_;
};

// For maps keyed by raw call stacks (FNV-1a over the addresses).
struct StackHash {
  size_t operator()(std::span<const uintptr_t> stack) const {
    size_t h = 0xcbf29ce484222325u;
    for (uintptr_t pc : stack) h = (h ^ pc) * 0x100000001b3u;
    return h;
  }
};

}  // namespace platform::pprof
