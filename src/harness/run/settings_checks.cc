/*
 * Turns the text of two settings into values: a shuffle seed and a list of CPU counts. Both
 * parsers use ReadDecimal, which tells bad syntax from a number that does not fit. The seed's
 * error text keeps that difference, while the CPU list reports either as an invalid piece. Errors
 * come back in the result, and printing them is left to the caller.
 */
#include "harness/run/settings_checks.h"

#include <charconv>
#include <limits>

#include "base/quote.h"
#include "base/unicode.h"

namespace harness::run {
namespace {

// Reads an optional sign and then decimal digits only, the whole text.
enum class DecimalOutcome { kOk, kSyntax, kRange };
template <typename Int>
DecimalOutcome ReadDecimal(std::string_view text, Int& value) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return DecimalOutcome::kSyntax;
  // Checking each character first makes bad syntax win over overflow: "99999999999999999999x" is
  // kSyntax, though its digits alone would be kRange.
  for (char c : digits) {
    if (c < '0' || c > '9') return DecimalOutcome::kSyntax;
  }
  // from_chars takes "-" but not "+": hand it the digits with the minus sign only.
  std::string_view number = text[0] == '+' ? digits : text;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) return DecimalOutcome::kRange;
  if (ec != std::errc() || ptr != number.data() + number.size()) return DecimalOutcome::kSyntax;
  return DecimalOutcome::kOk;
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty()) {
    base::Utf8Char decoded = base::DecodeUtf8Char(text);
    // An invalid byte stops the trimming and stays in the piece, where ReadDecimal refuses it.
    if (!decoded.valid || !base::IsSpace(decoded.value)) break;
    text.remove_prefix(static_cast<size_t>(decoded.size));
  }
  // Trailing spaces: step back over UTF-8 continuation bytes to each character's start.
  while (!text.empty()) {
    size_t start = text.size() - 1;
    // Goes back at most three bytes, as a UTF-8 character has at most four. For the bytes 32 C2
    // A0, start moves from 2 to 1 and C2 A0 is decoded together.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    base::Utf8Char decoded = base::DecodeUtf8Char(text.substr(start));
    // The character must end exactly at the end of the text: a space followed by a stray 80
    // decodes with size 1, not 2, and is kept.
    if (!decoded.valid || start + static_cast<size_t>(decoded.size) != text.size() ||
        !base::IsSpace(decoded.value)) {
      break;
    }
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace

SeedResult ParseShuffleSeed(std::string_view value, int64_t now_nanos) {
  if (value == "on") return {now_nanos, std::nullopt};
  int64_t seed = 0;
  switch (ReadDecimal(value, seed)) {
    case DecimalOutcome::kOk:
      return {seed, std::nullopt};
    case DecimalOutcome::kSyntax:
      return {0, "std::from_chars: parsing " + base::Quote(value) + ": invalid syntax"};
    case DecimalOutcome::kRange:
      break;
  }
  return {0, "std::from_chars: parsing " + base::Quote(value) + ": value out of range"};
}

CpuListResult ParseCpuList(std::string_view value, int64_t current_cpus) {
  CpuListResult result;
  while (true) {
    size_t comma = value.find(',');
    std::string_view piece = TrimSpace(value.substr(0, comma));
    if (!piece.empty()) {
      int64_t n = 0;
      // "-1" reads well and is refused by the sign test. Counts before the bad piece stay in the
      // result, so "1,x" gives {1} and "x": look at invalid_piece first.
      if (ReadDecimal(piece, n) != DecimalOutcome::kOk || n <= 0) {
        result.invalid_piece = std::string(piece);
        return result;
      }
      result.cpus.push_back(n);
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  if (result.cpus.empty()) result.cpus.push_back(current_cpus);
  return result;
}

}  // namespace harness::run
