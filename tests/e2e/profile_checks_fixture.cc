#include <algorithm>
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

std::string TraceProblem(const std::string& text, bool closed) {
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
  return "";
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
