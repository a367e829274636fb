#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string_view>

#include "base/hex.h"
#include "platform/common/symbol_cache.h"
#include "platform/stack.h"

namespace platform {
namespace {

constexpr std::string_view kVdsoPath = "[vdso]";

// Read once: the kernel's name for the executable does not change while it runs (a file
// deleted meanwhile is found by the callers' status query, not here).
const std::string& ExecutablePath() {
  static const std::string* const path = [] {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    auto* text = new std::string(n > 0 ? std::string(buf, static_cast<size_t>(n)) : "");
    constexpr std::string_view kDeleted = " (deleted)";
    if (text->ends_with(kDeleted)) text->resize(text->size() - kDeleted.size());
    return text;
  }();
  return *path;
}

// Lowercase hex of the NT_GNU_BUILD_ID note among `size` bytes of notes, or empty. Notes
// are padded to `align` (4, or 8 in a segment of 8-aligned notes).
std::string BuildIdOfNotes(const unsigned char* notes, size_t size, size_t align) {
  auto padded = [align](size_t n) { return (n + align - 1) & ~(align - 1); };
  size_t pos = 0;
  while (pos + sizeof(Elf64_Nhdr) <= size) {
    Elf64_Nhdr note;
    std::memcpy(&note, notes + pos, sizeof note);
    size_t name_at = pos + sizeof(Elf64_Nhdr);
    if (note.n_namesz > size || note.n_descsz > size) break;
    size_t desc_at = name_at + padded(note.n_namesz);
    size_t end = desc_at + padded(note.n_descsz);
    if (end > size) break;
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
        std::memcmp(notes + name_at, "GNU", 4) == 0) {
      std::string hex;
      for (size_t j = 0; j < note.n_descsz; ++j) {
        hex += base::kLowerHexDigits[notes[desc_at + j] >> 4];
        hex += base::kLowerHexDigits[notes[desc_at + j] & 15];
      }
      return hex;
    }
    pos = end;
  }
  return "";
}

struct Symbol {
  uintptr_t start = 0;
  uintptr_t end = 0;
  const char* name = nullptr;  // into the module image, which stays mapped
  int rank = 0;                // lower wins among symbols at one address
};

// A bounds-checked view of an ELF64 image in memory (a mapped file, or the vdso).
class ElfImage {
 public:
  ElfImage(const unsigned char* data, size_t size) : data_(data), size_(size) {}

  bool Valid() const {
    if (size_ < sizeof(Elf64_Ehdr) || std::memcmp(data_, ELFMAG, SELFMAG) != 0) return false;
    const auto* eh = Header();
    return eh->e_ident[EI_CLASS] == ELFCLASS64 && eh->e_shentsize == sizeof(Elf64_Shdr) &&
           Fits(eh->e_shoff, uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr));
  }

  // Function symbols of .symtab (.dynsym when the file has no full table), moved by `bias`,
  // sorted by address, one per address (global names before weak and local ones), each
  // ending where the next begins at the latest.
  std::vector<Symbol> FunctionSymbols(uintptr_t bias) const {
    const Elf64_Shdr* table = FindSection(SHT_SYMTAB);
    if (table == nullptr) table = FindSection(SHT_DYNSYM);
    std::vector<Symbol> symbols;
    if (table == nullptr || table->sh_link >= Header()->e_shnum) return symbols;
    const Elf64_Shdr& strings = Sections()[table->sh_link];
    if (!Fits(table->sh_offset, table->sh_size) || !Fits(strings.sh_offset, strings.sh_size)) {
      return symbols;
    }
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(data_ + table->sh_offset);
    const auto* names = reinterpret_cast<const char*>(data_ + strings.sh_offset);
    size_t count = table->sh_size / sizeof(Elf64_Sym);
    for (size_t i = 0; i < count; ++i) {
      const Elf64_Sym& s = syms[i];
      int type = ELF64_ST_TYPE(s.st_info);
      if ((type != STT_FUNC && type != STT_GNU_IFUNC) || s.st_shndx == SHN_UNDEF ||
          s.st_value == 0 || s.st_name >= strings.sh_size || names[s.st_name] == '\0') {
        continue;
      }
      // A name must end inside the string table.
      if (std::memchr(names + s.st_name, '\0', strings.sh_size - s.st_name) == nullptr) continue;
      int bind = ELF64_ST_BIND(s.st_info);
      int rank = bind == STB_GLOBAL ? 0 : bind == STB_WEAK ? 1 : 2;
      uintptr_t start = bias + s.st_value;
      uintptr_t end = start + s.st_size;
      // A symbol without a size (a label in assembly) reaches to the next symbol, but
      // never past the end of its section.
      if (s.st_size == 0 && s.st_shndx < Header()->e_shnum) {
        const Elf64_Shdr& section = Sections()[s.st_shndx];
        end = bias + section.sh_addr + section.sh_size;
      }
      symbols.push_back({start, end, names + s.st_name, rank});
    }
    std::sort(symbols.begin(), symbols.end(), [](const Symbol& a, const Symbol& b) {
      return a.start != b.start ? a.start < b.start : a.rank < b.rank;
    });
    symbols.erase(std::unique(symbols.begin(), symbols.end(),
                              [](const Symbol& a, const Symbol& b) { return a.start == b.start; }),
                  symbols.end());
    for (size_t i = 0; i < symbols.size(); ++i) {
      uintptr_t next = i + 1 < symbols.size() ? symbols[i + 1].start : UINTPTR_MAX;
      if (symbols[i].end <= symbols[i].start || symbols[i].end > next) symbols[i].end = next;
    }
    return symbols;
  }

 private:
  const Elf64_Ehdr* Header() const { return reinterpret_cast<const Elf64_Ehdr*>(data_); }
  const Elf64_Shdr* Sections() const {
    return reinterpret_cast<const Elf64_Shdr*>(data_ + Header()->e_shoff);
  }
  bool Fits(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  const Elf64_Shdr* FindSection(uint32_t type) const {
    for (int i = 0; i < Header()->e_shnum; ++i) {
      if (Sections()[i].sh_type == type) return &Sections()[i];
    }
    return nullptr;
  }

  const unsigned char* data_;
  size_t size_;
};

// What the loader's program headers say of one module, read from memory alone.
struct PhdrInfo {
  std::string name;  // the loader's; empty for the main program
  uintptr_t bias = 0;
  uintptr_t lo = UINTPTR_MAX;
  uintptr_t hi = 0;
  bool vdso = false;
  // Its executable segments as the kernel maps them, whole pages of the file: the bounds
  // and file offset of each, the rest of the entry left to the caller.
  std::vector<Module> code;
  std::string build_id;
};

int CollectPhdr(dl_phdr_info* info, size_t, void* data) {
  auto* out = static_cast<std::vector<PhdrInfo>*>(data);
  PhdrInfo module;
  module.name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  module.bias = info->dlpi_addr;
  uintptr_t vdso = getauxval(AT_SYSINFO_EHDR);
  uintptr_t page = getauxval(AT_PAGESZ);
  if (page == 0) page = 4096;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t start = module.bias + ph.p_vaddr;
    module.lo = std::min(module.lo, start);
    module.hi = std::max(module.hi, start + ph.p_memsz);
    if (ph.p_offset == 0 && start == vdso) module.vdso = true;
    if ((ph.p_flags & PF_X) != 0 && ph.p_filesz > 0) {
      Module& segment = module.code.emplace_back();
      segment.start = start & ~(page - 1);
      segment.limit = (start + ph.p_filesz + page - 1) & ~(page - 1);
      segment.file_offset = ph.p_offset & ~(uint64_t{page} - 1);
    }
  }
  // Notes are read where they are loaded; a note segment that no loaded segment holds is
  // not in memory to read.
  for (int i = 0; i < info->dlpi_phnum && module.build_id.empty(); ++i) {
    const auto& note = info->dlpi_phdr[i];
    if (note.p_type != PT_NOTE) continue;
    bool loaded = false;
    for (int j = 0; j < info->dlpi_phnum && !loaded; ++j) {
      const auto& load = info->dlpi_phdr[j];
      loaded = load.p_type == PT_LOAD && note.p_vaddr >= load.p_vaddr &&
               note.p_memsz <= load.p_filesz &&
               note.p_vaddr - load.p_vaddr <= load.p_filesz - note.p_memsz;
    }
    if (!loaded) continue;
    module.build_id =
        BuildIdOfNotes(reinterpret_cast<const unsigned char*>(module.bias + note.p_vaddr),
                       note.p_memsz, note.p_align == 8 ? 8 : 4);
  }
  if (module.lo < module.hi) out->push_back(std::move(module));
  return 0;
}

std::vector<PhdrInfo> LoadedPhdrs() {
  std::vector<PhdrInfo> found;
  dl_iterate_phdr(CollectPhdr, &found);
  return found;
}

std::string ModulePath(const PhdrInfo& info) {
  if (info.vdso) return std::string(kVdsoPath);
  return info.name.empty() ? ExecutablePath() : info.name;
}

// Maps a module file for good: symbol names point into the mapping.
std::pair<const unsigned char*, size_t> MapFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {nullptr, 0};
  struct stat st;
  void* data = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  }
  close(fd);
  if (data == MAP_FAILED) return {nullptr, 0};
  return {static_cast<const unsigned char*>(data), static_cast<size_t>(st.st_size)};
}

// The vdso is an ELF image in memory, section headers included.
std::pair<const unsigned char*, size_t> VdsoImage() {
  const auto* data = reinterpret_cast<const unsigned char*>(getauxval(AT_SYSINFO_EHDR));
  if (data == nullptr) return {nullptr, 0};
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(data);
  return {data, eh->e_shoff + size_t{eh->e_shnum} * eh->e_shentsize};
}

// Modules from the loader's program headers; symbols from each module's ELF file (the vdso's
// image in memory), left mapped for good, since the names point into it.
class ElfModules : public internal::ModuleSource {
 public:
  std::vector<internal::ListedModule> ListModules() override {
    std::vector<internal::ListedModule> modules;
    for (const PhdrInfo& info : LoadedPhdrs()) {
      internal::ListedModule& module = modules.emplace_back();
      module.lo = info.lo;
      module.hi = info.hi;
      module.bias = info.bias;
      module.path = ModulePath(info);
      module.main_program = info.name.empty() && !info.vdso;
    }
    return modules;
  }

  internal::ModuleSymbols ReadSymbols(const internal::ListedModule& module) override {
    internal::ModuleSymbols read;
    auto [image, size] = module.path == kVdsoPath ? VdsoImage() : MapFile(module.path);
    ElfImage elf(image, size);
    if (image == nullptr || !elf.Valid()) return read;
    for (const Symbol& symbol : elf.FunctionSymbols(module.bias)) {
      read.symbols.push_back({symbol.start, symbol.end, symbol.name});
    }
    return read;
  }

  // The symbols alone bound each function.
  uintptr_t UnwindEntryStart(const internal::ListedModule&, uintptr_t) override { return 0; }
};

// Changes whenever the loader adds or removes a module.
uint64_t LoadGeneration() {
  uint64_t generation = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t size, void* data) {
        if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof(info->dlpi_subs)) {
          *static_cast<uint64_t*>(data) = info->dlpi_adds * 0x10000 + info->dlpi_subs;
        }
        return 1;
      },
      &generation);
  return generation;
}

// From the loader's program headers, in memory: each executable segment of each module is
// a mapping, with the page bounds and file offset that the kernel maps it at. Only modules
// with a file (or the vdso) count, as a mapping table names files.
std::vector<Module> ReadExecutableModules() {
  std::vector<Module> modules;
  for (const PhdrInfo& info : LoadedPhdrs()) {
    std::string path = ModulePath(info);
    if (path != kVdsoPath && !path.starts_with('/')) continue;
    for (Module m : info.code) {
      m.path = path;
      m.build_id = info.build_id;
      m.main_program = info.name.empty() && !info.vdso;
      modules.push_back(std::move(m));
    }
  }
  std::stable_partition(modules.begin(), modules.end(),
                        [](const Module& m) { return m.main_program; });
  return modules;
}

}  // namespace

internal::ModuleSource& internal::LoadedModules() {
  static auto* modules = new ElfModules;  // never destroyed: the cache outlives main
  return *modules;
}

// Read once for as long as the loader changes nothing: every profile written asks.
std::vector<Module> ExecutableModules() {
  static std::mutex mu;
  static uint64_t generation = 0;
  static std::vector<Module>* modules = nullptr;  // never destroyed: profiles outlive main
  std::lock_guard lock(mu);
  uint64_t now = LoadGeneration();
  if (modules == nullptr || now != generation) {
    if (modules == nullptr) modules = new std::vector<Module>;
    *modules = ReadExecutableModules();
    generation = now;
  }
  return *modules;
}

}  // namespace platform
