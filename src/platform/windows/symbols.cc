// Symbols from the executable's own COFF symbol table (the one the linker keeps unless the
// file is stripped), which names every function of this program, static ones included.
// Code in other modules (the system's DLLs, which ship without symbols) is named by the
// nearest export below it, as the system's own tools name it without symbol files.

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/common/pe_exports.h"
#include "platform/common/symbol_cache.h"
#include "platform/stack.h"
#include "platform/windows/file_names.h"
#include "platform/windows/text.h"

namespace platform {
namespace {

struct Symbol {
  uintptr_t start = 0;
  uintptr_t end = 0;
  std::string name;
};

// A module in a directory with a long name is read as the file opener opens one.
std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  std::u16string name = internal::FileNameToOpen(path);
  HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (int64_t{1} << 31)) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
        got != bytes.size()) {
      bytes.clear();
    }
  }
  CloseHandle(file);
  return bytes;
}

template <typename T>
bool ReadAt(std::string_view image, size_t offset, T* out) {
  if (offset > image.size() || image.size() - offset < sizeof(T)) return false;
  std::memcpy(out, image.data() + offset, sizeof(T));
  return true;
}

// The function symbols of a PE image file, placed at `base`: external and static symbols
// of code sections, each ending where the next begins (or at its section's end).
std::vector<Symbol> CoffFunctions(std::string_view image, uintptr_t base) {
  std::vector<Symbol> symbols;
  IMAGE_DOS_HEADER dos;
  IMAGE_FILE_HEADER header;
  DWORD signature = 0;
  if (!ReadAt(image, 0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return symbols;
  size_t at = static_cast<size_t>(dos.e_lfanew);
  if (!ReadAt(image, at, &signature) || signature != IMAGE_NT_SIGNATURE) return symbols;
  if (!ReadAt(image, at + 4, &header) || header.PointerToSymbolTable == 0) return symbols;
  size_t sections_at = at + 4 + sizeof(IMAGE_FILE_HEADER) + header.SizeOfOptionalHeader;
  std::vector<IMAGE_SECTION_HEADER> sections(header.NumberOfSections);
  for (size_t i = 0; i < sections.size(); ++i) {
    if (!ReadAt(image, sections_at + i * sizeof(IMAGE_SECTION_HEADER), &sections[i])) {
      return symbols;
    }
  }
  size_t table = header.PointerToSymbolTable;
  size_t strings = table + size_t{header.NumberOfSymbols} * IMAGE_SIZEOF_SYMBOL;
  if (strings > image.size()) return symbols;
  std::string_view string_table = image.substr(strings);

  for (size_t i = 0; i < header.NumberOfSymbols; ++i) {
    IMAGE_SYMBOL sym;
    if (!ReadAt(image, table + i * IMAGE_SIZEOF_SYMBOL, &sym)) break;
    size_t aux = sym.NumberOfAuxSymbols;
    bool external = sym.StorageClass == IMAGE_SYM_CLASS_EXTERNAL;
    bool local = sym.StorageClass == IMAGE_SYM_CLASS_STATIC;
    int section = sym.SectionNumber;
    if ((external || local) && section > 0 && static_cast<size_t>(section) <= sections.size() &&
        (sections[section - 1].Characteristics & IMAGE_SCN_CNT_CODE) != 0 &&
        (ISFCN(sym.Type) || aux == 0)) {
      std::string name;
      if (sym.N.Name.Short != 0) {
        const char* shortname = reinterpret_cast<const char*>(sym.N.ShortName);
        name.assign(shortname, strnlen(shortname, 8));
      } else if (sym.N.Name.Long < string_table.size()) {
        std::string_view rest = string_table.substr(sym.N.Name.Long);
        name = rest.substr(0, rest.find('\0'));
      }
      // Section and file markers are not functions.
      if (!name.empty() && name[0] != '.') {
        const IMAGE_SECTION_HEADER& s = sections[section - 1];
        uintptr_t start = base + s.VirtualAddress + sym.Value;
        symbols.push_back({start, base + s.VirtualAddress + s.Misc.VirtualSize, std::move(name)});
      }
    }
    i += aux;
  }
  std::sort(symbols.begin(), symbols.end(),
            [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
  for (size_t i = 0; i + 1 < symbols.size(); ++i) {
    if (symbols[i + 1].start > symbols[i].start) {
      symbols[i].end = std::min(symbols[i].end, symbols[i + 1].start);
    }
  }
  return symbols;
}

// The exports of a module as loaded, whose export directory lies in its image.
std::vector<Symbol> ExportSymbols(uintptr_t lo, uintptr_t hi) {
  std::vector<Symbol> symbols;
  for (internal::ExportedFunction& f :
       internal::ExportedFunctions(std::string_view(reinterpret_cast<const char*>(lo), hi - lo))) {
    symbols.push_back({lo + f.start, lo + f.end, std::move(f.name)});
  }
  return symbols;
}

std::string ModulePath(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameExW(GetCurrentProcess(), module, path.data(),
                                   static_cast<DWORD>(path.size()));
    if (n == 0) return std::string();
    if (n < path.size()) {
      path.resize(n);
      return internal::WideToUtf8(path);
    }
    path.resize(path.size() * 2);
  }
}

// The loaded modules, the main program first.
std::vector<internal::ListedModule> ProcessModules() {
  std::vector<internal::ListedModule> modules;
  std::vector<HMODULE> handles(256);
  DWORD needed = 0;
  for (;;) {
    DWORD bytes = static_cast<DWORD>(handles.size() * sizeof(HMODULE));
    if (!EnumProcessModules(GetCurrentProcess(), handles.data(), bytes, &needed)) return modules;
    if (needed <= bytes) break;
    handles.resize(needed / sizeof(HMODULE));
  }
  handles.resize(needed / sizeof(HMODULE));
  HMODULE main = GetModuleHandleW(nullptr);
  for (HMODULE handle : handles) {
    MODULEINFO info;
    if (!GetModuleInformation(GetCurrentProcess(), handle, &info, sizeof(info))) continue;
    internal::ListedModule m;
    m.lo = reinterpret_cast<uintptr_t>(info.lpBaseOfDll);
    m.hi = m.lo + info.SizeOfImage;
    m.path = ModulePath(handle);
    m.main_program = handle == main;
    modules.push_back(std::move(m));
  }
  std::stable_partition(modules.begin(), modules.end(),
                        [](const internal::ListedModule& m) { return m.main_program; });
  return modules;
}

// The main program's functions from the COFF symbol table of its file; another module's
// exports from its image.
class PeModules : public internal::ModuleSource {
 public:
  std::vector<internal::ListedModule> ListModules() override { return ProcessModules(); }

  internal::ModuleSymbols ReadSymbols(const internal::ListedModule& module) override {
    std::vector<Symbol> found = module.main_program
                                    ? CoffFunctions(ReadWholeFile(module.path), module.lo)
                                    : ExportSymbols(module.lo, module.hi);
    internal::ModuleSymbols read;
    for (Symbol& symbol : found) {
      read.symbols.push_back(
          {symbol.start, symbol.end, read.names.emplace_back(std::move(symbol.name))});
    }
    return read;
  }

  // Another module's exports name only some of its functions, and the code past each goes
  // by that name: only the main program's unwind table entries bound its symbols.
  uintptr_t UnwindEntryStart(const internal::ListedModule& module, uintptr_t pc) override {
    if (!module.main_program) return 0;
    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(pc, &image_base, nullptr);
    return entry != nullptr ? image_base + entry->BeginAddress : 0;
  }
};

}  // namespace

internal::ModuleSource& internal::LoadedModules() {
  static auto* modules = new PeModules;  // never destroyed: the cache outlives main
  return *modules;
}

std::vector<Module> ExecutableModules() {
  std::vector<Module> modules;
  for (internal::ListedModule& m : ProcessModules()) {
    Module module;
    module.start = m.lo;
    module.limit = m.hi;
    module.path = std::move(m.path);
    module.main_program = m.main_program;
    modules.push_back(std::move(module));
  }
  return modules;
}

}  // namespace platform
