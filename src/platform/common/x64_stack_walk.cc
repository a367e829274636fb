#include "platform/common/x64_stack_walk.h"

#include <algorithm>
#include <cstring>

#include "platform/common/x64_epilogue.h"
#include "platform/common/x64_unwind_data.h"

namespace platform::internal {
namespace {

constexpr int kRsp = 4;
// Deeper chains than any compiler makes mean data the walk misreads.
constexpr int kMaxChained = 32;

class Walk {
 public:
  Walk(const StackCopy& stack, std::span<const CodeModule> modules)
      : stack_(stack), modules_(modules) {}

  // The word at `address` of the copy, if the copy holds all of it.
  bool Read(uint64_t address, uint64_t* value) const {
    if (address < stack_.address || address - stack_.address > stack_.size ||
        stack_.size - (address - stack_.address) < sizeof(uint64_t)) {
      return false;
    }
    std::memcpy(value, stack_.bytes + (address - stack_.address), sizeof(uint64_t));
    return true;
  }

  const CodeModule* ModuleOf(uintptr_t pc) const {
    auto it = std::upper_bound(modules_.begin(), modules_.end(), pc,
                               [](uintptr_t p, const CodeModule& m) { return p < m.base; });
    if (it == modules_.begin()) return nullptr;
    const CodeModule& m = *std::prev(it);
    return pc - m.base < m.size ? &m : nullptr;
  }

  static const UnwindEntry* EntryOf(const CodeModule& m, uint32_t rva) {
    auto it = std::upper_bound(m.entries.begin(), m.entries.end(), rva,
                               [](uint32_t r, const UnwindEntry& e) { return r < e.begin; });
    if (it == m.entries.begin()) return nullptr;
    const UnwindEntry& e = *std::prev(it);
    return rva < e.end ? &e : nullptr;
  }

  // One step from the function of `entry`, which holds `pc`, to its caller.
  bool Unwind(X64Registers& r, const CodeModule& m, const UnwindEntry& entry, uint32_t rva) {
    if (entry.begin >= m.size || entry.end > m.size) return false;
    Epilogue e;
    if (DecodeEpilogue(m.image + rva, m.image + entry.begin, m.image + entry.end, &e)) {
      return ReplayEpilogue(r, e);
    }
    uint32_t prolog_offset = rva - entry.begin;
    const UnwindEntry* current = &entry;
    bool machine_frame = false;
    for (int chained = 0; current != nullptr; ++chained) {
      if (chained == kMaxChained) return false;
      const uint8_t* data = InfoAt(m, current->unwind_data);
      if (data == nullptr) return false;
      const auto* info = reinterpret_cast<const UnwindInfo*>(data);
      int version = info->version_and_flags & 7;
      int flags = info->version_and_flags >> 3;
      if (version != 1 && version != 2) return false;
      int count = info->code_count;
      const uint16_t* slots = info->slots;
      uint64_t frame = r.regs[kRsp];
      int frame_reg = info->frame_register_and_offset & 0xf;
      if (frame_reg != 0 && FrameRegisterSet(info, prolog_offset)) {
        frame =
            r.regs[frame_reg] - 16 * static_cast<uint64_t>(info->frame_register_and_offset >> 4);
      }
      for (int i = 0; i < count;) {
        int code_offset = slots[i] & 0xff;
        int op = (slots[i] >> 8) & 0xf;
        int op_info = slots[i] >> 12;
        int size = CodeSlots(version, op, op_info);
        if (size == 0 || i + size > count) return false;
        // A code that the prologue has not run yet is not undone.
        if (static_cast<uint32_t>(code_offset) > prolog_offset || op == kEpilogue) {
          i += size;
          continue;
        }
        uint64_t operand = size == 2   ? slots[i + 1]
                           : size == 3 ? (slots[i + 1] | static_cast<uint64_t>(slots[i + 2]) << 16)
                                       : 0;
        switch (op) {
          case kPushNonvol:
            if (!Read(r.regs[kRsp], &r.regs[op_info])) return false;
            r.regs[kRsp] += 8;
            break;
          case kAllocLarge:
            r.regs[kRsp] += size == 2 ? operand * 8 : operand;
            break;
          case kAllocSmall:
            r.regs[kRsp] += static_cast<uint64_t>(op_info) * 8 + 8;
            break;
          case kSetFramePointer:
            r.regs[kRsp] = frame;
            break;
          case kSaveNonvol:
          case kSaveNonvolFar:
            if (!Read(frame + (size == 2 ? operand * 8 : operand), &r.regs[op_info])) return false;
            break;
          case kPushMachineFrame: {
            // The interrupted code's instruction and stack pointers, above an error code when
            // one was pushed.
            uint64_t base = r.regs[kRsp] + (op_info != 0 ? 8 : 0);
            if (!Read(base, &r.rip) || !Read(base + 24, &r.regs[kRsp])) return false;
            machine_frame = true;
            break;
          }
        }
        i += size;
      }
      current = nullptr;
      if (flags & kChainInfo) {
        size_t at = ChainedEntryOffset(count);
        if (data + at + sizeof(UnwindEntry) > m.image + m.size) return false;
        current = reinterpret_cast<const UnwindEntry*>(data + at);
        // The chained entry's prologue has run whole.
        prolog_offset = UINT32_MAX;
      }
    }
    if (machine_frame) return true;
    if (!Read(r.regs[kRsp], &r.rip)) return false;
    r.regs[kRsp] += 8;
    return true;
  }

  bool ReturnFromLeaf(X64Registers& r) const {
    if (!Read(r.regs[kRsp], &r.rip)) return false;
    r.regs[kRsp] += 8;
    return true;
  }

 private:
  // The unwind data at `rva` of the module, if its header and codes lie inside the image.
  static const uint8_t* InfoAt(const CodeModule& m, uint32_t rva) {
    if (rva >= m.size || m.size - rva < 4) return nullptr;
    const uint8_t* data = m.image + rva;
    size_t codes = data[2];
    if (m.size - rva < 4 + codes * 2) return nullptr;
    return data;
  }

  // Where a chained entry follows the codes: after them, padded to an even count of slots.
  static size_t ChainedEntryOffset(int count) {
    return 4 + static_cast<size_t>((count + 1) & ~1) * 2;
  }

  // Whether the prologue has set the frame register by `prolog_offset`.
  static bool FrameRegisterSet(const UnwindInfo* info, uint32_t prolog_offset) {
    if (prolog_offset >= info->prolog_size) return true;
    for (int i = 0; i < info->code_count; ++i) {
      if (((info->slots[i] >> 8) & 0xf) == kSetFramePointer &&
          static_cast<uint32_t>(info->slots[i] & 0xff) <= prolog_offset) {
        return true;
      }
    }
    return false;
  }

  bool ReplayEpilogue(X64Registers& r, const Epilogue& e) const {
    uint64_t sp = r.regs[kRsp] + static_cast<uint64_t>(e.stack_adjustment);
    for (int i = 0; i < e.pops; ++i) {
      if (!Read(sp, &r.regs[e.popped[i]])) return false;
      sp += 8;
    }
    if (!Read(sp, &r.rip)) return false;
    r.regs[kRsp] = sp + 8;
    return true;
  }

  const StackCopy& stack_;
  std::span<const CodeModule> modules_;
};

}  // namespace

int WalkStackCopy(const X64Registers& start, const StackCopy& stack,
                  std::span<const CodeModule> modules, uintptr_t* pcs, int max) {
  Walk walk(stack, modules);
  X64Registers r = start;
  int n = 0;
  while (n < max) {
    uintptr_t pc = r.rip;
    if (pc == 0) break;
    pcs[n++] = pc;
    uint64_t sp_before = r.regs[kRsp];
    if (sp_before % 8 != 0) break;
    const CodeModule* m = walk.ModuleOf(pc);
    // Code that no module of the table holds has no unwind data the walk may trust, and the
    // word on top of the stack is as likely a local as a return address.
    if (m == nullptr) break;
    const UnwindEntry* entry = Walk::EntryOf(*m, static_cast<uint32_t>(pc - m->base));
    bool stepped = entry != nullptr
                       ? walk.Unwind(r, *m, *entry, static_cast<uint32_t>(pc - m->base))
                       : walk.ReturnFromLeaf(r);
    // The stack only grows downwards: a walk that does not move up is lost.
    if (!stepped || r.regs[kRsp] <= sp_before) break;
  }
  return n;
}

}  // namespace platform::internal
