// Ends through the system's ExitProcess, past the C runtime's exit:
// exit_process guard|noguard STATUS [module]. With "guard" the exit-zero guard is on first, as
// -test.paniconexit0 turns it on in a run. With "module" the guard's late check runs from
// detach_notice.dll's detach, which wine calls in ExitProcess, rather than from the
// executable's TLS callback, which wine does not call there.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/windows/thread_registry.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 64;
  if (argc == 4) {
    using SetNotice = void (*)(void (*)());
    HMODULE module = LoadLibraryW(L"detach_notice.dll");
    FARPROC found = module != nullptr ? GetProcAddress(module, "SetDetachNotice") : nullptr;
    if (found == nullptr) return 65;
    // Through the type of a function without arguments, which any function's address may
    // take and give back.
    reinterpret_cast<SetNotice>(reinterpret_cast<void (*)()>(found))(
        platform::internal::OnProcessDetach);
  }
  if (std::strcmp(argv[1], "guard") == 0) platform::SetExitZeroGuard(true);
  ExitProcess(static_cast<UINT>(std::atoi(argv[2])));
}
