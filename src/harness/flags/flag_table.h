#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "harness/flags/settings.h"

namespace harness::flags {

enum class Kind { kBool, kInt, kUint, kString, kDuration, kVerbosity, kDurationOrCount };

// The Settings member that a flag writes; its alternative follows from the flag's kind
// (kInt and kDuration both hold nanoseconds or numbers in an int64_t).
using SettingMember =
    std::variant<bool Settings::*, int64_t Settings::*, uint64_t Settings::*,
                 std::string Settings::*, Verbosity Settings::*, DurationOrCount Settings::*>;

// One harness flag. The default is whatever a fresh Settings holds in `member`, apart from
// -test.parallel, whose default the flag set takes from the CPU count.
struct Flag {
  std::string_view name;  // without dashes: "test.run"
  Kind kind;
  std::string_view usage;  // the first back-quoted word, if any, is the argument word
  SettingMember member;
  bool zero_allowed = false;  // duration-or-count flags only: whether 0 and 0x are accepted
};

// The harness flags in ascending byte order of their names.
std::span<const Flag> FlagTable();

// Boolean-style flags may stand without a value and never take the next word as one.
bool IsBoolStyle(Kind kind);

// The text form of a kind's zero value: "false", "0", "", "0s".
std::string_view ZeroText(Kind kind);

// The argument word shown for a flag whose usage text has no back-quoted word:
// kInt -> "int", kUint -> "uint", kString -> "string", kDuration -> "duration",
// kDurationOrCount -> "value", the boolean-style kinds -> "".
std::string_view KindArgWord(Kind kind);

}  // namespace harness::flags
