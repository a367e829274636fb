// Ends through the system's ExitProcess, past the C runtime's exit that the link wraps:
// exit_process guard|noguard STATUS. With "guard" the exit-zero guard is on first, as
// -test.paniconexit0 turns it on in a run.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  if (std::strcmp(argv[1], "guard") == 0) platform::SetExitZeroGuard(true);
  ExitProcess(static_cast<UINT>(std::atoi(argv[2])));
}
