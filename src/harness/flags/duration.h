#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace harness::flags {

// Reads a duration in nanoseconds: an optional sign, then "0" alone or one or more parts,
// each a decimal number (with an optional fraction) directly followed by one of the units
// ns, us, µs (U+00B5), μs (U+03BC), ms, s, m, h. Fractions are truncated to whole
// nanoseconds. Empty text, a missing or unknown unit, and values outside the signed 64-bit
// range give nullopt.
//   "1h30m" -> 5400000000000     ".5s" -> 500000000     "1.s" -> 1000000000
//   "-5s"   -> -5000000000       "0"   -> 0             "1.5µs" -> 1500
//   "10"    -> nullopt (no unit) "1d"  -> nullopt       "" -> nullopt
//   "-9223372036854775808ns" -> INT64_MIN    "9223372036854775808ns" -> nullopt
std::optional<int64_t> ParseDuration(std::string_view text);

// The written form of a duration: "0s" for zero; below one second a number with a unit of
// ns, µs (U+00B5) or ms; from one second on hours, minutes and seconds, leading zero
// fields left out. Fractions have no trailing zeros; negative values start with "-".
//   0 -> "0s"   1500 -> "1.5µs"   1500000000 -> "1.5s"   60000000000 -> "1m0s"
//   90000000000 -> "1m30s"   3600000000000 -> "1h0m0s"   -5000000000 -> "-5s"
std::string DurationText(int64_t nanos);

}  // namespace harness::flags
