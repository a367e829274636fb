// Lists the symbols of a static executable that its no-argument run touches, hot first, for
// the linker's symbol-ordering file (tools/startup_order.sh writes src/entry/startup_order.txt).
//
// Why: the kernel maps a file-backed page together with the cached pages of its aligned
// 64 KiB window, so the run's peak memory is set by how many windows its code and data
// are spread over, not by how much of them it uses. Placing what the run touches side by
// side keeps that to a few windows.
//
// Usage: startup_order EXE [MEMORY_LOG [ARGS... [-- ARGS...]...]]
//   The functions that run natively (one instruction at a time under ptrace), in the order
//   they first ran; then, from MEMORY_LOG (the instruction and data address trace of the
//   same run under valgrind's lackey tool, --trace-mem=yes), the functions that ran there
//   only (the string routines picked for another CPU); then the functions that a native
//   run with each group of ARGS adds, group by group (paths the no-argument run takes now
//   and then, and runs that ask for more); and last the data objects that MEMORY_LOG shows
//   the run reading or writing, in the order first touched.
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

struct Symbol {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string name;
  bool code = false;
};

// The defined functions and data objects of EXE's symbol table, sorted by address. A symbol
// without a size (the start-up files' helpers) reaches to the next one.
std::vector<Symbol> ReadSymbols(const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return {};
  struct stat st;
  void* map = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  }
  close(fd);
  if (map == MAP_FAILED) return {};
  const auto* base = static_cast<const unsigned char*>(map);
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
  std::vector<Symbol> symbols;
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_SYMTAB) continue;
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sections[i].sh_offset);
    const char* names =
        reinterpret_cast<const char*>(base + sections[sections[i].sh_link].sh_offset);
    size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (size_t k = 0; k < count; ++k) {
      int type = ELF64_ST_TYPE(syms[k].st_info);
      if (syms[k].st_shndx == SHN_UNDEF || syms[k].st_shndx >= SHN_LORESERVE) continue;
      if ((type != STT_FUNC && type != STT_OBJECT) || syms[k].st_name == 0) continue;
      symbols.push_back({syms[k].st_value, syms[k].st_value + syms[k].st_size,
                         names + syms[k].st_name, type == STT_FUNC});
    }
  }
  std::sort(symbols.begin(), symbols.end(),
            [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
  for (size_t i = 0; i + 1 < symbols.size(); ++i) {
    if (symbols[i].end == symbols[i].start) symbols[i].end = symbols[i + 1].start;
  }
  return symbols;
}

// The symbol that holds `address`, or null.
const Symbol* Find(const std::vector<Symbol>& symbols, uint64_t address) {
  auto it = std::upper_bound(symbols.begin(), symbols.end(), address,
                             [](uint64_t a, const Symbol& s) { return a < s.start; });
  while (it != symbols.begin()) {
    --it;
    if (address < it->end) return &*it;
    // An alias with a size may sit before a sizeless symbol at the same address.
    if (it->start != address) break;
  }
  return nullptr;
}

// Instruction addresses of a run of `argv` (null-terminated), every thread, in the order
// first executed.
std::vector<uint64_t> StepThrough(char** argv) {
  pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv);
    _exit(127);
  }
  int status;
  waitpid(pid, &status, 0);  // stopped at the exec
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE);
  std::vector<uint64_t> order;
  std::unordered_set<uint64_t> seen;
  pid_t thread = pid;
  int live = 1;
  for (;;) {
    int signal = 0;
    if (WIFSTOPPED(status)) {
      int stop = WSTOPSIG(status);
      if (status >> 16 == PTRACE_EVENT_CLONE) {
        ++live;
      } else if (stop != SIGTRAP && stop != SIGSTOP) {
        signal = stop;  // the run's own signals go on to it
      }
      user_regs_struct regs;
      if (ptrace(PTRACE_GETREGS, thread, nullptr, &regs) == 0 && seen.insert(regs.rip).second) {
        order.push_back(regs.rip);
      }
      ptrace(PTRACE_SINGLESTEP, thread, nullptr, reinterpret_cast<void*>(long{signal}));
    } else if (--live == 0) {
      break;
    }
    thread = waitpid(-1, &status, __WALL);
    if (thread < 0) break;
  }
  return order;
}

void Emit(const Symbol* symbol, std::set<std::string>& printed) {
  if (symbol != nullptr && printed.insert(symbol->name).second) {
    std::printf("%s\n", symbol->name.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: startup_order EXE [MEMORY_LOG [ARGS...]]\n");
    return 2;
  }
  std::vector<Symbol> symbols = ReadSymbols(argv[1]);
  if (symbols.empty()) {
    std::fprintf(stderr, "startup_order: no symbol table in %s\n", argv[1]);
    return 1;
  }
  std::set<std::string> printed;
  char* no_args[] = {argv[1], nullptr};
  for (uint64_t pc : StepThrough(no_args)) {
    const Symbol* symbol = Find(symbols, pc);
    if (symbol != nullptr && symbol->code) Emit(symbol, printed);
  }
  if (argc < 3) return 0;
  // Lines "I  0401000,3" (an instruction) and " L 05f9e00,8" (a load; S store, M modify).
  std::vector<const Symbol*> data;
  std::ifstream log(argv[2]);
  for (std::string line; std::getline(log, line);) {
    bool instruction = line.starts_with("I  ");
    bool access = line.starts_with(" L ") || line.starts_with(" S ") || line.starts_with(" M ");
    if (!instruction && !access) continue;
    uint64_t address = std::strtoull(line.c_str() + 3, nullptr, 16);
    const Symbol* symbol = Find(symbols, address);
    if (symbol == nullptr) continue;
    if (instruction && symbol->code) Emit(symbol, printed);
    if (access && !symbol->code) data.push_back(symbol);
  }
  for (int at = 3; at < argc;) {
    std::vector<char*> with_args = {argv[1]};
    for (; at < argc && std::string_view(argv[at]) != "--"; ++at) with_args.push_back(argv[at]);
    ++at;  // past the "--"
    with_args.push_back(nullptr);
    for (uint64_t pc : StepThrough(with_args.data())) {
      const Symbol* symbol = Find(symbols, pc);
      if (symbol != nullptr && symbol->code) Emit(symbol, printed);
    }
  }
  for (const Symbol* symbol : data) Emit(symbol, printed);
  return 0;
}
