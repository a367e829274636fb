#include "platform/common/symbol_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::internal {
namespace {

// Modules that a test loads as it goes, and a journal of what the cache asked.
class FakeModules : public ModuleSource {
 public:
  struct Loaded {
    ListedModule module;
    std::vector<FunctionSymbol> symbols;
  };
  std::vector<Loaded> loaded;
  uintptr_t unwind_entry_start = 0;
  std::vector<std::string> journal;

  std::vector<ListedModule> ListModules() override {
    journal.push_back("list");
    std::vector<ListedModule> modules;
    for (const Loaded& l : loaded) modules.push_back(l.module);
    return modules;
  }

  ModuleSymbols ReadSymbols(const ListedModule& module) override {
    journal.push_back("read " + module.path);
    ModuleSymbols read;
    for (const Loaded& l : loaded) {
      if (l.module.lo != module.lo) continue;
      // Names kept by the reader, as a Windows module's are.
      for (const FunctionSymbol& s : l.symbols) {
        read.symbols.push_back({s.start, s.end, read.names.emplace_back(s.name)});
      }
    }
    return read;
  }

  uintptr_t UnwindEntryStart(const ListedModule&, uintptr_t) override { return unwind_entry_start; }
};

FakeModules::Loaded Program() {
  return {{0x1000, 0x2000, 0, "/bin/prog", true},
          {{0x1100, 0x1180, "_ZN2ns1FEi"}, {0x1180, 0x1200, "f"}, {0x1300, 0x1310, "_Znot"}}};
}

TEST(SymbolCacheTest, NamesTheFunctionAndModuleOfAnAddress) {
  struct Case {
    uintptr_t pc;
    const char* function;
    const char* linkage_name;
    uintptr_t function_start;
    const char* module;
  } cases[] = {
      {0x1100, "ns::F(int)", "_ZN2ns1FEi", 0x1100, "/bin/prog"},
      {0x117f, "ns::F(int)", "_ZN2ns1FEi", 0x1100, "/bin/prog"},
      // Only a C++ name is demangled: "f" is not the type float.
      {0x1180, "f", "f", 0x1180, "/bin/prog"},
      {0x1305, "_Znot", "_Znot", 0x1300, "/bin/prog"},
      // Before the first symbol, and between symbols: the module alone.
      {0x1000, "", "", 0, "/bin/prog"},
      {0x1200, "", "", 0, "/bin/prog"},
      {0x1fff, "", "", 0, "/bin/prog"},
      // Outside every module.
      {0x2000, "", "", 0, ""},
      {0, "", "", 0, ""},
  };
  FakeModules modules;
  modules.loaded.push_back(Program());
  SymbolCache cache(modules);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pc);
    SymbolInfo info = cache.Lookup(c.pc);
    EXPECT_EQ(info.function, c.function);
    EXPECT_EQ(info.linkage_name, c.linkage_name);
    EXPECT_EQ(info.function_start, c.function_start);
    EXPECT_EQ(info.module, c.module);
    EXPECT_EQ(info.module_start, *c.module ? 0x1000u : 0u);
  }
}

TEST(SymbolCacheTest, ReadsEachModuleOnceAndListsAgainOnlyForAnUnknownAddress) {
  FakeModules modules;
  modules.loaded.push_back(Program());
  SymbolCache cache(modules);
  EXPECT_EQ(cache.Lookup(0x1100).function, "ns::F(int)");
  EXPECT_EQ(cache.Lookup(0x1180).function, "f");
  EXPECT_EQ(cache.Lookup(0x5000).module, "");
  // A library loaded later is found once an address inside it is asked for; the modules
  // already known are neither added again nor read again.
  modules.loaded.push_back({{0x5000, 0x6000, 0, "/lib/late.so", false}, {{0x5000, 0x5100, "g"}}});
  EXPECT_EQ(cache.Lookup(0x5010).function, "g");
  EXPECT_EQ(cache.Lookup(0x1100).function, "ns::F(int)");
  EXPECT_EQ(modules.journal, (std::vector<std::string>{"list", "read /bin/prog", "list", "list",
                                                       "read /lib/late.so"}));
}

TEST(SymbolCacheTest, CodeThatTheUnwindTablesStartPastTheSymbolHasNoName) {
  // A static function without a symbol of its own, after ns::F in the module.
  FakeModules modules;
  modules.loaded.push_back(Program());
  SymbolCache cache(modules);
  modules.unwind_entry_start = 0x1140;
  SymbolInfo info = cache.Lookup(0x1150);
  EXPECT_EQ(info.function, "");
  EXPECT_EQ(info.module, "/bin/prog");
  modules.unwind_entry_start = 0x1100;
  EXPECT_EQ(cache.Lookup(0x1150).function, "ns::F(int)");
}

}  // namespace
}  // namespace platform::internal
