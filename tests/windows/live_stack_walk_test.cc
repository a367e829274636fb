// The walker over a copy of this program's own stack, by the module table read from the
// images in memory: what the CPU sampler does with a suspended thread, here with the
// calling one, whose callers are known.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/common/x64_stack_walk.h"
#include "platform/stack.h"
#include "platform/windows/code_modules.h"

namespace {

using platform::internal::CodeModules;
using platform::internal::StackCopy;
using platform::internal::WalkStackCopy;
using platform::internal::X64Registers;

// The names of the walk of a copy of the caller's stack, innermost first.
__attribute__((noinline)) std::vector<std::string> WalkOwnCopy(const CodeModules& code) {
  CONTEXT context{};
  RtlCaptureContext(&context);
  ULONG_PTR low = 0, base = 0;
  GetCurrentThreadStackLimits(&low, &base);
  std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(context.Rsp),
                             reinterpret_cast<const uint8_t*>(base));
  X64Registers registers;
  std::memcpy(registers.regs, &context.Rax, sizeof(registers.regs));
  registers.rip = context.Rip;
  uintptr_t pcs[platform::kMaxStackDepth];
  int depth = WalkStackCopy(registers, StackCopy{context.Rsp, bytes.data(), bytes.size()},
                            code.modules(), pcs, platform::kMaxStackDepth);
  std::vector<std::string> names;
  for (int i = 0; i < depth; ++i)
    names.push_back(platform::SymbolizePc(i == 0 ? pcs[i] : pcs[i] - 1));
  return names;
}

__attribute__((noinline)) std::vector<std::string> CallerOfTheWalk(const CodeModules& code) {
  std::vector<std::string> names = WalkOwnCopy(code);
  asm volatile("" ::: "memory");  // not a tail call: this frame stays on the stack
  return names;
}

TEST(LiveStackWalkTest, ReachesMainThroughTheCopy) {
  CodeModules code;
  code.Read();
  ASSERT_FALSE(code.modules().empty());
  std::vector<std::string> names = CallerOfTheWalk(code);
  std::string shown;
  for (const std::string& n : names) shown += n + "\n";
  SCOPED_TRACE(shown);
  // The captured registers are those of WalkOwnCopy itself, past its call of the capture.
  ASSERT_GE(names.size(), 2u);
  EXPECT_NE(names[0].find("WalkOwnCopy"), std::string::npos);
  EXPECT_NE(names[1].find("CallerOfTheWalk"), std::string::npos);
  bool main_found = false;
  for (const std::string& n : names) main_found |= n == "main";
  EXPECT_TRUE(main_found);
}

}  // namespace
