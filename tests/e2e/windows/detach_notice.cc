// A module that, as the process ends through ExitProcess, calls back the function the program
// handed it. The system tells every module that the process detaches, after it has ended the
// other threads; wine does so for a module but not for the executable's own TLS callback,
// so this is how the exit-zero guard's late check runs there as it runs on Windows.
#include <windows.h>

namespace {

using Notice = void (*)();
Notice notice = nullptr;

}  // namespace

extern "C" __declspec(dllexport) void SetDetachNotice(Notice call) { notice = call; }

// `reserved` is non-null when the detach is the process's end rather than FreeLibrary.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void* reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr && notice != nullptr) notice();
  return TRUE;
}
