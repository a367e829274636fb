#include "platform/windows/code_modules.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>

namespace platform::internal {

// The image's table entries are read as the OS-free walker lays them out.
static_assert(sizeof(UnwindEntry) == sizeof(RUNTIME_FUNCTION));

void CodeModules::Read() {
  modules_.clear();
  std::vector<HMODULE> handles(64);
  DWORD needed = 0;
  for (;;) {
    DWORD bytes = static_cast<DWORD>(handles.size() * sizeof(HMODULE));
    if (!EnumProcessModules(GetCurrentProcess(), handles.data(), bytes, &needed)) return;
    if (needed <= bytes) break;
    handles.resize(needed / sizeof(HMODULE));
  }
  handles.resize(needed / sizeof(HMODULE));
  for (HMODULE handle : handles) {
    auto base = reinterpret_cast<uintptr_t>(handle);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    if (nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) continue;
    size_t size = nt->OptionalHeader.SizeOfImage;
    const IMAGE_DATA_DIRECTORY& table =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION];
    std::span<const UnwindEntry> entries;
    if (table.VirtualAddress != 0 && table.VirtualAddress < size &&
        table.Size <= size - table.VirtualAddress) {
      entries = {reinterpret_cast<const UnwindEntry*>(base + table.VirtualAddress),
                 table.Size / sizeof(UnwindEntry)};
    }
    modules_.push_back({base, reinterpret_cast<const uint8_t*>(base), size, entries});
  }
  std::sort(modules_.begin(), modules_.end(),
            [](const CodeModule& a, const CodeModule& b) { return a.base < b.base; });
}

}  // namespace platform::internal
