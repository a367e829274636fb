#pragma once

// The value kinds of the harness flags: for each kind one parse function (text in; the value
// or the reason text of a refusal out) and one text form, the form that default texts and
// the usage listing show.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "harness/flags/settings.h"

namespace harness::flags {

// A value read from text, or the reason it was refused.
template <typename T>
struct Parsed {
  std::optional<T> value;
  std::string reason;  // set exactly when value is empty

  bool ok() const { return value.has_value(); }
};

inline constexpr char kParseError[] = "parse error";
inline constexpr char kOutOfRange[] = "value out of range";
inline constexpr char kInvalidCount[] = "invalid count";
inline constexpr char kInvalidDuration[] = "invalid duration";

// Boolean: "1" "t" "T" "TRUE" "true" "True" and "0" "f" "F" "FALSE" "false" "False".
//   "T" -> true   "0" -> false   "yes", "", "tRUE" -> "parse error"
Parsed<bool> ParseBool(std::string_view text);
std::string BoolText(bool value);  // "true" or "false"

// Signed and unsigned 64-bit integers. An optional sign (signed kind only), then digits in
// base 2 ("0b"/"0B"), 8 ("0o"/"0O" or a leading "0"), 16 ("0x"/"0X") or 10. Underscores may
// stand between digits, or between a base prefix and a digit. A number that outgrows 64
// bits is out of range at once, whatever follows it.
//   "0x10" -> 16   "010" -> 8   "0b101" -> 5   "1_000" -> 1000   "0x_1f" -> 31
//   "_1", "1__0", "1_", "0x", "9a" -> "parse error"
//   ParseInt("-0x8000000000000000") -> INT64_MIN, ParseInt("9223372036854775808") ->
//   "value out of range", ParseUint("-1") -> "parse error",
//   ParseUint("99999999999999999999z") -> "value out of range"
Parsed<int64_t> ParseInt(std::string_view text);
Parsed<uint64_t> ParseUint(std::string_view text);
std::string IntText(int64_t value);    // -12 -> "-12"
std::string UintText(uint64_t value);  // 12 -> "12"

// Text: every text is accepted as it is.
Parsed<std::string> ParseString(std::string_view text);
std::string StringText(const std::string& value);

// Duration in nanoseconds, in ParseDuration's syntax; zero and negative values are fine.
//   "1h30m" -> 5400000000000   "-5s" -> -5000000000   "10" -> "parse error"
// Its text form is DurationText (duration.h).
Parsed<int64_t> ParseDurationValue(std::string_view text);

// Verbosity: "true" (verbose), "false" (quiet) or base::run_text::kConverterWord (verbose,
// converter mode); nothing else, not even the other boolean texts.
//   "tojson" -> {true, true}   "1" -> "invalid flag -test.v=1"
Parsed<Verbosity> ParseVerbosity(std::string_view text);
std::string VerbosityText(const Verbosity& value);  // "tojson", "true" or "false"

// Duration or count. Text ending in "x" is a count: a decimal number (optional sign, digits
// only) that may not be negative, nor zero unless `zero_allowed`; otherwise "invalid count".
// Other text is a duration that may not be negative, nor zero unless `zero_allowed`;
// otherwise "invalid duration".
//   "100x" -> count 100   "2s" -> duration 2s   "0x" -> count 0 if zero_allowed
//   "1.5x", "1_0x", "x" -> "invalid count"   "5X", "-1s" -> "invalid duration"
Parsed<DurationOrCount> ParseDurationOrCount(std::string_view text, bool zero_allowed);
// "100x" when the count is above zero, else the duration text: {0, 100} -> "100x",
// {60s, 0} -> "1m0s".
std::string DurationOrCountText(const DurationOrCount& value);

}  // namespace harness::flags
