/*
 * Implements the report's system calls on Linux: standard streams, a child process and a file that
 * is replaced by renaming. StartChild joins the child's output and error streams into one pipe and
 * hands its read end to a PosixChild, which is read to the end and then waited for.
 * CreatePendingFile opens a temporary file beside the target and wraps it for its caller to write,
 * close and rename. Failures come back as base::Error values built from the system's code.
 */
#include "report/system.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/text.h"

extern char** environ;

namespace report::sys {
namespace {

base::Error SystemError(platform::SystemErrorCode code) {
  return base::Error::Of(platform::SystemMessage(code));
}

base::Error WriteAll(int fd, std::string_view bytes) {
  platform::SystemErrorCode code = platform::WriteWhole(fd, bytes);
  return code == 0 ? base::Error::None() : SystemError(code);
}

// Returns as soon as some bytes are there, possibly fewer than size; 0 means the end of input. A
// read that a signal interrupts is tried again.
base::Result<size_t> ReadSome(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = read(fd, buffer, size);
    if (n >= 0) return {static_cast<size_t>(n), base::Error::None()};
    if (errno != EINTR) return {0, SystemError(errno)};
  }
}

class PosixChild : public Child {
 public:
  PosixChild(pid_t pid, int pipe) : pid_(pid), pipe_(pipe) {}
  ~PosixChild() override {
    if (pipe_ >= 0) close(pipe_);
  }

  base::Result<size_t> Read(char* buffer, size_t size) override {
    return ReadSome(pipe_, buffer, size);
  }

  ExitStatus Wait() override {
    // Closed before waiting: if reading stopped early, a child blocked on a full pipe would never
    // exit, and the wait would not end. The -1 keeps the destructor from closing the descriptor
    // again.
    if (pipe_ >= 0) {
      close(pipe_);
      pipe_ = -1;
    }
    int wstatus = 0;
    while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell's convention for a signal: 9 gives status 137.
    if (WIFSIGNALED(wstatus)) return {128 + WTERMSIG(wstatus), WTERMSIG(wstatus)};
    return {WEXITSTATUS(wstatus), 0};
  }

 private:
  pid_t pid_;
  int pipe_;
};

class PosixTemporaryFile : public TemporaryFile {
 public:
  PosixTemporaryFile(std::string path, std::string temp, int fd)
      : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}

  base::Error Write(std::string_view bytes) override { return WriteAll(fd_, bytes); }

  base::Error Close() override {
    int closed = close(fd_);
    // Cleared even when close fails, because Linux has released the descriptor by then and its
    // number may be reused.
    fd_ = -1;
    return closed == 0 ? base::Error::None() : SystemError(errno);
  }

  base::Error Rename() override {
    // Replaces an existing file in one step, so a reader sees either the old report or the new
    // one.
    if (rename(temp_.c_str(), path_.c_str()) == 0) return base::Error::None();
    return SystemError(errno);
  }

  void Remove() override { unlink(temp_.c_str()); }

 private:
  std::string path_;
  std::string temp_;
  int fd_;
};

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  // Skips the program's name, except when argc is 0 and there is none to skip.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void PrepareStreams() {
  // A reader that goes away must not take the child's status with it.
  signal(SIGPIPE, SIG_IGN);
}

base::Error WriteStdout(std::string_view bytes) { return WriteAll(1, bytes); }

void WriteStderr(std::string_view bytes) { (void)WriteAll(2, bytes); }

bool StdinIsTerminal() { return isatty(0) == 1; }

base::Result<size_t> ReadStdin(char* buffer, size_t size) { return ReadSome(0, buffer, size); }

std::string HostName() {
  // Linux allows 64 bytes; the buffer's last byte stays a terminator whatever the call does.
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return "";
  return name;
}

base::Result<std::unique_ptr<Child>> StartChild(const std::vector<std::string>& words) {
  int fds[2];
  // Close-on-exec keeps both original descriptors out of the child; the copies that dup2 makes on
  // 1 and 2 do not inherit the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return {nullptr, SystemError(errno)};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // The child gets the default SIGPIPE back, which PrepareStreams took away from us.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  // The pointers refer to the strings in words, which must stay unchanged until the spawn returns.
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Returns the error code itself instead of setting errno, hence SystemError(rc) below. A name
  // without a slash is looked up in PATH.
  int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the write end must go, or reading the pipe would never reach its end after the
  // child exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return {nullptr, SystemError(rc)};
  }
  return {std::make_unique<PosixChild>(pid, fds[0]), base::Error::None()};
}

base::Result<std::unique_ptr<PendingFile>> CreatePendingFile(const std::string& path) {
  // In the target's own directory, so that the rename stays within one file system, as rename
  // requires.
  std::string temp = path + ".tmp-XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return {nullptr, SystemError(errno)};
  // mkostemp makes the file private; the report gets the permissions of any new file.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return {std::make_unique<PendingFile>(
              std::make_unique<PosixTemporaryFile>(path, std::move(temp), fd)),
          base::Error::None()};
}

}  // namespace report::sys
