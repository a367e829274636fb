#pragma once

#include <cstdint>
#include <string>

namespace base {

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

// "0x" and the lowercase hexadecimal digits of `value`, without leading zeros.
//   0 -> "0x0"    0x401a2f -> "0x401a2f"
std::string HexAddress(uint64_t value);

}  // namespace base
