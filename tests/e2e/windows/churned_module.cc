// A DLL that nothing but module_churn loads: its one function runs a little code of the
// DLL's own, so that samples land in it while it may be about to be freed.
#include <cstdint>

extern "C" __declspec(dllexport) uint64_t ChurnedWork(uint64_t rounds) {
  uint64_t x = rounds | 1;
  for (uint64_t i = 0; i < rounds; ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    asm volatile("" : "+r"(x));
  }
  return x;
}
