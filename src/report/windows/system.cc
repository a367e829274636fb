#include "report/system.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "platform/common/command_line_words.h"
#include "platform/windows/text.h"

namespace report::sys {
namespace {

using platform::internal::SystemMessage;
using platform::internal::Utf8ToWide;
using platform::internal::WideToUtf8;

bool WriteAll(HANDLE handle, std::string_view bytes, std::string& error) {
  uint32_t code = platform::internal::WriteWhole(handle, bytes);
  if (code != 0) error = SystemMessage(code);
  return code == 0;
}

// A pipe whose writers have all gone reads as its end.
long ReadSome(HANDLE handle, char* buffer, size_t size, std::string& error) {
  DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD read = 0;
  if (ReadFile(handle, buffer, chunk, &read, nullptr)) return static_cast<long>(read);
  DWORD code = GetLastError();
  if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
  error = SystemMessage(code);
  return -1;
}

// The program's command line, quoted for the C runtime's argument splitting that reads it.
std::wstring CommandLineOf(const std::vector<std::string>& words) {
  std::vector<std::u16string> wide_words;
  for (const std::string& word : words) {
    std::wstring wide = Utf8ToWide(word);
    wide_words.emplace_back(wide.begin(), wide.end());
  }
  std::u16string line = platform::internal::JoinCommandLine(wide_words);
  return std::wstring(line.begin(), line.end());
}

class WindowsChild : public Child {
 public:
  WindowsChild(HANDLE process, HANDLE pipe) : process_(process), pipe_(pipe) {}
  ~WindowsChild() override {
    if (pipe_ != nullptr) CloseHandle(pipe_);
    CloseHandle(process_);
  }

  long Read(char* buffer, size_t size, std::string& error) override {
    return ReadSome(pipe_, buffer, size, error);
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
  WindowsTemporaryFile(std::wstring path, std::wstring temp, HANDLE file)
      : path_(std::move(path)), temp_(std::move(temp)), file_(file) {}

  bool Write(std::string_view bytes, std::string& error) override {
    return WriteAll(file_, bytes, error);
  }

  bool Close(std::string& error) override {
    bool closed = CloseHandle(file_);
    if (!closed) error = SystemMessage(GetLastError());
    file_ = INVALID_HANDLE_VALUE;
    return closed;
  }

  bool Rename(std::string& error) override {
    if (MoveFileExW(temp_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    error = SystemMessage(GetLastError());
    return false;
  }

  void Remove() override { DeleteFileW(temp_.c_str()); }

 private:
  std::wstring path_;
  std::wstring temp_;
  HANDLE file_;
};

}  // namespace

std::vector<std::string> Arguments(int, char**) {
  // The wide command line: main's narrow words are in the ANSI code page.
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(WideToUtf8(words[i]));
  LocalFree(words);
  return arguments;
}

void PrepareStreams() {
  // The standard handles are written with WriteFile, which translates nothing and raises
  // no signal on a closed pipe.
}

bool WriteStdout(std::string_view bytes, std::string& error) {
  return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes, error);
}

void WriteStderr(std::string_view bytes) {
  std::string ignored;
  WriteAll(GetStdHandle(STD_ERROR_HANDLE), bytes, ignored);
}

bool StdinIsTerminal() { return GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR; }

long ReadStdin(char* buffer, size_t size, std::string& error) {
  return ReadSome(GetStdHandle(STD_INPUT_HANDLE), buffer, size, error);
}

std::string HostName() {
  // The host's own name, not the NetBIOS form that is cut to 15 characters and upper-cased.
  DWORD size = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (GetLastError() != ERROR_MORE_DATA || size == 0) return "";
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return "";
  name.resize(size);
  return WideToUtf8(name);
}

std::unique_ptr<Child> StartChild(const std::vector<std::string>& words, std::string& error) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inheritable, 0)) {
    error = SystemMessage(GetLastError());
    return nullptr;
  }
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  // The child reads run-report's standard input, through a copy that it may inherit.
  HANDLE input = nullptr;
  HANDLE own_input = GetStdHandle(STD_INPUT_HANDLE);
  if (own_input != nullptr && own_input != INVALID_HANDLE_VALUE) {
    DuplicateHandle(GetCurrentProcess(), own_input, GetCurrentProcess(), &input, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
  }

  std::wstring line = CommandLineOf(words);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = write;
  startup.hStdError = write;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &process);
  DWORD code = GetLastError();
  // Only the child may hold the pipe's writing end, or its end would never be read.
  CloseHandle(write);
  if (input != nullptr) CloseHandle(input);
  if (!started) {
    CloseHandle(read);
    error = SystemMessage(code);
    return nullptr;
  }
  CloseHandle(process.hThread);
  return std::make_unique<WindowsChild>(process.hProcess, read);
}

std::unique_ptr<PendingFile> CreatePendingFile(const std::string& path, std::string& error) {
  std::wstring wide_path = Utf8ToWide(path);
  std::wstring temp = wide_path + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(GetTickCount64());
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = SystemMessage(GetLastError());
    return nullptr;
  }
  return std::make_unique<PendingFile>(
      std::make_unique<WindowsTemporaryFile>(std::move(wide_path), std::move(temp), file));
}

}  // namespace report::sys
