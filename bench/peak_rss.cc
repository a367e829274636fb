// Runs a command N times and prints the largest peak resident set size (VmHWM) that the
// command's own memory image reached, in KiB: the memory figure of the start-up benchmark.
// The figure is read from /proc while the process is stopped at its exit, because the
// rusage figure of a child also counts the pages of the process that started it.
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

long VmHwmKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

long RunOnce(char** argv) {
  pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execv(argv[0], argv);
    _exit(127);
  }
  int status;
  waitpid(pid, &status, 0);  // stopped at the exec
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  long peak = -1;
  while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int signal = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      peak = VmHwmKib(pid);
    } else {
      signal = WSTOPSIG(status);  // the command's own signals go on to it
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
  }
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_rss RUNS COMMAND [ARGS...]\n");
    return 2;
  }
  long peak = 0;
  for (int i = 0, runs = std::atoi(argv[1]); i < runs; ++i) {
    long kib = RunOnce(argv + 2);
    if (kib > peak) peak = kib;
  }
  std::printf("%ld\n", peak);
  return 0;
}
