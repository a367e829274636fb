#pragma once

#include <string>
#include <string_view>

namespace harness::profiles {

// Where a profile or trace file named `name` goes under -test.outputdir: names that are
// absolute or carry a drive letter stay as they are, others are joined to the directory
// with `separator` exactly as both stand (nothing is cleaned, the directory is not looked at).
//   ("",     "cpu.prof",      '/')  -> "cpu.prof"
//   ("out",  "",              '/')  -> ""
//   ("out",  "cpu.prof",      '/')  -> "out/cpu.prof"
//   ("out",  "cpu.prof",      '\\') -> "out\cpu.prof"
//   ("out\", "cpu.prof",      '\\') -> "out\\cpu.prof"
//   ("out",  "..\cpu.prof",   '\\') -> "out\..\cpu.prof"
//   ("out",  "C:cpu.prof",    '/')  -> "C:cpu.prof"
//   ("out",  "/tmp/cpu.prof", '\\') -> "/tmp/cpu.prof"
//   ("out",  "\cpu.prof",     '/')  -> "\cpu.prof"
//   ("out",  "1:cpu.prof",    '/')  -> "out/1:cpu.prof"
std::string OutputPath(std::string_view outputdir, std::string_view name, char separator);

}  // namespace harness::profiles
