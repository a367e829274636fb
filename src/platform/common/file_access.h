#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/text.h"

namespace platform::internal {

// Tells the connected FileAccessHook, if any, of an access that is about to be attempted.
// Every OS's file functions call this first.
void ReportFileAccess(std::string_view verb, std::string_view name);

// The error of a file operation that the system refused: "OP NAME: the system's message".
//   ("open", "out/cpu.prof", ENOENT) -> "open out/cpu.prof: No such file or directory"
base::Error FileError(std::string_view op, const std::string& name, SystemErrorCode code);

}  // namespace platform::internal
