#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Deepest stack that the profilers and the fatal report keep; deeper frames are cut off at
// the root end. The profilers' samples are stored whole in fixed slots and walked while a
// thread is interrupted or suspended, which keeps this small.
inline constexpr int kMaxStackDepth = 64;

// Walks the calling thread's stack by the unwind tables of its code, which every function
// has whatever its compiler options. Fills at most `max` return addresses, innermost first,
// skipping `skip` frames of its callers (skip 0 starts with the return address into the
// function that called CaptureStack), and returns how many it stored. Makes no system call
// and allocates nothing; it may run inside operator new.
int CaptureStack(uintptr_t* pcs, int max, int skip);

// The stack of the code that a signal interrupted, for a signal handler, from the handler's
// third argument (a ucontext_t* on POSIX; on Windows the CONTEXT of a suspended thread):
// pcs[0] is the interrupted instruction, the rest are return addresses. Async-signal-safe.
//
// A walk cannot start while the interrupted code is inside CaptureStack itself, whose walk
// holds the thread's unwind state. Then pcs[0] is stored and the call returns -1: the
// interrupted CaptureStack fills in the rest of `pcs` (its own callers) when it is done
// and then calls `finish(arg, depth)`, in the thread's normal context. Without `finish`, or
// when the thread has a completion pending already, the result is that one frame.
using StackFinish = void (*)(void* arg, int depth);
int CaptureStackFromContext(const void* context, uintptr_t* pcs, int max,
                            StackFinish finish = nullptr, void* arg = nullptr);

// Readies the unwinder, whose first use has set-up to do that a signal handler must not
// (locks, system calls). Call before a signal handler may capture a stack; cheap after the
// first call. Not signal-safe.
void PrepareStackCapture();

// What the symbol tables of the loaded modules say about an address.
struct SymbolInfo {
  std::string function;        // demangled; empty when no symbol covers the address
  std::string linkage_name;    // as the symbol table spells it
  std::string module;          // path of the module file; empty when no module holds it
  uintptr_t module_start = 0;  // where the module is loaded
  uintptr_t function_start = 0;
};

// Looks `pc` up in the symbol tables of every loaded module, read from the module files
// once and cached: on Linux the ELF tables (.symtab, else .dynsym), on Windows the COFF
// symbol table of the main program and the exports of the other modules. For a return
// address pass pc - 1, which still lies inside the call's function. Not signal-safe.
SymbolInfo LookupSymbol(uintptr_t pc);

// The function containing `pc`, demangled, or empty when unknown. Not signal-safe.
//   address inside `void ns::F(int)` -> "ns::F(int)";  0 -> ""
std::string SymbolizePc(uintptr_t pc);

// One executable mapping of a module file (or of the Linux kernel's vdso), as a profile's
// mapping table lists it.
struct Module {
  uintptr_t start = 0;
  uintptr_t limit = 0;       // one past the last byte
  uint64_t file_offset = 0;  // of `start` within the file (0 for a whole Windows image)
  std::string path;          // absolute, or "[vdso]"
  std::string build_id;      // lowercase hex of the GNU build id (Linux); empty when none
  bool main_program = false;
};

// The executable mappings of the process, the main program's first. Not signal-safe.
std::vector<Module> ExecutableModules();

}  // namespace platform
