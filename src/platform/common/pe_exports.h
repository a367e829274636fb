#pragma once

// The functions that a Windows module exports by name, read from its export directory: what
// names the code of a system DLL, which ships without symbols. Pure and OS-free, so that
// every build tests it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::internal {

struct ExportedFunction {
  uint32_t start = 0;  // offsets from the module's base
  uint32_t end = 0;
  std::string name;
};

// The exports of the module image `image`, laid out as the loader maps it (each section at
// its offset from the base, `image` running from the base over the whole image), that lie
// in sections of code, sorted by start. Each ends where the next begins, or at the end of
// its section: an address belongs to the nearest export below it. Exports forwarded to
// another module, exports of data and exports by ordinal alone are left out; of several
// names for one address the first in the name table (which is sorted) is kept. Nothing for
// an image whose headers or export directory do not hold together; reads nothing outside
// `image`.
//   image of a DLL exporting "Alpha" at 0x1000 and "Beta" at 0x1040, code 0x1000-0x1100
//     -> {{0x1000, 0x1040, "Alpha"}, {0x1040, 0x1100, "Beta"}}
std::vector<ExportedFunction> ExportedFunctions(std::string_view image);

}  // namespace platform::internal
