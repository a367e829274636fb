#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Deepest stack that the profilers keep; deeper frames are cut off at the root end.
inline constexpr int kMaxStackDepth = 64;

// Walks the calling thread's frame-pointer chain; async-signal-safe. Fills at most `max`
// return addresses, innermost first, skipping `skip` frames of its callers (skip 0 starts
// with the return address into the function that called CaptureStack), and returns how
// many it stored. Every frame pointer must lie above the previous one, be 8-byte aligned
// and stay inside the stack the walk started on (the thread's stack, or the alternate
// signal stack); the walk stops at the first that does not. Called in a handler running on
// an alternate signal stack it sees only the handler's frames: use the context there.
int CaptureStack(uintptr_t* pcs, int max, int skip);

// The same walk for the code that a signal interrupted, from the signal handler's third
// argument (a ucontext_t* on POSIX). pcs[0] is the interrupted pc itself, the rest are
// return addresses. A function that keeps no frame of its own (a small leaf the compiler
// left without one) hides its caller when it is the one interrupted. Async-signal-safe.
int CaptureStackFromContext(const void* context, uintptr_t* pcs, int max);

// What the symbol tables of the loaded modules say about an address.
struct SymbolInfo {
  std::string function;      // demangled; empty when no symbol covers the address
  std::string linkage_name;  // as the symbol table spells it
  std::string module;        // path of the module file; empty when no module holds it
  uintptr_t function_start = 0;
};

// Looks `pc` up in the ELF symbol tables (.symtab, else .dynsym) of every loaded module,
// read from the module files once and cached. For a return address pass pc - 1, which
// still lies inside the call's function. Not signal-safe.
SymbolInfo LookupSymbol(uintptr_t pc);

// The function containing `pc`, demangled, or empty when unknown. Not signal-safe.
//   address inside `void ns::F(int)` -> "ns::F(int)";  0 -> ""
std::string SymbolizePc(uintptr_t pc);

// One executable mapping of a module file (or of the kernel's vdso).
struct Module {
  uintptr_t start = 0;
  uintptr_t limit = 0;       // one past the last byte
  uint64_t file_offset = 0;  // of `start` within the file
  std::string path;          // absolute, or "[vdso]"
  std::string build_id;      // lowercase hex of the GNU build id; empty when there is none
  bool main_program = false;
};

// The executable mappings of the process, the main program's first. Not signal-safe.
std::vector<Module> ExecutableModules();

}  // namespace platform
