#include "platform/stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace stack_test {

// The barriers keep each call from becoming a jump, which would drop the caller's frame.
__attribute__((noinline)) int CaptureHere(uintptr_t* pcs, int max, int skip) {
  int n = platform::CaptureStack(pcs, max, skip);
  asm volatile("" ::: "memory");
  return n;
}

__attribute__((noinline)) int CallerOfCapture(uintptr_t* pcs, int max, int skip) {
  int n = CaptureHere(pcs, max, skip);
  asm volatile("" ::: "memory");
  return n;
}

int g_data_object = 7;

}  // namespace stack_test

namespace {

using ::testing::HasSubstr;

// Return addresses name the function of the call: one byte back is still the call.
std::vector<std::string> CallerNames(const uintptr_t* pcs, int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(platform::SymbolizePc(pcs[i] - 1));
  return names;
}

std::string ExecutablePath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

struct SkipCase {
  int skip;
  const char* first;
};

const SkipCase kSkips[] = {
    {0, "stack_test::CaptureHere(unsigned long*, int, int)"},
    {1, "stack_test::CallerOfCapture(unsigned long*, int, int)"},
};

TEST(CaptureStackTest, StartsAtTheCallerAfterSkippedFrames) {
  for (const SkipCase& c : kSkips) {
    SCOPED_TRACE(c.skip);
    uintptr_t pcs[platform::kMaxStackDepth];
    int n = stack_test::CallerOfCapture(pcs, platform::kMaxStackDepth, c.skip);
    ASSERT_GE(n, 3);
    std::vector<std::string> names = CallerNames(pcs, n);
    EXPECT_EQ(names[0], c.first);
    // The walk reaches this test's body and goes on to the runner's frames.
    EXPECT_THAT(names[2 - c.skip],
                HasSubstr("CaptureStackTest_StartsAtTheCallerAfterSkippedFrames_Test::TestBody"));
  }
}

TEST(CaptureStackTest, StoresNoMoreThanMax) {
  uintptr_t pcs[4] = {0, 0, 0, 0};
  EXPECT_EQ(stack_test::CallerOfCapture(pcs, 2, 0), 2);
  EXPECT_EQ(pcs[2], 0u);
  EXPECT_EQ(stack_test::CallerOfCapture(pcs, 0, 0), 0);
}

TEST(CaptureStackTest, WalksOtherThreadsToo) {
  uintptr_t pcs[platform::kMaxStackDepth];
  int depth = 0;
  std::thread([&] {
    depth = stack_test::CallerOfCapture(pcs, platform::kMaxStackDepth, 0);
  }).join();
  ASSERT_GE(depth, 3);
  std::vector<std::string> names = CallerNames(pcs, depth);
  EXPECT_EQ(names[1], "stack_test::CallerOfCapture(unsigned long*, int, int)");
  EXPECT_THAT(names[2], HasSubstr("WalksOtherThreadsToo"));
}

// A trap in the middle of a function: the handler walks the interrupted code.
namespace trap {

uintptr_t g_pcs[platform::kMaxStackDepth];
int g_depth = 0;

void OnTrap(int, siginfo_t*, void* context) {
  g_depth = platform::CaptureStackFromContext(context, g_pcs, platform::kMaxStackDepth);
#if defined(__x86_64__)
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP] += 2;  // past ud2
#endif
}

__attribute__((noinline)) void AfterTrap() { asm volatile("" ::: "memory"); }

// The call after the trap gives this function a frame of its own: a compiler may leave a
// leaf function without one, and then the walk cannot see its caller.
__attribute__((noinline)) void TrapHere() {
  asm volatile("ud2" ::: "memory");
  AfterTrap();
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void CallerOfTrap() {
  TrapHere();
  asm volatile("" ::: "memory");
}

}  // namespace trap

#if defined(__x86_64__)
// The handler runs on the thread's stack, or on an alternate signal stack as a handler
// for stack overflows would: the walk starts from the interrupted frame either way.
TEST(CaptureStackTest, FromSignalContextStartsAtTheInterruptedInstruction) {
  for (bool alternate : {false, true}) {
    SCOPED_TRACE(alternate ? "alternate signal stack" : "thread stack");
    std::vector<char> alt_memory(1 << 16);
    stack_t alt{}, previous_alt{};
    alt.ss_sp = alt_memory.data();
    alt.ss_size = alt_memory.size();
    if (alternate) {
      ASSERT_EQ(sigaltstack(&alt, &previous_alt), 0);
    }
    struct sigaction action {
    }, previous{};
    action.sa_sigaction = trap::OnTrap;
    action.sa_flags = SA_SIGINFO | (alternate ? SA_ONSTACK : 0);
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGILL, &action, &previous), 0);
    trap::g_depth = 0;
    trap::CallerOfTrap();
    sigaction(SIGILL, &previous, nullptr);
    if (alternate) sigaltstack(&previous_alt, nullptr);

    ASSERT_GE(trap::g_depth, 3);
    EXPECT_THAT(platform::SymbolizePc(trap::g_pcs[0]), HasSubstr("trap::TrapHere()"));
    EXPECT_THAT(platform::SymbolizePc(trap::g_pcs[1] - 1), HasSubstr("trap::CallerOfTrap()"));
    EXPECT_THAT(platform::SymbolizePc(trap::g_pcs[2] - 1),
                HasSubstr("FromSignalContextStartsAtTheInterruptedInstruction_Test::TestBody"));
  }
}
#endif

TEST(SymbolizeTest, FindsFunctionAndModuleOfAnAddress) {
  auto start = reinterpret_cast<uintptr_t>(&stack_test::CaptureHere);
  platform::SymbolInfo info = platform::LookupSymbol(start + 1);
  EXPECT_EQ(info.function, "stack_test::CaptureHere(unsigned long*, int, int)");
  EXPECT_EQ(info.linkage_name, "_ZN10stack_test11CaptureHereEPmii");
  EXPECT_EQ(info.function_start, start);
  EXPECT_EQ(info.module, ExecutablePath());
}

TEST(SymbolizeTest, AddressesOutsideFunctionsHaveNoName) {
  EXPECT_EQ(platform::SymbolizePc(0), "");
  EXPECT_EQ(platform::SymbolizePc(reinterpret_cast<uintptr_t>(&stack_test::g_data_object)), "");
  int on_stack = 0;
  EXPECT_EQ(platform::SymbolizePc(reinterpret_cast<uintptr_t>(&on_stack)), "");
}

TEST(SymbolizeTest, NamesLibraryFunctions) {
  // A C function of the C library, whether linked in or loaded: no demangling to do. The
  // library may define it under an internal alias of the same address.
  EXPECT_THAT(platform::SymbolizePc(reinterpret_cast<uintptr_t>(&getpid)), HasSubstr("getpid"));
}

TEST(ExecutableModulesTest, ListsTheMainProgramFirst) {
  std::vector<platform::Module> modules = platform::ExecutableModules();
  ASSERT_FALSE(modules.empty());
  const platform::Module& main = modules[0];
  EXPECT_TRUE(main.main_program);
  EXPECT_EQ(main.path, ExecutablePath());
  auto code = reinterpret_cast<uintptr_t>(&stack_test::CaptureHere);
  EXPECT_LE(main.start, code);
  EXPECT_LT(code, main.limit);
  EXPECT_THAT(main.build_id, ::testing::MatchesRegex("[0-9a-f]+"));
  for (size_t i = 1; i < modules.size(); ++i) {
    SCOPED_TRACE(modules[i].path);
    EXPECT_TRUE(modules[i].path == "[vdso]" || modules[i].path.starts_with("/"));
  }
}

// The table comes from the loader's program headers; the kernel's own list of the process's
// mappings must hold each entry with the same bounds, offset and file.
TEST(ExecutableModulesTest, MatchTheKernelsMappings) {
  struct Mapping {
    uintptr_t start, limit;
    uint64_t offset;
    std::string perms, path;
  };
  std::vector<Mapping> kernel;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream in(line);
    Mapping m;
    char dash;
    std::string device, inode;
    in >> std::hex >> m.start >> dash >> m.limit >> m.perms >> m.offset >> device >> inode;
    std::getline(in >> std::ws, m.path);
    kernel.push_back(m);
  }
  std::vector<platform::Module> modules = platform::ExecutableModules();
  ASSERT_FALSE(modules.empty());
  for (const platform::Module& module : modules) {
    SCOPED_TRACE(module.path);
    bool found = false;
    for (const Mapping& m : kernel) {
      if (m.start != module.start) continue;
      found = true;
      EXPECT_EQ(m.limit, module.limit);
      EXPECT_EQ(m.offset, module.file_offset);
      EXPECT_EQ(m.perms[2], 'x');
      if (module.main_program || module.path == "[vdso]") {
        EXPECT_EQ(m.path, module.path);
      }
    }
    EXPECT_TRUE(found) << std::hex << module.start;
  }
}

}  // namespace
