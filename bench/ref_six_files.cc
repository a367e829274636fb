// Reference for bench/profiles.sh: the least a static program can do that writes what a run
// with every output writes. It creates (or truncates) each file named on its command line as
// NAME=BYTES, writes that many bytes into it, closes it, then writes the run's two lines.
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
    long size = std::atol(equals + 1);
    int fd = open(argv[i], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    while (size > 0) {
      ssize_t n = write(fd, bytes, size < static_cast<long>(sizeof bytes) ? size : sizeof bytes);
      if (n <= 0) return 1;
      size -= n;
    }
    close(fd);
  }
  static const char kOut[] = "PASS\n";
  static const char kErr[] = "testing: warning: no tests to run\n";
  (void)!write(2, kErr, sizeof(kErr) - 1);
  (void)!write(1, kOut, sizeof(kOut) - 1);
  return 0;
}
