#include "report/system.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/common/command_line_words.h"
#include "platform/text.h"
#include "platform/windows/file_names.h"
#include "report/held_file_retry.h"

namespace report::sys {
namespace {

// The codes that the OS-free retry waits on are this system's.
static_assert(kAccessDenied == ERROR_ACCESS_DENIED && kSharingViolation == ERROR_SHARING_VIOLATION);

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

// The wide functions' strings: wchar_t is a UTF-16 unit on this system.
const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
std::u16string_view Utf16(std::wstring_view text) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

base::Error SystemError(DWORD code) { return base::Error::Of(platform::SystemMessage(code)); }

base::Error WriteAll(HANDLE handle, std::string_view bytes) {
  platform::SystemErrorCode code =
      platform::WriteWhole(reinterpret_cast<platform::SystemHandle>(handle), bytes);
  return code == 0 ? base::Error::None() : SystemError(code);
}

// A pipe whose writers have all gone reads as its end.
base::Result<size_t> ReadSome(HANDLE handle, char* buffer, size_t size) {
  DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD read = 0;
  if (ReadFile(handle, buffer, chunk, &read, nullptr))
    return {static_cast<size_t>(read), base::Error::None()};
  DWORD code = GetLastError();
  if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return {0, base::Error::None()};
  return {0, SystemError(code)};
}

// The program's command line, quoted for the C runtime's argument splitting that reads it.
std::u16string CommandLineOf(const std::vector<std::string>& words) {
  std::vector<std::u16string> wide_words;
  for (const std::string& word : words) wide_words.push_back(Utf8ToUtf16(word));
  return platform::internal::JoinCommandLine(wide_words);
}

class WindowsChild : public Child {
 public:
  WindowsChild(HANDLE process, HANDLE pipe) : process_(process), pipe_(pipe) {}
  ~WindowsChild() override {
    if (pipe_ != nullptr) CloseHandle(pipe_);
    CloseHandle(process_);
  }

  base::Result<size_t> Read(char* buffer, size_t size) override {
    return ReadSome(pipe_, buffer, size);
  }

  ExitStatus Wait() override {
    if (pipe_ != nullptr) {
      CloseHandle(pipe_);
      pipe_ = nullptr;
    }
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return {static_cast<int>(code), 0};
  }

 private:
  HANDLE process_;
  HANDLE pipe_;
};

class WindowsTemporaryFile : public TemporaryFile {
 public:
  WindowsTemporaryFile(std::u16string path, std::u16string temp, HANDLE file)
      : path_(std::move(path)), temp_(std::move(temp)), file_(file) {}

  base::Error Write(std::string_view bytes) override { return WriteAll(file_, bytes); }

  base::Error Close() override {
    bool closed = CloseHandle(file_);
    base::Error error = closed ? base::Error::None() : SystemError(GetLastError());
    file_ = INVALID_HANDLE_VALUE;
    return error;
  }

  // A scanner or indexer that holds either file for a moment is waited for
  // (report/held_file_retry.h).
  base::Error Rename() override {
    DWORD code = RetryWhileHeld(
        [&]() -> uint32_t {
          return MoveFileExW(Wide(temp_), Wide(path_), MOVEFILE_REPLACE_EXISTING) ? 0
                                                                                  : GetLastError();
        },
        [](std::chrono::milliseconds wait) { Sleep(static_cast<DWORD>(wait.count())); });
    return code == 0 ? base::Error::None() : SystemError(code);
  }

  void Remove() override { DeleteFileW(Wide(temp_)); }

 private:
  std::u16string path_;
  std::u16string temp_;
  HANDLE file_;
};

}  // namespace

std::vector<std::string> Arguments(int, char**) {
  // The wide command line: main's narrow words are in the ANSI code page.
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf16ToUtf8(Utf16(words[i])));
  LocalFree(words);
  return arguments;
}

void PrepareStreams() {
  // The standard handles are written with WriteFile, which translates nothing and raises
  // no signal on a closed pipe.
}

base::Error WriteStdout(std::string_view bytes) {
  return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

void WriteStderr(std::string_view bytes) { (void)WriteAll(GetStdHandle(STD_ERROR_HANDLE), bytes); }

bool StdinIsTerminal() { return GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR; }

base::Result<size_t> ReadStdin(char* buffer, size_t size) {
  return ReadSome(GetStdHandle(STD_INPUT_HANDLE), buffer, size);
}

std::string HostName() {
  // The host's own name, not the NetBIOS form that is cut to 15 characters and upper-cased.
  DWORD size = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (GetLastError() != ERROR_MORE_DATA || size == 0) return "";
  std::u16string name(size, u'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, reinterpret_cast<wchar_t*>(name.data()),
                          &size)) {
    return "";
  }
  name.resize(size);
  return Utf16ToUtf8(name);
}

base::Result<std::unique_ptr<Child>> StartChild(const std::vector<std::string>& words) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inheritable, 0)) return {nullptr, SystemError(GetLastError())};
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  // The child reads run-report's standard input, through a copy that it may inherit.
  HANDLE input = nullptr;
  HANDLE own_input = GetStdHandle(STD_INPUT_HANDLE);
  if (own_input != nullptr && own_input != INVALID_HANDLE_VALUE) {
    DuplicateHandle(GetCurrentProcess(), own_input, GetCurrentProcess(), &input, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
  }

  std::u16string line = CommandLineOf(words);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = write;
  startup.hStdError = write;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr,
                                TRUE, 0, nullptr, nullptr, &startup, &process);
  DWORD code = GetLastError();
  // Only the child may hold the pipe's writing end, or its end would never be read.
  CloseHandle(write);
  if (input != nullptr) CloseHandle(input);
  if (!started) {
    CloseHandle(read);
    return {nullptr, SystemError(code)};
  }
  CloseHandle(process.hThread);
  return {std::make_unique<WindowsChild>(process.hProcess, read), base::Error::None()};
}

base::Result<std::unique_ptr<PendingFile>> CreatePendingFile(const std::string& path) {
  // Each name in the form that reaches a long one (platform/common/file_names.h); the
  // temporary name's longer end can make it long where the final name is not.
  std::u16string wide_path = platform::internal::FileNameToOpen(path);
  std::u16string temp =
      platform::internal::FileNameToOpen(path + ".tmp-" + std::to_string(GetCurrentProcessId()) +
                                         "-" + std::to_string(GetTickCount64()));
  HANDLE file = CreateFileW(Wide(temp), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {nullptr, SystemError(GetLastError())};
  return {std::make_unique<PendingFile>(
              std::make_unique<WindowsTemporaryFile>(std::move(wide_path), std::move(temp), file)),
          base::Error::None()};
}

}  // namespace report::sys
