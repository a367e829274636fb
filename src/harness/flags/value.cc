#include "harness/flags/value.h"

#include <array>
#include <limits>

#include "base/ascii.h"
#include "base/run_text.h"
#include "harness/flags/duration.h"

namespace harness::flags {
namespace {

template <typename T>
Parsed<T> Refuse(std::string reason) {
  return {std::nullopt, std::move(reason)};
}

using base::AsciiLower;
using base::IsDigit;

// The value of c as a digit of any base up to 36; 36 for characters that are no digit.
int DigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  const char lower = AsciiLower(c);
  if (lower >= 'a' && lower <= 'z') return lower - 'a' + 10;
  return 36;
}

// Whether the underscores of an unsigned number stand where digit separators may: each
// between two digits or between a base prefix and a digit, none at the end. Only called
// after every other character proved a digit of the base.
//   "1_000" -> true   "0x_f" -> true   "0_7" -> true   "_1", "1__0", "1_" -> false
bool UnderscoresOk(std::string_view s, bool has_prefix, bool hex) {
  auto is_digit = [hex](char c) { return hex ? base::IsHexDigit(c) : IsDigit(c); };
  size_t i = has_prefix ? 2 : 0;
  bool after_digit = has_prefix;  // a base prefix counts as a digit before an underscore
  for (; i < s.size(); ++i) {
    if (s[i] == '_') {
      if (!after_digit || i + 1 == s.size() || !is_digit(s[i + 1])) return false;
      after_digit = false;
    } else {
      after_digit = is_digit(s[i]);
    }
  }
  return true;
}

// The unsigned part of both integer kinds: base prefix, digits, underscores.
Parsed<uint64_t> ParseMagnitude(std::string_view s) {
  if (s.empty()) return Refuse<uint64_t>(kParseError);

  int base = 10;
  size_t start = 0;
  bool has_prefix = false;
  if (s[0] == '0') {
    const char marker = s.size() >= 3 ? AsciiLower(s[1]) : '\0';
    if (marker == 'b' || marker == 'o' || marker == 'x') {
      base = marker == 'b' ? 2 : marker == 'o' ? 8 : 16;
      start = 2;
      has_prefix = true;
    } else {
      base = 8;
      start = 1;
    }
  }

  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  bool underscores = false;
  for (size_t i = start; i < s.size(); ++i) {
    if (s[i] == '_') {
      underscores = true;
      continue;
    }
    const int digit = DigitValue(s[i]);
    if (digit >= base) return Refuse<uint64_t>(kParseError);
    if (value > (kMax - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
      return Refuse<uint64_t>(kOutOfRange);
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  if (underscores && !UnderscoresOk(s, has_prefix, base == 16)) {
    return Refuse<uint64_t>(kParseError);
  }
  return {value, {}};
}

}  // namespace

Parsed<bool> ParseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue{"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse{"0", "f", "F", "FALSE", "false", "False"};
  for (std::string_view t : kTrue) {
    if (text == t) return {true, {}};
  }
  for (std::string_view f : kFalse) {
    if (text == f) return {false, {}};
  }
  return Refuse<bool>(kParseError);
}

std::string BoolText(bool value) { return value ? "true" : "false"; }

Parsed<int64_t> ParseInt(std::string_view text) {
  bool negative = false;
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  Parsed<uint64_t> magnitude = ParseMagnitude(digits);
  if (!magnitude.ok()) return Refuse<int64_t>(std::move(magnitude.reason));
  constexpr uint64_t kMaxPositive = std::numeric_limits<int64_t>::max();
  if (*magnitude.value > kMaxPositive + (negative ? 1 : 0)) return Refuse<int64_t>(kOutOfRange);
  // Negated in unsigned arithmetic so that 2^63 becomes INT64_MIN without overflow.
  const uint64_t bits = negative ? 0 - *magnitude.value : *magnitude.value;
  return {static_cast<int64_t>(bits), {}};
}

Parsed<uint64_t> ParseUint(std::string_view text) { return ParseMagnitude(text); }

std::string IntText(int64_t value) { return std::to_string(value); }

std::string UintText(uint64_t value) { return std::to_string(value); }

Parsed<std::string> ParseString(std::string_view text) { return {std::string(text), {}}; }

std::string StringText(const std::string& value) { return value; }

Parsed<int64_t> ParseDurationValue(std::string_view text) {
  std::optional<int64_t> nanos = ParseDuration(text);
  if (!nanos) return Refuse<int64_t>(kParseError);
  return {*nanos, {}};
}

Parsed<Verbosity> ParseVerbosity(std::string_view text) {
  if (text == "true") return {Verbosity{true, false}, {}};
  if (text == "false") return {Verbosity{false, false}, {}};
  if (text == base::run_text::kConverterWord) return {Verbosity{true, true}, {}};
  return Refuse<Verbosity>("invalid flag -test.v=" + std::string(text));
}

std::string VerbosityText(const Verbosity& value) {
  if (value.converter) return std::string(base::run_text::kConverterWord);
  return BoolText(value.verbose);
}

Parsed<DurationOrCount> ParseDurationOrCount(std::string_view text, bool zero_allowed) {
  if (!text.empty() && text.back() == 'x') {
    // Plain decimal only: no base prefixes and no underscores in the count form.
    std::string_view digits = text.substr(0, text.size() - 1);
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    if (digits.empty()) return Refuse<DurationOrCount>(kInvalidCount);
    // A count beyond the signed range is refused also when negative: no negative count
    // is accepted anyway, so -2^63 needs no case of its own.
    constexpr uint64_t kMaxCount = std::numeric_limits<int64_t>::max();
    uint64_t count = 0;
    for (char c : digits) {
      if (!IsDigit(c)) return Refuse<DurationOrCount>(kInvalidCount);
      const auto digit = static_cast<uint64_t>(c - '0');
      if (count > (kMaxCount - digit) / 10) return Refuse<DurationOrCount>(kInvalidCount);
      count = count * 10 + digit;
    }
    if ((negative && count > 0) || (count == 0 && !zero_allowed)) {
      return Refuse<DurationOrCount>(kInvalidCount);
    }
    return {DurationOrCount{0, static_cast<int64_t>(count)}, {}};
  }

  std::optional<int64_t> nanos = ParseDuration(text);
  if (!nanos || *nanos < 0 || (*nanos == 0 && !zero_allowed)) {
    return Refuse<DurationOrCount>(kInvalidDuration);
  }
  return {DurationOrCount{*nanos, 0}, {}};
}

std::string DurationOrCountText(const DurationOrCount& value) {
  if (value.count > 0) return std::to_string(value.count) + "x";
  return DurationText(value.duration);
}

}  // namespace harness::flags
