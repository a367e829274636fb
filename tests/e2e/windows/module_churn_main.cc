// Profiles its own CPU for about a second while a second thread loads churned_module.dll,
// runs a little of its code and frees it again, over and over: module_churn OUT_FILE.
// The DLL is loaded when the profile starts, so that the profile's module table holds it,
// and unloaded and loaded again many times while the sampler walks stacks by that table.
#include <windows.h>
// windows.h names CreateFileW's macro as the platform layer names its own function.
#undef CreateFile

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "platform/profiles.h"

namespace {

using Work = uint64_t (*)(uint64_t rounds);

std::atomic<bool> g_stop{false};
std::atomic<bool> g_loaded_once{false};
std::atomic<bool> g_profiling{false};
std::atomic<int64_t> g_churns{0};
std::atomic<uint64_t> g_sink{0};

int64_t ThreadCpuNanos() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  auto nanos = [](FILETIME t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) *
           100;
  };
  return nanos(kernel) + nanos(user);
}

DWORD WINAPI Churn(void*) {
  while (!g_stop.load()) {
    HMODULE dll = LoadLibraryW(L"churned_module.dll");
    if (dll == nullptr) return 1;
    // Through void(*)(), the type that stands for any function's.
    auto work =
        reinterpret_cast<Work>(reinterpret_cast<void (*)()>(GetProcAddress(dll, "ChurnedWork")));
    if (work != nullptr) g_sink.fetch_add(work(20'000));
    g_loaded_once.store(true);
    // The first load stays until the profile has read its module table.
    while (!g_profiling.load() && !g_stop.load()) Sleep(1);
    FreeLibrary(dll);
    g_churns.fetch_add(1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: module_churn OUT_FILE\n");
    return 2;
  }
  platform::CreateResult created = platform::CreateFile(argv[1]);
  if (!created.error.ok()) {
    std::fprintf(stderr, "module_churn: %s\n", created.error.text().c_str());
    return 1;
  }
  HANDLE churn = CreateThread(nullptr, 0, Churn, nullptr, 0, nullptr);
  if (churn == nullptr) return 1;
  while (!g_loaded_once.load()) Sleep(1);
  base::Error started = platform::BeginCpuProfile(*created.value);
  g_profiling.store(true);
  if (!started.ok()) {
    std::fprintf(stderr, "module_churn: %s\n", started.text().c_str());
    return 1;
  }
  // About a CPU-second of this thread's own.
  int64_t until = ThreadCpuNanos() + 1'000'000'000;
  uint64_t x = 1;
  while (ThreadCpuNanos() < until) {
    for (int i = 0; i < 1'000'000; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
  }
  platform::EndCpuProfile();
  g_stop.store(true);
  WaitForSingleObject(churn, INFINITE);
  DWORD churn_status = 1;
  GetExitCodeThread(churn, &churn_status);
  base::Error closed = created.value->Close();
  if (!closed.ok()) {
    std::fprintf(stderr, "module_churn: %s\n", closed.text().c_str());
    return 1;
  }
  if (churn_status != 0) {
    std::fprintf(stderr, "module_churn: churned_module.dll did not load\n");
    return 1;
  }
  std::printf("module_churn: %lld loads and frees (%llx)\n",
              static_cast<long long>(g_churns.load()),
              static_cast<unsigned long long>(x ^ g_sink.load()));
  return 0;
}
