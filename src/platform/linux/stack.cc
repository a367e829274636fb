// Stacks are walked with libunwind (the local-only library, linked statically), which
// follows the DWARF call-frame information (.eh_frame) that every function of the
// executable has, the C library's and RE2's included, rather than frame pointers that code
// built without them does not keep.
//
// Why a walk is safe in a signal handler here, and where it would not be:
//  - The executable is static and loads nothing at run time, so the tables that the walk
//    reads never change under it. libunwind finds a function's table through
//    dl_iterate_phdr, which takes the C library's recursive loader lock: a thread that
//    holds it (in that same function, during a C++ throw) delays a walk on another thread
//    without blocking it for good, and a walk on the holding thread re-enters. Were a
//    module loaded or unloaded at run time (dlopen), a walk could read a table being
//    unmapped, and a handler could wait on a loader that waits on the handled thread.
//  - Its one-time set-up takes a lock and makes system calls, so PrepareStackCapture does
//    it before any handler may walk, and registers the search tables of .eh_frame_hdr so
//    that no walk goes through dl_iterate_phdr. Its caches are per thread: the frame-state
//    cache (UNW_CACHE_PER_THREAD; the global one would block signals with a system call
//    and take a lock at every step) and the backtrace's cache of frame layouts, mapped
//    once per thread at its first use (one mmap, in a handler perhaps). Nothing allocates
//    from the heap. A step through a frame that the frame-state cache does not hold yet
//    blocks signals around libunwind's memory pool (two system calls); once a thread's
//    caches know the program's frames, a walk makes no system call.
//  - The per-thread cache is not reentrant: a handler that interrupts a walk on its own
//    thread must not walk. It hands its request to the interrupted walk instead, which
//    completes it when done (CaptureStackFromContext's `finish`).
//  - The walk trusts the tables and reads the stack without checks. A corrupted stack, or
//    code without tables (generated at run time, which this program has none of), ends a
//    walk with libunwind's frame-pointer guess, which checks each address with a system
//    call before reading it.

#define UNW_LOCAL_ONLY
#include "platform/stack.h"

#include <elf.h>
#include <libunwind.h>
#include <link.h>
#include <ucontext.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// A request from a signal handler that interrupted a walk on the same thread.
struct Deferred {
  uintptr_t* pcs = nullptr;  // pcs[0] already holds the interrupted pc
  int max = 0;
  StackFinish finish = nullptr;
  void* arg = nullptr;
};

struct ThreadUnwind {
  // Set while this thread's walk uses libunwind's per-thread cache. Only this thread and
  // its own signal handlers touch it, so it needs no atomic, only the compiler barriers.
  bool walking = false;
  Deferred deferred;
  int walks = 0;
};

// A thread's first walks step through the unwind tables, using the small frame cache that
// lives in static thread-local memory; later ones go through libunwind's backtrace, whose
// per-thread cache of frame layouts (256 KiB, mapped and cleared at its first use) makes a
// walk several times cheaper once the frames are known. A short run that captures a few
// stacks thus never pays for that cache. A step costs two system calls (the signal mask
// around libunwind's memory pool) for a frame not in the cache yet, never after.
constexpr int kStepWalks = 64;
__attribute__((tls_model("initial-exec"))) constinit thread_local ThreadUnwind t_unwind;

std::atomic<bool> g_prepared{false};

// The search tables of the loaded modules, handed to libunwind as its "dynamic" unwind
// information, which it consults before anything else. Without them every lookup of a
// function's table goes through dl_iterate_phdr, with the loader's lock taken and all
// signals blocked around it: two system calls per function not in the frame cache.
constexpr int kMaxTables = 16;
unw_dyn_info_t g_tables[kMaxTables];
int g_table_count = 0;

// The binary search table of a module's .eh_frame_hdr, in the one encoding that libunwind
// reads: 4-byte entries of function start and FDE address, relative to the header.
int RegisterSearchTable(dl_phdr_info* info, size_t, void*) {
  if (g_table_count == kMaxTables) return 1;
  const ElfW(Phdr)* text = nullptr;
  const ElfW(Phdr)* header = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0) text = &ph;
    if (ph.p_type == PT_GNU_EH_FRAME) header = &ph;
  }
  if (text == nullptr || header == nullptr) return 0;
  const auto* hdr = reinterpret_cast<const unsigned char*>(info->dlpi_addr + header->p_vaddr);
  constexpr unsigned char kUData4 = 0x03, kSData4 = 0x0b, kPcRel = 0x10, kDataRel = 0x30;
  // version, eh_frame_ptr encoding, fde_count encoding, table encoding, eh_frame_ptr
  if (hdr[0] != 1 || hdr[1] != (kPcRel | kSData4) || hdr[2] != kUData4 ||
      hdr[3] != (kDataRel | kSData4)) {
    return 0;
  }
  uint32_t fde_count;
  std::memcpy(&fde_count, hdr + 8, sizeof fde_count);
  unw_dyn_info_t& di = g_tables[g_table_count++];
  di = unw_dyn_info_t{};
  di.start_ip = info->dlpi_addr + text->p_vaddr;
  di.end_ip = di.start_ip + text->p_memsz;
  di.format = UNW_INFO_FORMAT_REMOTE_TABLE;
  di.u.rti.name_ptr = reinterpret_cast<unw_word_t>(info->dlpi_name);
  di.u.rti.segbase = reinterpret_cast<unw_word_t>(hdr);
  di.u.rti.table_data = reinterpret_cast<unw_word_t>(hdr + 12);
  di.u.rti.table_len = fde_count * 2 * sizeof(int32_t) / sizeof(unw_word_t);
  _U_dyn_register(&di);
  return 0;
}

// Steps out of the cursor's current frame `skip` times without storing, then stores the
// instruction pointer of each further frame. The first step's frame is stored too when
// `store_first` (a signal context, whose frame is the interrupted one).
int Walk(unw_cursor_t& cursor, uintptr_t* pcs, int max, int skip, bool store_first) {
  int n = 0;
  if (store_first && skip == 0 && max > 0) {
    unw_word_t ip = 0;
    if (unw_get_reg(&cursor, UNW_REG_IP, &ip) < 0 || ip == 0) return 0;
    pcs[n++] = ip;
  }
  while (n < max && unw_step(&cursor) > 0) {
    unw_word_t ip = 0;
    if (unw_get_reg(&cursor, UNW_REG_IP, &ip) < 0 || ip == 0) break;
    if (skip > 0) {
      --skip;
      continue;
    }
    pcs[n++] = ip;
  }
  return n;
}

// The return addresses (and the interrupted pc past a signal frame) from `anchor` on, the
// way libunwind's backtrace finds them: each frame's layout learned once into a per-thread
// cache, so that a frame seen before costs a table lookup rather than a step through its
// unwind table. Returns -1 when `anchor` is not among the frames.
__attribute__((always_inline)) inline int Trace(uintptr_t anchor, uintptr_t* pcs, int max,
                                                int skip) {
  constexpr int kFrames = 320;
  void* frames[kFrames];
  int n = unw_backtrace(frames, kFrames);
  int at = 0;
  while (at < n && reinterpret_cast<uintptr_t>(frames[at]) != anchor) ++at;
  if (at == n) return -1;
  at += skip;
  int stored = 0;
  for (; at < n && stored < max; ++at) pcs[stored++] = reinterpret_cast<uintptr_t>(frames[at]);
  return stored;
}

void BeginWalk() {
  t_unwind.walking = true;
  asm volatile("" ::: "memory");
}

// Ends a walk, first completing the requests that signal handlers left meanwhile: the
// walking function's callers are the outer part of their stacks (above them only that walk
// and each handler's interrupted pc).
__attribute__((noinline)) void EndWalk() {
  for (;;) {
    asm volatile("" ::: "memory");  // a handler may have written it
    Deferred deferred = t_unwind.deferred;
    t_unwind.deferred = Deferred();
    if (deferred.pcs == nullptr) {
      t_unwind.walking = false;
      asm volatile("" ::: "memory");
      // A handler that came in before the flag fell may still have left one.
      if (t_unwind.deferred.pcs == nullptr) return;
      t_unwind.walking = true;
      continue;
    }
    auto anchor = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    int depth = Trace(anchor, deferred.pcs + 1, deferred.max - 1, 0);
    if (depth < 0) {
      depth = 0;
      unw_context_t context;
      unw_cursor_t cursor;
      if (unw_getcontext(&context) == 0 && unw_init_local(&cursor, &context) == 0) {
        depth = Walk(cursor, deferred.pcs + 1, deferred.max - 1, 0, false);
      }
    }
    deferred.finish(deferred.arg, 1 + depth);
  }
}

uintptr_t InterruptedPc(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
#error "no interrupted pc for this processor"
#endif
}

// The walk of CaptureStack, inlined into its callers so that the walk starts in their frame.
__attribute__((always_inline)) inline int WalkFromHere(uintptr_t* pcs, int max, int skip) {
  if (t_unwind.walking) return 0;  // only a completion could get here, and none captures
  BeginWalk();
  int n = -1;
  if (++t_unwind.walks > kStepWalks) {
    n = Trace(reinterpret_cast<uintptr_t>(__builtin_return_address(0)), pcs, max, skip);
  }
  if (n < 0) {
    n = 0;
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) == 0 && unw_init_local(&cursor, &context) == 0) {
      n = Walk(cursor, pcs, max, skip, false);
    }
  }
  EndWalk();
  return n;
}

}  // namespace

void PrepareStackCapture() {
  if (g_prepared.load(std::memory_order_acquire)) return;
  static std::once_flag once;
  std::call_once(once, [] {
    unw_set_caching_policy(unw_local_addr_space, UNW_CACHE_PER_THREAD);
    dl_iterate_phdr(RegisterSearchTable, nullptr);
    g_prepared.store(true, std::memory_order_release);
  });
}

__attribute__((noinline)) int CaptureStack(uintptr_t* pcs, int max, int skip) {
  if (max <= 0) return 0;
  if (!g_prepared.load(std::memory_order_acquire)) PrepareStackCapture();
  return WalkFromHere(pcs, max, skip);
}

int CaptureStackFromContext(const void* context, uintptr_t* pcs, int max, StackFinish finish,
                            void* arg) {
  if (max <= 0) return 0;
  if (t_unwind.walking) {
    pcs[0] = InterruptedPc(context);
    if (finish == nullptr || t_unwind.deferred.pcs != nullptr) return 1;
    t_unwind.deferred = {pcs, max, finish, arg};
    return -1;
  }
  BeginWalk();
  int n = -1;
  // The trace crosses the signal frame, past which the interrupted pc comes first.
  if (++t_unwind.walks > kStepWalks) n = Trace(InterruptedPc(context), pcs, max, 0);
  if (n < 0) {
    n = 0;
    unw_cursor_t cursor;
    // The context is only read; the library's signature lacks the const.
    auto* uc = static_cast<unw_context_t*>(const_cast<void*>(context));
    if (unw_init_local2(&cursor, uc, UNW_INIT_SIGNAL_FRAME) == 0) {
      n = Walk(cursor, pcs, max, 0, true);
    }
  }
  EndWalk();
  return n;
}

}  // namespace platform
