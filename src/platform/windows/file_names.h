#pragma once

// A file name as the Windows side of the runtime layer and run-report hand it to the
// system's wide file functions.

#include <string>
#include <string_view>

namespace platform::internal {

// The UTF-8 `name` as common/file_names.h's FileNameToOpen gives it, against the process's
// current directory and, for a name like "D:x", drive D's.
std::u16string FileNameToOpen(std::string_view name);

}  // namespace platform::internal
