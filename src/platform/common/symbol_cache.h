#pragma once

// The cache behind LookupSymbol, the same on every system: the modules found so far, each
// module's function symbols read at the first lookup inside it, and the lookup. Listing the
// loaded modules and reading a module's symbols are the system's part, behind ModuleSource.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stack.h"

namespace platform::internal {

// A loaded module as the system lists it.
struct ListedModule {
  uintptr_t lo = 0;  // the span of its loaded image
  uintptr_t hi = 0;
  uintptr_t bias = 0;  // what its symbol values are moved by, where the reader needs it
  std::string path;
  bool main_program = false;
};

struct FunctionSymbol {
  uintptr_t start = 0;
  uintptr_t end = 0;      // one past its last byte
  std::string_view name;  // as the symbol table spells it
};

// One module's function symbols, sorted by start, none reaching past the next one's start.
struct ModuleSymbols {
  std::vector<FunctionSymbol> symbols;
  // Where the names live when they do not point into memory that stays for good (a file
  // mapped for the run): a deque, whose strings stay in place as more are added.
  std::deque<std::string> names;
};

// The system's part of the cache.
class ModuleSource {
 public:
  virtual ~ModuleSource() = default;
  // The modules loaded now.
  virtual std::vector<ListedModule> ListModules() = 0;
  // The function symbols of `module`, read once, at the first lookup inside it: a run that
  // names no function (a profile without samples) reads none.
  virtual ModuleSymbols ReadSymbols(const ListedModule& module) = 0;
  // Where the function holding `pc` begins by the module's unwind tables, when the system
  // keeps such a record apart from the symbols; 0 when it says nothing.
  virtual uintptr_t UnwindEntryStart(const ListedModule& module, uintptr_t pc) = 0;
};

// The modules seen so far and their symbols, asked of `source` as lookups need them.
// Thread-safe; not signal-safe.
class SymbolCache {
 public:
  explicit SymbolCache(ModuleSource& source) : source_(source) {}

  // What LookupSymbol answers for `pc`. A pc outside every known module lists the loaded
  // modules again and adds those not seen before.
  SymbolInfo Lookup(uintptr_t pc);

 private:
  struct Entry {
    ListedModule module;
    bool symbols_read = false;
    ModuleSymbols symbols;
  };

  Entry* Find(uintptr_t pc) const;
  void Refresh();

  ModuleSource& source_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

// The build's system part, which the process's one cache reads; never destroyed.
ModuleSource& LoadedModules();

// The demangled form of a C++ symbol name ("_Z..."); any other name as it is.
//   "_ZN2ns1FEi" -> "ns::F(int)";  "main" -> "main";  "_Znot" -> "_Znot"
std::string Demangle(const std::string& name);

}  // namespace platform::internal
