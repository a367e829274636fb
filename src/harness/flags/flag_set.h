#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "harness/flags/flag_table.h"
#include "harness/flags/settings.h"

namespace harness::flags {

// The harness flags with their current values (the Settings) and their default texts.
// Created once with the harness; written only by Parse, read by everything after it.
class FlagSet {
 public:
  // Registers every flag at its default; -test.parallel defaults to `cpu_count`. Each
  // flag's default text is its value's text form at this moment.
  explicit FlagSet(int64_t cpu_count);

  const Settings& settings() const { return settings_; }
  bool parsed() const { return parsed_; }

  // The flags in ascending byte order of names.
  std::span<const Flag> flags() const { return FlagTable(); }

  // The flag named exactly `name` (no dashes, case-sensitive, never abbreviated), or
  // nullptr: "test.v" finds -test.v; "test.V", "test.ver", "v" find nothing.
  const Flag* Find(std::string_view name) const;

  // The text form of the flag's value when the set was created: "1s" for -test.benchtime,
  // "off" for -test.shuffle, the CPU count for -test.parallel.
  const std::string& DefaultText(const Flag& flag) const;

  // The text form of the flag's current value.
  std::string ValueText(const Flag& flag) const;

  // Sets `flag` (a row of flags()) from text by its kind's parse function. On failure the
  // value stays as it was and the error holds the kind's reason text, e.g. "parse error".
  base::Error Set(const Flag& flag, std::string_view text);

  // The marker that parsing sets when it starts, so that it happens once.
  void MarkParsed() { parsed_ = true; }

 private:
  // The row of `flag`, which must be one of flags(): a copy of a row, or a flag found under
  // a name that is not in the table, is a caller's mistake.
  size_t IndexOf(const Flag& flag) const;

  Settings settings_;
  std::vector<std::string> default_texts_;  // by the flags' rows
  bool parsed_ = false;
};

}  // namespace harness::flags
