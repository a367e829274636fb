#include "e2e/process.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/common/command_line_words.h"
#include "platform/text.h"

namespace e2e {
namespace {

std::wstring Wide(const std::string& text) {
  std::u16string wide = platform::Utf8ToUtf16(text);
  return std::wstring(wide.begin(), wide.end());
}

std::string Narrow(std::wstring_view text) {
  return platform::Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::runtime_error Failure(const std::string& what) {
  return std::runtime_error(what + ": " + platform::SystemMessage(GetLastError()));
}

struct Pipe {
  Handle read;
  Handle write;  // inheritable: the child's end
};

Pipe MakePipe() {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) throw Failure("CreatePipe");
  Pipe pipe{Handle(read), Handle(write)};
  // Only the child's end is inherited, or the child would hold its own reader open.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

Handle OpenInput(const std::string& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  std::wstring name = path.empty() ? L"NUL" : Wide(path);
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw Failure("cannot open " + path);
  return Handle(file);
}

// The environment block of CreateProcessW with CREATE_UNICODE_ENVIRONMENT: NAME=VALUE
// strings, each ended by a null, and a null after the last. Microsoft documents the block's
// strings as sorted by name, case-insensitively in Unicode order, without regard to locale.
std::wstring EnvironmentBlock(const std::vector<std::string>& env) {
  std::vector<std::wstring> entries;
  for (const auto& entry : env) entries.push_back(Wide(entry));
  auto name_of = [](const std::wstring& entry) {
    size_t end = entry.find(L'=', 1);  // "=C:=C:\dir" names the drive's directory
    return entry.substr(0, end);
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
    std::wstring x = name_of(a), y = name_of(b);
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& entry : entries) block += entry + L'\0';
  return block + L'\0';
}

std::wstring CommandLine(const std::vector<std::string>& words) {
  std::vector<std::u16string> wide;
  for (const auto& word : words) wide.push_back(platform::Utf8ToUtf16(word));
  std::u16string line = platform::internal::JoinCommandLine(wide);
  return std::wstring(line.begin(), line.end());
}

// Reads `pipe` to its end on a thread of its own, so that neither stream's pipe fills while
// the other is read.
std::thread Drain(HANDLE pipe, std::string& sink) {
  return std::thread([pipe, &sink] {
    char buffer[65536];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof(buffer), &n, nullptr) && n > 0) sink.append(buffer, n);
  });
}

}  // namespace

RunResult StartAndCollect(const std::vector<std::string>& words,
                          const std::vector<std::string>& env, const RunOptions& options) {
  Handle input = OpenInput(options.input);
  Pipe out = MakePipe();
  Pipe err = MakePipe();
  // Closing a read end now leaves its pipe without a reader for the child's whole life.
  if (options.out_closed) out.read.reset();
  if (options.err_closed) err.read.reset();

  // The child inherits its three standard handles and nothing else, so that a run started
  // at the same time on another thread never holds this run's pipes open.
  HANDLE inherited[] = {input.get(), out.write.get(), err.write.get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof(inherited), nullptr, nullptr)) {
    throw Failure("the inherited handles");
  }
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = out.write.get();
  startup.StartupInfo.hStdError = err.write.get();
  startup.lpAttributeList = attributes;

  std::wstring command_line = CommandLine(words);
  std::wstring block = EnvironmentBlock(env);
  std::wstring cwd = Wide(options.cwd);
  PROCESS_INFORMATION process = {};
  // No application name: the system finds the program as the command line's first word,
  // adding ".exe" and searching the path, as CreateProcessW documents.
  BOOL started =
      CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, block.data(),
                     cwd.empty() ? nullptr : cwd.c_str(), &startup.StartupInfo, &process);
  DWORD start_error = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  out.write.reset();
  err.write.reset();
  input.reset();
  if (!started) {
    throw std::runtime_error("cannot start " + words[0] + ": " +
                             platform::SystemMessage(start_error));
  }
  Handle child(process.hProcess);
  CloseHandle(process.hThread);

  RunResult result;
  std::thread readers[2];
  if (out.read) readers[0] = Drain(out.read.get(), result.out);
  if (err.read) readers[1] = Drain(err.read.get(), result.err);
  DWORD waited = WaitForSingleObject(
      child.get(), static_cast<DWORD>(std::max(options.timeout_seconds, 0)) * 1000);
  DWORD code = 128 + 9;
  if (waited == WAIT_OBJECT_0) {
    GetExitCodeProcess(child.get(), &code);
  } else {
    TerminateProcess(child.get(), code);
    WaitForSingleObject(child.get(), INFINITE);
  }
  for (auto& reader : readers) {
    if (reader.joinable()) reader.join();
  }
  result.status = static_cast<int>(code);
  return result;
}

bool SuiteIsWindowsProgram() { return true; }

// Wine's ntdll.dll exports its version, which no Windows system's does.
bool SystemIsWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return env;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    env.push_back(Narrow(entry));
  }
  FreeEnvironmentStringsW(block);
  return env;
}

}  // namespace e2e
