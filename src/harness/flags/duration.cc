/*
 * Converts durations between text and signed 64-bit nanoseconds. Parsing eats a string view from
 * the front: each helper removes what it has read, and every number with its unit is added to an
 * unsigned total that gets its sign only at the end. Writing goes the other way, splitting the
 * magnitude into hours, minutes and seconds, or choosing one smaller unit below a second.
 */
#include "harness/flags/duration.h"

#include <array>

#include "base/ascii.h"

namespace harness::flags {
namespace {

// Magnitudes are kept unsigned so that the most negative duration, whose magnitude is one
// above the largest positive one, can be read and written.
constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;

constexpr uint64_t kNanosecond = 1;
constexpr uint64_t kMicrosecond = 1000 * kNanosecond;
constexpr uint64_t kMillisecond = 1000 * kMicrosecond;
constexpr uint64_t kSecond = 1000 * kMillisecond;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kHour = 60 * kMinute;

struct Unit {
  std::string_view name;
  uint64_t nanos;
};

// Names are compared whole, so "m" cannot hide "ms" and the row order is free. The two micro signs
// look alike but are different characters, so each needs its own row.
constexpr std::array<Unit, 8> kUnits{{
    {"ns", kNanosecond},
    {"us", kMicrosecond},
    {"\u00b5s", kMicrosecond},
    {"\u03bcs", kMicrosecond},
    {"ms", kMillisecond},
    {"s", kSecond},
    {"m", kMinute},
    {"h", kHour},
}};

using base::IsDigit;

// Reads the leading digits of `s` as a whole number no larger than kMaxMagnitude.
std::optional<uint64_t> TakeWhole(std::string_view& s) {
  uint64_t value = 0;
  while (!s.empty() && IsDigit(s.front())) {
    // Tested before multiplying so the product cannot wrap: 922337203685477580 may still take a
    // digit, and the check after the addition then accepts 8 and refuses 9.
    if (value > kMaxMagnitude / 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(s.front() - '0');
    if (value > kMaxMagnitude) return std::nullopt;
    s.remove_prefix(1);
  }
  return value;
}

// For ".25" this holds digits 25 and scale 100.
struct Fraction {
  uint64_t digits = 0;  // the fraction's leading digits as a whole number
  double scale = 1;     // 10 to the power of the number of digits kept
};

// Reads the digits after the point; those that no longer fit are consumed but ignored.
Fraction TakeFraction(std::string_view& s) {
  Fraction f;
  bool full = false;
  while (!s.empty() && IsDigit(s.front())) {
    const auto digit = static_cast<uint64_t>(s.front() - '0');
    s.remove_prefix(1);
    if (full) continue;
    // The division test guards the multiplication beside it. Once a digit is refused, full stays
    // set, since a later, smaller digit would otherwise land in the wrong decimal place.
    if (f.digits > (kMaxMagnitude - 1) / 10 || f.digits * 10 + digit > kMaxMagnitude - 1) {
      full = true;
      continue;
    }
    f.digits = f.digits * 10 + digit;
    f.scale *= 10;
  }
  return f;
}

// Appends value / 10^places with its fraction, trailing zeros left out: (1500, 3) -> "1.5".
void AppendFixed(std::string& out, uint64_t value, int places) {
  uint64_t divisor = 1;
  for (int i = 0; i < places; ++i) divisor *= 10;
  out += std::to_string(value / divisor);
  std::string fraction = std::to_string(value % divisor);
  // Restores the zeros lost by to_string: 1005 with 3 places leaves 5, padded to "005", giving
  // "1.005". Places must be at least 1, because even a zero remainder has one digit.
  fraction.insert(0, places - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
}

}  // namespace

std::optional<int64_t> ParseDuration(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Runs after the sign is removed, so "-0" and "+0" are zero too; "00" still needs a unit.
  if (s == "0") return 0;
  if (s.empty()) return std::nullopt;

  uint64_t total = 0;
  while (!s.empty()) {
    if (!IsDigit(s.front()) && s.front() != '.') return std::nullopt;

    // TakeWhole returns 0 both for "0" and for no digits, so only the change in length tells ".5s"
    // from "0.5s".
    const size_t before_whole = s.size();
    const std::optional<uint64_t> whole = TakeWhole(s);
    if (!whole) return std::nullopt;
    const bool has_whole = s.size() != before_whole;

    Fraction fraction;
    bool has_fraction = false;
    if (!s.empty() && s.front() == '.') {
      s.remove_prefix(1);
      const size_t before_fraction = s.size();
      fraction = TakeFraction(s);
      has_fraction = s.size() != before_fraction;
    }
    if (!has_whole && !has_fraction) return std::nullopt;

    // The unit runs to the next digit or point, which is what separates "1h30m" into two parts.
    size_t unit_size = 0;
    while (unit_size < s.size() && s[unit_size] != '.' && !IsDigit(s[unit_size])) ++unit_size;
    const std::string_view unit_name = s.substr(0, unit_size);
    s.remove_prefix(unit_size);
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      if (u.name == unit_name) unit = &u;
    }
    if (unit == nullptr) return std::nullopt;

    // Dividing the limit avoids an overflowing product: 2562047h passes and 2562048h is refused.
    if (*whole > kMaxMagnitude / unit->nanos) return std::nullopt;
    uint64_t part = *whole * unit->nanos;
    // For "1.5h" this adds 5 * (3600000000000 / 10) = 1800000000000.
    if (fraction.digits > 0) {
      // Double precision, truncated: a fraction finer than a nanosecond is dropped.
      part += static_cast<uint64_t>(static_cast<double>(fraction.digits) *
                                    (static_cast<double>(unit->nanos) / fraction.scale));
      if (part > kMaxMagnitude) return std::nullopt;
    }
    total += part;
    if (total > kMaxMagnitude) return std::nullopt;
  }
  // Unsigned negation also covers a total of 2^63, which becomes INT64_MIN; the positive limit
  // below is one lower.
  if (negative) return static_cast<int64_t>(0 - total);
  if (total > kMaxMagnitude - 1) return std::nullopt;
  return static_cast<int64_t>(total);
}

std::string DurationText(int64_t nanos) {
  if (nanos == 0) return "0s";
  std::string out;
  uint64_t magnitude = static_cast<uint64_t>(nanos);
  if (nanos < 0) {
    out += '-';
    // Undoes the wrapped cast, and works for INT64_MIN, which has no positive int64_t counterpart.
    magnitude = 0 - magnitude;
  }

  if (magnitude < kSecond) {
    if (magnitude < kMicrosecond) {
      out += std::to_string(magnitude);
      out += "ns";
    } else if (magnitude < kMillisecond) {
      AppendFixed(out, magnitude, 3);
      out += "\u00b5s";
    } else {
      AppendFixed(out, magnitude, 6);
      out += "ms";
    }
    return out;
  }

  if (magnitude >= kHour) {
    out += std::to_string(magnitude / kHour);
    out += 'h';
  }
  // Tests the whole magnitude, not the minutes left over, so an exact hour still prints "0m". The
  // remainder by 60 removes the hours already written: 5400 seconds give 90 minutes, printed as
  // 30.
  if (magnitude >= kMinute) {
    out += std::to_string(magnitude / kMinute % 60);
    out += 'm';
  }
  AppendFixed(out, magnitude % kMinute, 9);
  out += 's';
  return out;
}

}  // namespace harness::flags
