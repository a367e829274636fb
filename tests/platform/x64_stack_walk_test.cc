#include "platform/common/x64_stack_walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using platform::internal::CodeModule;
using platform::internal::StackCopy;
using platform::internal::UnwindEntry;
using platform::internal::WalkStackCopy;
using platform::internal::X64Registers;

constexpr uint64_t kBase = 0x140000000;
constexpr uint64_t kStack = 0x7000;
constexpr int kRbx = 3;
constexpr int kRbp = 5;

enum Op { kPush = 0, kAllocLarge, kAllocSmall, kSetFrame, kSpare = 7, kMachineFrame = 10 };

// One slot of unwind code: its offset in the prologue, the operation and its own number.
uint16_t Code(int offset, int op, int info = 0) {
  return static_cast<uint16_t>(offset | op << 8 | info << 12);
}

// A module of five functions, as a compiler lays them out:
//   0x1000 F1: push rbx; sub rsp, 0x20; ...; add rsp, 0x20; pop rbx; ret (at 0x1030)
//   0x1100 F2: push rbp; lea rbp, [rsp]; sub rsp, 0x30; ... (rbp is its frame register)
//   0x1200 a leaf without an entry
//   0x1300 F3: sub rsp, 0x10, then going on with F1's data (a chained entry)
//   0x1400 F4: an interrupt's machine frame
//   0x1500 F5: a code of no known kind
class Module {
 public:
  Module() : image_(0x3000, 0x90) {  // nops: no epilogue but where one is placed
    Put(0x1030, {0x48, 0x83, 0xc4, 0x20, 0x5b, 0xc3});
    Info(0x2000, 5, 0, {Code(5, kAllocSmall, 3), Code(1, kPush, kRbx)});
    Info(0x2040, 8, kRbp, {Code(8, kAllocSmall, 5), Code(4, kSetFrame), Code(1, kPush, kRbp)});
    Info(0x2080, 4, 0, {Code(4, kAllocSmall, 1)}, UnwindEntry{0x1000, 0x1040, 0x2000});
    Info(0x20c0, 0, 0, {Code(0, kMachineFrame)});
    Info(0x2100, 0, 0, {Code(0, kSpare)});
    entries_ = {{0x1000, 0x1040, 0x2000},
                {0x1100, 0x1140, 0x2040},
                {0x1300, 0x1340, 0x2080},
                {0x1400, 0x1440, 0x20c0},
                {0x1500, 0x1540, 0x2100}};
  }

  CodeModule Table() const { return {kBase, image_.data(), image_.size(), entries_}; }

 private:
  void Put(size_t at, std::vector<uint8_t> bytes) {
    std::memcpy(image_.data() + at, bytes.data(), bytes.size());
  }
  void Info(size_t at, int prolog, int frame_reg, std::vector<uint16_t> codes,
            const UnwindEntry* chained = nullptr) {
    Put(at,
        {static_cast<uint8_t>(1 | (chained != nullptr ? 4 << 3 : 0)), static_cast<uint8_t>(prolog),
         static_cast<uint8_t>(codes.size()), static_cast<uint8_t>(frame_reg)});
    std::memcpy(image_.data() + at + 4, codes.data(), codes.size() * 2);
    if (chained != nullptr) {
      std::memcpy(image_.data() + at + 4 + ((codes.size() + 1) & ~size_t{1}) * 2, chained,
                  sizeof(UnwindEntry));
    }
  }
  void Info(size_t at, int prolog, int frame_reg, std::vector<uint16_t> codes,
            UnwindEntry chained) {
    Info(at, prolog, frame_reg, std::move(codes), &chained);
  }

  std::vector<uint8_t> image_;
  std::vector<UnwindEntry> entries_;
};

struct Case {
  const char* name;
  uint64_t rip;
  uint64_t rbp;
  std::vector<uint64_t> stack;  // words from kStack up; the walk starts with rsp there
  std::vector<uint64_t> pcs;
};

TEST(WalkStackCopyTest, FollowsTheUnwindTablesOverTheCopy) {
  const uint64_t f1 = kBase + 0x1000, f2 = kBase + 0x1100, leaf = kBase + 0x1200;
  const uint64_t f3 = kBase + 0x1300, f4 = kBase + 0x1400, f5 = kBase + 0x1500;
  const Case cases[] = {
      {"a body, its caller's frame register, a leaf",
       f1 + 0x10,
       kStack + 0x60,
       {0, 0, 0, 0, 0xbb, f2 + 0x20, 0, 0, 0, 0, 0, 0, 0, leaf, 0},
       {f1 + 0x10, f2 + 0x20, leaf}},
      {"inside the prologue: only the push is undone", f1 + 1, 0, {0xbb, leaf, 0}, {f1 + 1, leaf}},
      {"at the function's first instruction", f1, 0, {leaf, 0}, {f1, leaf}},
      {"in the epilogue, replayed from its code", f1 + 0x34, 0, {0xbb, leaf, 0}, {f1 + 0x34, leaf}},
      {"at the epilogue's stack adjustment",
       f1 + 0x30,
       0,
       {0, 0, 0, 0, 0xbb, leaf, 0},
       {f1 + 0x30, leaf}},
      {"a chained entry: its own codes, then the whole of the other's",
       f3 + 0x10,
       0,
       {0, 0, 0, 0, 0, 0, 0xbb, leaf, 0},
       {f3 + 0x10, leaf}},
      {"an interrupt's machine frame",
       f4 + 0x10,
       0,
       {leaf, 0x33, 0x246, kStack + 0x40, 0x2b, 0, 0, 0, 0},
       {f4 + 0x10, leaf}},
      {"code outside every module ends the walk", 0x150000000, 0, {leaf, 0}, {0x150000000}},
      {"a caller outside every module ends the walk after it",
       f1 + 0x10,
       0,
       {0, 0, 0, 0, 0xbb, 0x150000000, leaf, 0},
       {f1 + 0x10, 0x150000000}},
      {"a frame that reaches past the copy ends the walk", f1 + 0x10, 0, {0, 0, 0, 0}, {f1 + 0x10}},
      {"an unknown unwind code ends the walk", f5 + 0x10, 0, {leaf, 0}, {f5 + 0x10}},
      {"a return address below the caller's stack pointer ends the walk",
       f1 + 0x10,
       kStack,  // F2's frame register would put its caller below F1's frame
       {0, 0, 0, 0, 0xbb, f2 + 0x20, leaf, 0},
       {f1 + 0x10, f2 + 0x20}},
  };
  Module module;
  const CodeModule modules[] = {module.Table()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    X64Registers start;
    start.rip = c.rip;
    start.rsp() = kStack;
    start.regs[kRbp] = c.rbp;
    StackCopy copy{kStack, reinterpret_cast<const uint8_t*>(c.stack.data()), c.stack.size() * 8};
    uintptr_t pcs[16] = {};
    int depth = WalkStackCopy(start, copy, modules, pcs, 16);
    EXPECT_EQ(std::vector<uint64_t>(pcs, pcs + depth), c.pcs);
  }
}

TEST(WalkStackCopyTest, StopsAtTheDepthAsked) {
  const uint64_t leaf = kBase + 0x1200;
  std::vector<uint64_t> stack = {leaf, leaf, leaf, 0};
  Module module;
  const CodeModule modules[] = {module.Table()};
  X64Registers start;
  start.rip = leaf;
  start.rsp() = kStack;
  uintptr_t pcs[4] = {};
  EXPECT_EQ(WalkStackCopy(start, {kStack, reinterpret_cast<const uint8_t*>(stack.data()), 32},
                          modules, pcs, 2),
            2);
  EXPECT_EQ(pcs[2], 0u);
}

}  // namespace
