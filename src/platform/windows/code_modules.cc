#include "platform/windows/code_modules.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>

namespace platform::internal {
namespace {

// EnumProcessModules may fail, or list a module half loaded or half gone, while a DLL loads
// or unloads: the listing is tried again a few times.
constexpr int kListingTries = 5;

std::vector<HMODULE> ListModules() {
  std::vector<HMODULE> handles(64);
  for (int tries = 0; tries < kListingTries; ++tries) {
    DWORD bytes = static_cast<DWORD>(handles.size() * sizeof(HMODULE));
    DWORD needed = 0;
    if (!EnumProcessModules(GetCurrentProcess(), handles.data(), bytes, &needed)) {
      Sleep(0);
      continue;
    }
    if (needed <= bytes) {
      handles.resize(needed / sizeof(HMODULE));
      return handles;
    }
    handles.resize(needed / sizeof(HMODULE));
  }
  return {};
}

// A reference of the table's own to the module loaded at `handle`, or false when none is
// loaded there any more. GetModuleHandleExW without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT
// adds one to the module's count, which a FreeLibrary gives back.
bool Pin(HMODULE handle) {
  HMODULE pinned = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(handle),
                          &pinned)) {
    return false;
  }
  if (pinned == handle) return true;
  FreeLibrary(pinned);  // the listing was stale: another module is there now
  return false;
}

// The module's table of unwind entries, if its image has one inside it.
std::span<const UnwindEntry> UnwindEntries(uintptr_t base, size_t size,
                                           const IMAGE_DATA_DIRECTORY& table) {
  if (table.VirtualAddress == 0 || table.VirtualAddress >= size ||
      table.Size > size - table.VirtualAddress) {
    return {};
  }
  return {reinterpret_cast<const UnwindEntry*>(base + table.VirtualAddress),
          table.Size / sizeof(UnwindEntry)};
}

}  // namespace

// The image's table entries are read as the OS-free walker lays them out.
static_assert(sizeof(UnwindEntry) == sizeof(RUNTIME_FUNCTION));

void CodeModules::Read(bool hold) {
  Release();
  held_ = hold;
  for (HMODULE handle : ListModules()) {
    // Read only once it holds the module: until then its pages may go.
    if (hold && !Pin(handle)) continue;
    auto base = reinterpret_cast<uintptr_t>(handle);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    if (nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
      if (hold) FreeLibrary(handle);
      continue;
    }
    size_t size = nt->OptionalHeader.SizeOfImage;
    std::span<const UnwindEntry> entries = UnwindEntries(
        base, size, nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION]);
    modules_.push_back({base, reinterpret_cast<const uint8_t*>(base), size, entries});
  }
  std::sort(modules_.begin(), modules_.end(),
            [](const CodeModule& a, const CodeModule& b) { return a.base < b.base; });
}

void CodeModules::Release() {
  if (held_) {
    for (const CodeModule& m : modules_) FreeLibrary(reinterpret_cast<HMODULE>(m.base));
  }
  modules_.clear();
  held_ = false;
}

}  // namespace platform::internal
