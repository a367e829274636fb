#pragma once

#include <string_view>

namespace platform::internal {

// Tells the connected FileAccessHook, if any, of an access that is about to be attempted.
// Every OS's file functions call this first.
void ReportFileAccess(std::string_view verb, std::string_view name);

}  // namespace platform::internal
