/*
 * Runs a program as a child process and turns what it wrote and how it ended into a RunResult.
 * StartAndCollect sets up the pipes and spawns the child, Collect drains and closes the read ends,
 * killing the child at the deadline, and StartAndCollect then reaps it. The two Windows queries
 * have constant answers here.
 */
#include "e2e/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace e2e {
namespace {

// The result points into the strings of `words`, which must stay alive and unchanged while it is
// used. The null at the end is the terminator that exec's arrays need.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (auto& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads both pipes until each is at its end or the deadline passes; the child is killed then.
void Collect(int out_fd, int err_fd, pid_t pid, int timeout_seconds, RunResult& result) {
  // poll skips an entry whose descriptor is -1 and sets its revents to 0, so a closed stream can
  // keep its slot.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int open_fds = (fds[0].fd >= 0) + (fds[1].fd >= 0);
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than 1 ms left counts as passed. A negative timeout would
    // make poll wait without limit.
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to read, not just POLLIN: a hangup without data must reach the read that
      // returns 0 and closes the slot.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
}

}  // namespace

RunResult StartAndCollect(const std::vector<std::string>& words,
                          const std::vector<std::string>& env, const RunOptions& options) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Closing a read end now leaves its pipe without a reader for the child's whole life.
  int* closed[2] = {options.out_closed ? out_pipe : nullptr,
                    options.err_closed ? err_pipe : nullptr};
  for (int* p : closed) {
    if (p != nullptr) {
      close(p[0]);
      p[0] = -1;
    }
  }
  // The child starts with the default action for a broken pipe, whatever this process has.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order added, so a relative input path is opened before the child
  // changes directory.
  posix_spawn_file_actions_addopen(
      &actions, 0, options.input.empty() ? "/dev/null" : options.input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  std::vector<std::string> argv = words;
  std::vector<std::string> envp = env;
  auto argv_ptrs = Pointers(argv);
  auto env_ptrs = Pointers(envp);
  pid_t pid = 0;
  int rc =
      posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, argv_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // read reports the end of a pipe only once no write end is open, so these copies must go before
  // Collect.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    for (int fd : {out_pipe[0], err_pipe[0]}) {
      if (fd >= 0) close(fd);
    }
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }

  RunResult result;
  Collect(out_pipe[0], err_pipe[0], pid, options.timeout_seconds, result);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A child killed at the deadline by SIGKILL (9) gives 128 + 9 = 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

bool SuiteIsWindowsProgram() { return false; }

bool SystemIsWine() { return false; }

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** p = environ; *p != nullptr; ++p) env.emplace_back(*p);
  return env;
}

}  // namespace e2e
