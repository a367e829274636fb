/*
 * Keeps the current flag values and connects them to the rows of the flag table. Set and ValueText
 * both switch on a row's kind to choose the value type and its text conversion, then reach the
 * Settings member through the pointer stored in the row. Default texts are captured once in the
 * constructor, before any Set can change a value.
 */
#include "harness/flags/flag_set.h"

#include <algorithm>
#include <functional>

#include "base/debug_check.h"
#include "harness/flags/duration.h"
#include "harness/flags/value.h"

namespace harness::flags {
namespace {

// Stores a parsed value into its member, or hands back the refusal's reason.
template <typename T, typename Member>
base::Error Store(Settings& settings, const Member& member, Parsed<T> parsed) {
  // Returning before the assignment is what keeps the old value after a refusal.
  if (!parsed.ok()) return base::Error::Of(std::move(parsed.reason));
  settings.*std::get<T Settings::*>(member) = std::move(*parsed.value);
  return {};
}

// T must be the type the row's member pointer refers to; std::get throws on another alternative.
template <typename T>
const T& Read(const Settings& settings, const Flag& flag) {
  return settings.*std::get<T Settings::*>(flag.member);
}

}  // namespace

FlagSet::FlagSet(int64_t cpu_count) {
  // Must precede the loop below, or the default text of -test.parallel would show 1 instead of the
  // CPU count.
  settings_.parallel = cpu_count;
  default_texts_.reserve(FlagTable().size());
  // Pushed in table order, so that IndexOf can serve as the index into these texts.
  for (const Flag& flag : FlagTable()) default_texts_.push_back(ValueText(flag));
}

const Flag* FlagSet::Find(std::string_view name) const {
  const auto table = FlagTable();
  const auto it = std::lower_bound(table.begin(), table.end(), name,
                                   [](const Flag& f, std::string_view n) { return f.name < n; });
  // The search yields the first row not below the name, which may be a neighbour: "test.c" lands
  // on "test.count" and is refused here.
  if (it == table.end() || it->name != name) return nullptr;
  return &*it;
}

size_t FlagSet::IndexOf(const Flag& flag) const {
  const std::span<const Flag> table = FlagTable();
  // The row is identified by its address, not its name. std::less gives a total order even for
  // pointers outside the table, where the built-in comparison promises none.
  TARN_DEBUG_CHECK(
      !std::less<>()(&flag, table.data()) && std::less<>()(&flag, table.data() + table.size()),
      "a flag that is no row of the flag table");
  return static_cast<size_t>(&flag - table.data());
}

const std::string& FlagSet::DefaultText(const Flag& flag) const {
  return default_texts_[IndexOf(flag)];
}

std::string FlagSet::ValueText(const Flag& flag) const {
  switch (flag.kind) {
    case Kind::kBool:
      return BoolText(Read<bool>(settings_, flag));
    case Kind::kInt:
      return IntText(Read<int64_t>(settings_, flag));
    case Kind::kUint:
      return UintText(Read<uint64_t>(settings_, flag));
    case Kind::kString:
      return StringText(Read<std::string>(settings_, flag));
    case Kind::kDuration:
      // Shares int64_t with kInt, so only the kind makes 1500000000 read "1.5s".
      return DurationText(Read<int64_t>(settings_, flag));
    case Kind::kVerbosity:
      return VerbosityText(Read<Verbosity>(settings_, flag));
    case Kind::kDurationOrCount:
      return DurationOrCountText(Read<DurationOrCount>(settings_, flag));
  }
  return {};
}

base::Error FlagSet::Set(const Flag& flag, std::string_view text) {
  switch (flag.kind) {
    case Kind::kBool:
      return Store(settings_, flag.member, ParseBool(text));
    case Kind::kInt:
      return Store(settings_, flag.member, ParseInt(text));
    case Kind::kUint:
      return Store(settings_, flag.member, ParseUint(text));
    case Kind::kString:
      return Store(settings_, flag.member, ParseString(text));
    case Kind::kDuration:
      return Store(settings_, flag.member, ParseDurationValue(text));
    case Kind::kVerbosity:
      return Store(settings_, flag.member, ParseVerbosity(text));
    case Kind::kDurationOrCount:
      return Store(settings_, flag.member, ParseDurationOrCount(text, flag.zero_allowed));
  }
  return {};
}

}  // namespace harness::flags
