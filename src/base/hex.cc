/*
 * Takes the low four bits per pass and prepends their digit, lowest first.
 */
#include "base/hex.h"

namespace base {

std::string HexAddress(uint64_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), kLowerHexDigits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + digits;
}

}  // namespace base
