/*
 * Builds a pprof profile from raw stacks. The constructor registers the modules as mappings;
 * AddStack then turns each frame into a location id through LocationFor, which names an address
 * once and answers repeats from its map. The finished id list goes to the builder with the
 * sample's values and labels.
 */
#include "platform/common/stack_profile.h"

#include "base/hex.h"

namespace platform::pprof {

StackProfile::StackProfile(const std::vector<Module>& modules) : modules_(modules) {
  // Keeps mapping_ids_ parallel to modules_, so that one index serves both in LocationFor.
  for (const Module& m : modules_) {
    MappingInfo info;
    info.memory_start = m.start;
    info.memory_limit = m.limit;
    info.file_offset = m.file_offset;
    info.filename = m.path;
    info.build_id = m.build_id;
    info.has_functions = true;
    mapping_ids_.push_back(builder_.AddMapping(info));
  }
}

uint64_t StackProfile::LocationFor(uintptr_t address) {
  auto found = locations_.find(address);
  if (found != locations_.end()) return found->second;
  size_t module = 0;
  while (module < modules_.size() &&
         (address < modules_[module].start || address >= modules_[module].limit)) {
    ++module;
  }
  // A miss is not remembered, so the same address scans the modules again next time.
  if (module == modules_.size()) return 0;
  const Module& m = modules_[module];
  SymbolInfo symbol = LookupSymbol(address);
  std::string name = symbol.function;
  std::string system_name = symbol.linkage_name;
  if (name.empty()) {
    // Keeps the frame readable without symbols: the module's file name and file offset.
    std::string_view file = m.path;
    file.remove_prefix(file.rfind('/') == std::string_view::npos ? 0 : file.rfind('/') + 1);
    // With start 0x1000 and file offset 0x200, address 0x1234 gives file offset 0x434.
    name = std::string(file) + "+" + base::HexAddress(address - m.start + m.file_offset);
    system_name = name;
  }
  uint64_t function = builder_.AddFunction(name, system_name);
  uint64_t id = builder_.AddLocation(mapping_ids_[module], address, {function});
  locations_.emplace(address, id);
  return id;
}

void StackProfile::AddStack(const uintptr_t* pcs, int depth, bool first_is_pc,
                            std::vector<int64_t> values, std::vector<Label> labels) {
  std::vector<uint64_t> ids;
  for (int i = 0; i < depth; ++i) {
    // A return address points past the call, possibly into the next function; one byte
    // back is still inside the call instruction.
    uintptr_t address = (i == 0 && first_is_pc) ? pcs[i] : pcs[i] - 1;
    uint64_t id = LocationFor(address);
    // The frames gathered so far still make a sample, even when there are none.
    if (id == 0) break;
    ids.push_back(id);
  }
  builder_.AddSample(std::move(ids), std::move(values), std::move(labels));
}

}  // namespace platform::pprof
