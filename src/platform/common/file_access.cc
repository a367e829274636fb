#include "platform/common/file_access.h"

#include <atomic>

#include "platform/files.h"

namespace platform {
namespace {

// The hook is read by whichever thread opens a file (the CPU profile writer among them),
// so it is a single atomic pointer. A hook that has been disconnected may still receive a
// call that loaded it just before; hooks therefore live as long as the process.
std::atomic<FileAccessHook*> connected_hook{nullptr};

}  // namespace

void SetFileAccessHook(FileAccessHook* hook) {
  connected_hook.store(hook, std::memory_order_release);
}

namespace internal {

void ReportFileAccess(std::string_view verb, std::string_view name) {
  if (FileAccessHook* hook = connected_hook.load(std::memory_order_acquire)) {
    hook->OnFileAccess(verb, name);
  }
}

base::Error FileError(std::string_view op, const std::string& name, SystemErrorCode code) {
  std::string text(op);
  text += " ";
  text += name;
  text += ": ";
  text += SystemMessage(code);
  return base::Error::Of(std::move(text));
}

}  // namespace internal
}  // namespace platform
