// Reference for the start-up benchmark: the least a static C++ program can do that
// writes one line to each standard stream.
#include <unistd.h>

int main() {
  static const char kOut[] = "PASS\n";
  static const char kErr[] = "testing: warning: no tests to run\n";
  (void)!write(2, kErr, sizeof(kErr) - 1);
  (void)!write(1, kOut, sizeof(kOut) - 1);
  return 0;
}
