#pragma once

#include <cstdint>
#include <string>

#include "base/ascii.h"

namespace base {

// "0x" and the lowercase hexadecimal digits of `value`, without leading zeros.
//   0 -> "0x0"    0x401a2f -> "0x401a2f"
std::string HexAddress(uint64_t value);

}  // namespace base
