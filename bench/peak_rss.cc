// Runs a command N times and prints the largest peak resident set size any run reached,
// in KiB: the memory figure of the start-up benchmark.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_rss RUNS COMMAND [ARGS...]\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  long peak = 0;
  for (int i = 0; i < runs; ++i) {
    pid_t pid;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    if (posix_spawn(&pid, argv[2], &actions, nullptr, argv + 2, environ) != 0) return 1;
    int status;
    rusage usage;
    wait4(pid, &status, 0, &usage);
    if (usage.ru_maxrss > peak) peak = usage.ru_maxrss;
  }
  std::printf("%ld\n", peak);
  return 0;
}
