#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness::run {

// The -test.shuffle value read as a seed: "on" takes `now_nanos`, any other value must be a
// signed 64-bit decimal ("+" or "-", then digits only). "off" is handled by the caller.
//   "42" -> 42    "+42" -> 42    "on" -> now_nanos
//   "Off" -> error `std::from_chars: parsing "Off": invalid syntax`
//   "9223372036854775808" -> error `...: value out of range`
struct SeedResult {
  int64_t seed = 0;
  std::optional<std::string> error;  // the conversion error text
};
SeedResult ParseShuffleSeed(std::string_view value, int64_t now_nanos);

// The CPU list from -test.cpu: comma-separated positive decimals, blanks around each piece
// removed and empty pieces skipped; an empty list becomes {current_cpus}.
//   "1,,2" -> {1, 2}    " 2 " -> {2}    " , " -> {current_cpus}
//   "0" -> invalid piece "0"    "1.5" -> invalid piece "1.5"
//   "9223372036854775807" -> {9223372036854775807}
//   "9223372036854775808" -> invalid piece (a count must fit 64 bits)
struct CpuListResult {
  std::vector<int64_t> cpus;
  std::optional<std::string> invalid_piece;
};
CpuListResult ParseCpuList(std::string_view value, int64_t current_cpus);

}  // namespace harness::run
