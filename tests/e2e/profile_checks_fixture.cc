#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "e2e/profile_checks.h"
#include "e2e/runner.h"
#include "support/json_reader.h"

namespace e2e {
namespace {

// The run times its parsing, checks and preparation before the trace starts and writes them
// once preparation is done, as complete slices: one after the other, each beginning where
// the one before ended, and the whole run after the parsing's start. What the trace holds
// from before they were written happened during preparation, what follows after it.
std::string RunSlicesProblem(const std::vector<testing_json::Value>& events, bool required) {
  constexpr const char* kPhases[] = {"parse", "checks", "preparation"};
  std::vector<size_t> at;
  for (const char* phase : kPhases) {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i].Find("ph")->text == "X" && events[i].Find("name")->text == phase) {
        at.push_back(i);
        break;
      }
    }
  }
  if (at.empty() && !required) return "";
  if (at.size() != std::size(kPhases)) return "not every phase of the run has its slice";
  // Microseconds with three decimals: readings that are equal stay within this of each
  // other through a double.
  constexpr double kSame = 0.002;
  auto start = [&](size_t i) { return events[at[i]].Find("ts")->number; };
  auto end = [&](size_t i) { return start(i) + events[at[i]].Find("dur")->number; };
  for (size_t i = 0; i < at.size(); ++i) {
    const std::string name = kPhases[i];
    if (i > 0 && at[i] < at[i - 1]) return "\"" + name + "\" written before the phase before it";
    if (events[at[i]].Find("dur")->number < 0) return "\"" + name + "\" ends before it begins";
    if (i > 0 && std::abs(start(i) - end(i - 1)) > kSame) {
      return "\"" + name + "\" begins at " + std::to_string(start(i)) +
             ", not where the phase before it ends, " + std::to_string(end(i - 1));
    }
  }
  const double preparation_start = start(at.size() - 1);
  const double preparation_end = end(at.size() - 1);
  for (size_t i = 0; i < events.size(); ++i) {
    const std::string& ph = events[i].Find("ph")->text;
    if (ph == "M" || ph == "X") continue;
    const double ts = events[i].Find("ts")->number;
    const std::string what = "\"" + events[i].Find("name")->text + "\" at " + std::to_string(ts);
    if (ts < start(0)) return what + " precedes the run's parsing";
    if (i < at.front() && ts < preparation_start) return what + " precedes the preparation";
    if (i > at.back() && ts < preparation_end) return what + " precedes the preparation's end";
  }
  return "";
}

}  // namespace

std::string PprofProblem(const std::string& path, const std::string& kind,
                         const std::vector<std::string>& options) {
  std::vector<std::string> words = {"node", SourceDir() + "/tests/e2e/check_pprof.mjs", path, kind};
  words.insert(words.end(), options.begin(), options.end());
  RunResult r;
  try {
    r = StartAndCollect(words, CurrentEnvironment(), RunOptions{});
  } catch (const std::exception& e) {
    return e.what();
  }
  if (r.status == 0) return "";
  return "check_pprof failed: " + r.out + r.err;
}

std::string TraceProblem(const std::string& text, bool closed, bool run_slices) {
  if (text.rfind("[", 0) != 0) return "does not open an array";
  size_t last = text.find_last_not_of(" \n");
  bool ends_closed = last != std::string::npos && text[last] == ']';
  if (ends_closed != closed) return closed ? "array not closed" : "array closed";
  const std::string whole = closed ? text : text + "]";
  testing_json::Reader reader(whole);
  std::optional<testing_json::Value> doc = reader.ReadDocument();
  if (!doc) return "not JSON: " + reader.error();
  if (doc->items.empty()) return "no events";
  // Each end event names the slice it ends: viewers that pair begin and end by name
  // would otherwise leave the slice open to the end of the run.
  std::map<double, std::vector<std::string>> open;
  for (const auto& event : doc->items) {
    for (const char* key : {"name", "ph", "ts", "pid", "tid"}) {
      if (event.Find(key) == nullptr) return std::string("event without ") + key;
    }
    const std::string& ph = event.Find("ph")->text;
    std::vector<std::string>& slices = open[event.Find("tid")->number];
    if (ph == "B") slices.push_back(event.Find("name")->text);
    if (ph == "E") {
      if (slices.empty()) return "end event without a begin";
      if (event.Find("name")->text != slices.back()) {
        return "end event \"" + event.Find("name")->text + "\" ends \"" + slices.back() + "\"";
      }
      slices.pop_back();
    }
  }
  // A closed trace was stopped, which ends every slice still open then.
  for (const auto& [tid, slices] : open) {
    if (closed && !slices.empty()) return "slice \"" + slices.back() + "\" never ends";
  }
  return RunSlicesProblem(doc->items, run_slices);
}

std::vector<std::string> FilesUnder(const std::string& root) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) {
      names.push_back(std::filesystem::relative(entry.path(), root).string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace e2e
