// Writes a line to standard error, then reads through a null pointer: an unhandled access
// violation, which under the suite's wine session ends the program at once with status 5
// (the low byte of 0xC0000005) and wine's "Unhandled ..." line.
#include <cstdio>

int main() {
  std::fputs("reading through a null pointer\n", stderr);
  std::fflush(stderr);
  int* volatile nowhere = nullptr;
  return *nowhere;
}
