#include "platform/common/symbol_cache.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>

namespace platform::internal {

std::string Demangle(const std::string& name) {
  // Only a C++ name: the demangler also reads type codes, and would turn a C function
  // named "f" into "float".
  if (!name.starts_with("_Z")) return name;
  int status = 0;
  char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) return name;
  std::string result(demangled);
  std::free(demangled);
  return result;
}

SymbolInfo SymbolCache::Lookup(uintptr_t pc) {
  std::lock_guard lock(mu_);
  Entry* entry = Find(pc);
  if (entry == nullptr) {
    Refresh();
    entry = Find(pc);
  }
  SymbolInfo info;
  if (entry == nullptr) return info;
  info.module = entry->module.path;
  info.module_start = entry->module.lo;
  if (!entry->symbols_read) {
    entry->symbols = source_.ReadSymbols(entry->module);
    entry->symbols_read = true;
  }
  const std::vector<FunctionSymbol>& symbols = entry->symbols.symbols;
  auto it = std::upper_bound(symbols.begin(), symbols.end(), pc,
                             [](uintptr_t a, const FunctionSymbol& s) { return a < s.start; });
  if (it == symbols.begin()) return info;
  --it;
  if (pc >= it->end) return info;
  // Code without a symbol of its own (a static function of a library) lies between two
  // symbols: the unwind table entry that covers it then begins past the symbol found.
  if (source_.UnwindEntryStart(entry->module, pc) > it->start) return info;
  info.linkage_name = std::string(it->name);
  info.function = Demangle(info.linkage_name);
  info.function_start = it->start;
  return info;
}

SymbolCache::Entry* SymbolCache::Find(uintptr_t pc) const {
  for (const auto& entry : entries_) {
    if (pc >= entry->module.lo && pc < entry->module.hi) return entry.get();
  }
  return nullptr;
}

void SymbolCache::Refresh() {
  for (ListedModule& found : source_.ListModules()) {
    bool known = std::any_of(entries_.begin(), entries_.end(), [&](const auto& entry) {
      return entry->module.lo == found.lo && entry->module.hi == found.hi;
    });
    if (known) continue;
    auto entry = std::make_unique<Entry>();
    entry->module = std::move(found);
    entries_.push_back(std::move(entry));
  }
}

}  // namespace platform::internal

namespace platform {

SymbolInfo LookupSymbol(uintptr_t pc) {
  // Never destroyed: used until the process ends.
  static auto* cache = new internal::SymbolCache(internal::LoadedModules());
  return cache->Lookup(pc);
}

std::string SymbolizePc(uintptr_t pc) {
  if (pc == 0) return "";
  return LookupSymbol(pc).function;
}

}  // namespace platform
