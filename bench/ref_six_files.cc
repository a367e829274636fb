// Reference for bench/profiles.sh: the least a static program can do that writes what a run
// with every output writes. It creates (or truncates) each file named on its command line as
// NAME=BYTES, writes that many bytes into it, closes it, then writes the run's two lines.
// A file given as NAME=BYTES+ stays open until the process ends, as the run leaves its CPU
// profile and its trace: on a disk file system, a file that the process's end closes costs
// more than one closed before.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  static char bytes[1 << 16];
  for (int i = 1; i < argc; ++i) {
    char* equals = std::strrchr(argv[i], '=');
    if (equals == nullptr) return 2;
    *equals = '\0';
    char* end = nullptr;
    long size = std::strtol(equals + 1, &end, 10);
    bool keep_open = *end == '+';
    int fd = open(argv[i], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    while (size > 0) {
      ssize_t n = write(fd, bytes, size < static_cast<long>(sizeof bytes) ? size : sizeof bytes);
      if (n <= 0) return 1;
      size -= n;
    }
    if (!keep_open) close(fd);
  }
  static const char kOut[] = "PASS\n";
  static const char kErr[] = "testing: warning: no tests to run\n";
  (void)!write(2, kErr, sizeof(kErr) - 1);
  (void)!write(1, kOut, sizeof(kOut) - 1);
  return 0;
}
