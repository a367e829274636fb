#include "platform/stack.h"

#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

// The top of the main thread's stack as the C library recorded it at start-up; reading it
// is signal-safe, unlike asking the thread library for the main thread's attributes.
extern "C" void* __libc_stack_end;

namespace platform {
namespace {

// Where the calling thread's frames end, cached per thread. Initial-exec keeps the access a
// plain segment-relative load, which a signal handler may do.
__attribute__((tls_model("initial-exec"))) constinit thread_local uintptr_t t_stack_top = 0;

uintptr_t ThreadPointer() {
#if defined(__x86_64__)
  uintptr_t tp;
  asm("mov %%fs:0, %0" : "=r"(tp));  // the thread control block's pointer to itself
  return tp;
#else
  return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#endif
}

// Signal-safe. The main thread's stack ends at the top that the C library recorded. Every
// other thread's stack is carved from one mapping whose upper end holds the thread's TLS
// and control block, to which the thread pointer points: all of its frames lie below that,
// and everything from a frame up to it is readable.
uintptr_t StackTop() {
  if (t_stack_top == 0) {
    t_stack_top = syscall(SYS_gettid) == getpid() ? reinterpret_cast<uintptr_t>(__libc_stack_end)
                                                  : ThreadPointer();
  }
  return t_stack_top;
}

// Follows saved frame pointers upwards. Each frame holds the caller's frame pointer at
// [fp] and the return address at [fp + 8]; both words must lie inside [lo, hi).
int Walk(uintptr_t fp, uintptr_t lo, uintptr_t hi, uintptr_t* pcs, int max, int skip) {
  int n = 0;
  while (n < max) {
    if (fp < lo || fp % sizeof(uintptr_t) != 0 || hi < 2 * sizeof(uintptr_t) ||
        fp > hi - 2 * sizeof(uintptr_t)) {
      break;
    }
    const auto* frame = reinterpret_cast<const uintptr_t*>(fp);
    uintptr_t ret = frame[1];
    if (ret == 0) break;
    if (skip > 0) {
      --skip;
    } else {
      pcs[n++] = ret;
    }
    uintptr_t next = frame[0];
    if (next <= fp) break;
    lo = fp + 2 * sizeof(uintptr_t);
    fp = next;
  }
  return n;
}

// The upper end of the memory that a walk starting at `sp` may read: the alternate signal
// stack when `sp` lies on it, else the thread's stack top. 0 when `sp` lies on neither,
// as on a stack the program switched to by hand, where nothing is known to be readable.
uintptr_t WalkLimit(uintptr_t sp) {
  stack_t alt;
  if (sigaltstack(nullptr, &alt) == 0 && (alt.ss_flags & SS_DISABLE) == 0) {
    auto base = reinterpret_cast<uintptr_t>(alt.ss_sp);
    if (sp >= base && sp - base < alt.ss_size) return base + alt.ss_size;
  }
  // No stack of this process comes near this size; a larger gap means `sp` is elsewhere.
  constexpr uintptr_t kMaxStackSpan = uintptr_t{1} << 30;
  uintptr_t top = StackTop();
  return sp < top && top - sp <= kMaxStackSpan ? top : 0;
}

}  // namespace

__attribute__((noinline)) int CaptureStack(uintptr_t* pcs, int max, int skip) {
  if (max <= 0) return 0;
  auto fp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return Walk(fp, fp, WalkLimit(fp), pcs, max, skip);
}

int CaptureStackFromContext(const void* context, uintptr_t* pcs, int max) {
  if (max <= 0) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  auto pc = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  auto fp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
  auto sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  auto pc = static_cast<uintptr_t>(uc->uc_mcontext.pc);
  auto fp = static_cast<uintptr_t>(uc->uc_mcontext.regs[29]);
  auto sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
#error "no frame-pointer walk for this processor"
#endif
  pcs[0] = pc;
  return 1 + Walk(fp, sp, WalkLimit(sp), pcs + 1, max - 1, 0);
}

}  // namespace platform
