// Reference for bench/profiles.sh: the least a static program can do that writes what a run
// with every output writes. It creates (or truncates) each file named on its command line as
// NAME=BYTES, writes that many bytes into it, closes it, then writes the run's two lines.
// A file given as NAME=BYTES+ stays open until the process ends, as the run leaves its CPU
// profile and its trace: on a disk file system, a file that the process's end closes costs
// more than one closed before. With --thread first, it also starts one thread that waits on
// a condition variable until the files are written, then wakes and joins it, as the run does
// with its CPU profile's drain thread: what that thread alone costs.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
bool stopped = false;

void* WaitUntilStopped(void*) {
  pthread_mutex_lock(&mu);
  while (!stopped) pthread_cond_wait(&wake, &mu);
  pthread_mutex_unlock(&mu);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  static char bytes[1 << 16];
  int first = 1;
  pthread_t thread;
  const bool with_thread = argc > 1 && std::strcmp(argv[1], "--thread") == 0;
  if (with_thread) {
    first = 2;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);  // the run's drain thread's
    if (pthread_create(&thread, &attr, WaitUntilStopped, nullptr) != 0) return 1;
  }
  for (int i = first; i < argc; ++i) {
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
  if (with_thread) {
    pthread_mutex_lock(&mu);
    stopped = true;
    pthread_cond_signal(&wake);
    pthread_mutex_unlock(&mu);
    pthread_join(thread, nullptr);
  }
  static const char kOut[] = "PASS\n";
  static const char kErr[] = "testing: warning: no tests to run\n";
  (void)!write(2, kErr, sizeof(kErr) - 1);
  (void)!write(1, kOut, sizeof(kOut) - 1);
  return 0;
}
