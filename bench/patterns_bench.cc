// Figures for name patterns: the pattern check of a long -test.run, and the worst patterns
// found, each compiled once per iteration. The peak memory of each worst pattern is
// measured in a process of its own (this program, started again with --peak-rss-child=N),
// before the timed runs; "peak_MiB" is that process's peak resident set, and the baseline
// row shows what a process that compiles nothing reaches.
//
//   patterns_bench [--benchmark_filter=...]
//
// Targets: repeated elements checked at 1 GB/s of pattern text or better; every pattern up
// to 128 KiB rejected within 50 ms or accepted within 250 ms, within 64 MiB. A worst
// pattern's row times one compile and one search of "non-empty"; "accepted" tells which
// way it went, the label shows the error, and "est_cost" the estimate against kMaxCost.
// Rows without "128KiB" in the name are the costliest pattern of their shape that is still
// accepted; "then_bad" rows add an error at the end, after the engine has judged the rest.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "harness/patterns/check.h"
#include "harness/patterns/name_matcher.h"
#include "harness/patterns/regexp.h"
#include "harness/patterns/syntax_scan.h"

extern char** environ;

namespace harness::patterns {
namespace {

constexpr size_t kMaxPattern = 128 * 1024;
constexpr size_t kCheckPattern = 100 * 1024;

std::string Repeat(std::string_view unit, size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) out.append(unit);
  return out;
}

// As many units as fit in 128 KiB after the prefix and suffix.
std::string Fill(std::string_view prefix, std::string_view unit, std::string_view suffix = "") {
  const size_t room = kMaxPattern - prefix.size() - suffix.size();
  return std::string(prefix) + Repeat(unit, room / unit.size()) + std::string(suffix);
}

// The largest make(k) of at most 128 KiB for which `keep` holds.
std::string Largest(const std::function<std::string(size_t)>& make,
                    const std::function<bool(const std::string&)>& keep) {
  auto fits = [&](size_t k) {
    const std::string p = make(k);
    return p.size() <= kMaxPattern && keep(p);
  };
  size_t hi = 1;
  while (fits(hi)) hi *= 2;
  size_t lo = hi / 2;  // fits, or is 0
  while (lo + 1 < hi) {
    const size_t mid = (lo + hi) / 2;
    (fits(mid) ? lo : hi) = mid;
  }
  return make(lo);
}

// The costliest pattern of a shape that the syntax scan lets through to the compiler.
std::string LargestAccepted(const std::function<std::string(size_t)>& make) {
  return Largest(make, [](const std::string& p) { return !ScanPattern(p).finding; });
}

// The costliest pattern of a shape followed by "\C": the engine judges all of the text
// before the error at the end.
std::string LargestThenBad(const std::function<std::string(size_t)>& make) {
  return Largest([&](size_t k) { return make(k) + "\\C"; },
                 [](const std::string& p) {
                   const ScanResult scan = ScanPattern(p);
                   return scan.finding && scan.finding->cut == p.size() - 2;
                 });
}

std::function<std::string(size_t)> Units(std::string prefix, std::string unit,
                                         std::string suffix = "") {
  return [=](size_t k) { return prefix + Repeat(unit, k) + suffix; };
}

std::string Nested(std::string_view open, size_t depth, std::string_view content) {
  return Repeat(open, depth) + std::string(content) + Repeat(")", depth);
}

std::string DistinctCharacters() {
  // Every other code point of the three-byte range from U+4E00, so that no two form a
  // range: about 40,000 ranges.
  std::string out = "[";
  for (char32_t c = 0x4E00; c < 0xD800 && out.size() + 4 < kMaxPattern; c += 2) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out + "]";
}

// Branches "Test<n><tail>" with scattered numbers, so that no branch begins another.
std::string Branches(size_t count, std::string_view tail) {
  std::string out;
  for (size_t i = 0; i < count && out.size() + 12 + tail.size() < kMaxPattern; ++i) {
    if (i > 0) out += '|';
    out += "Test" + std::to_string(i * 7919 % 1000003);
    out.append(tail);
  }
  return out;
}

struct Shape {
  std::string name;
  std::function<std::string()> make;
};

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes = {
      {"literal", [] { return Fill("", "a"); }},
      {"quoted", [] { return Fill("\\Q", "a*", "\\E"); }},
      {"literal_branches", [] { return Branches(kMaxPattern, ""); }},
      // Branches that end in a loop, or that the engine factors into a common prefix and
      // an empty rest, all leave by empty paths into one place.
      {"open_branches", [] { return LargestAccepted([](size_t k) { return Branches(k, "x*"); }); }},
      {"open_branches_128KiB", [] { return Branches(kMaxPattern, "x*"); }},
      {"factored_branches_128KiB", [] { return Fill("", "ab|ab|cd|"); }},
      {"word_classes_128KiB", [] { return Fill("", "\\w"); }},
      {"empty_captures", [] { return Fill("", "()"); }},
      {"word_boundaries", [] { return Fill("", "\\b"); }},
      {"star_groups", [] { return Fill("", "(?:a|b)*"); }},
      {"captures_1000_deep", [] { return Nested("(", 1000, "a"); }},
      {"noncapturing_1000_deep", [] { return Nested("(?:", 1000, "a"); }},
      {"opens_128KiB", [] { return Fill("", "("); }},
      {"noncapturing_1000_deep_content",
       [] {
         return LargestAccepted([](size_t k) { return Nested("(?:a", 1000, Repeat("b", k)); });
       }},
      {"noncapturing_1000_deep_128KiB",
       [] { return Nested("(?:a", 1000, Repeat("b", kMaxPattern - 5000)); }},
      {"count_1000", [] { return LargestAccepted(Units("", "x{1000}")); }},
      {"count_1000_128KiB", [] { return Fill("", "x{1000}"); }},
      {"class_count_1000", [] { return LargestAccepted(Units("", "[a-z]{1000}")); }},
      {"dot_count_1000", [] { return LargestAccepted(Units("", ".{1000}")); }},
      {"nested_counts", [] { return LargestAccepted(Units("", "((x{10}){10}){10}")); }},
      {"optional_counts", [] { return LargestAccepted(Units("", "(?:ab){0,1000}")); }},
      {"optional_run", [] { return LargestAccepted(Units("", "a?")); }},
      {"optional_run_128KiB", [] { return Fill("", "a?"); }},
      {"nested_optional_counts",
       [] { return LargestAccepted(Units("", "((a{0,10}){0,10}){0,10}")); }},
      {"dot_stars", [] { return LargestAccepted(Units("", ".*")); }},
      {"fold_literal", [] { return LargestAccepted(Units("(?i)", "k")); }},
      {"fold_literal_128KiB", [] { return Fill("(?i)", "k"); }},
      {"letters", [] { return LargestAccepted(Units("", "\\pL")); }},
      {"letters_128KiB", [] { return Fill("", "\\pL"); }},
      {"fold_letters", [] { return LargestAccepted(Units("(?i)", "\\pL")); }},
      {"not_letters", [] { return LargestAccepted(Units("", "[^\\pL]")); }},
      // Priced as \pN, compiled twice as large: the engine's memory cap turns it away.
      {"not_numbers", [] { return LargestAccepted(Units("", "\\P{N}")); }},
      {"class_union", [] { return LargestAccepted(Units("", "[\\pL\\pN\\pP\\pS]")); }},
      {"class_union_128KiB", [] { return Fill("", "[\\pL\\pN\\pP\\pS]"); }},
      {"letters_count", [] { return Fill("", "\\pL{1000}"); }},
      {"distinct_characters_class", DistinctCharacters},
      {"posix_rescan_128KiB", [] { return Fill("[", "[:"); }},
      // Rejected at the end, after the engine has judged the text before.
      {"count_1000_then_bad", [] { return LargestThenBad(Units("", "x{1000}")); }},
      {"letters_then_bad", [] { return LargestThenBad(Units("", "\\pL")); }},
      {"noncapturing_content_then_bad",
       [] {
         return LargestThenBad([](size_t k) { return Nested("(?:a", 1000, Repeat("b", k)); });
       }},
      {"posix_rescan_then_bad", [] { return LargestThenBad(Units("[", "[:", "a]")); }},
  };
  return shapes;
}

std::vector<long> g_peak_kib;  // per shape; the last entry is the baseline

long MeasurePeakKib(int index) {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return -1;
  exe[n] = '\0';
  std::string flag = "--peak-rss-child=" + std::to_string(index);
  char* argv[] = {exe, flag.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, exe, nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss;
}

int RunChild(int index) {
  const std::vector<Shape> shapes = Shapes();
  if (index < 0 || index >= static_cast<int>(shapes.size())) return 0;  // the baseline
  const std::string pattern = shapes[index].make();
  NameMatcher matcher;
  benchmark::DoNotOptimize(matcher.Match(pattern, "non-empty"));
  return 0;
}

void BM_Worst(benchmark::State& state, const Shape& shape, int index) {
  const std::string pattern = shape.make();
  bool accepted = false;
  for (auto _ : state) {
    CompileResult result = Compile(pattern);
    accepted = result.regexp != nullptr;
    if (accepted) benchmark::DoNotOptimize(result.regexp->Search("non-empty"));
    benchmark::DoNotOptimize(result);
  }
  state.counters["KiB"] = static_cast<double>(pattern.size()) / 1024;
  state.counters["accepted"] = accepted;
  state.counters["est_cost"] = static_cast<double>(ScanPattern(pattern).cost);
  state.counters["peak_MiB"] = static_cast<double>(g_peak_kib[index]) / 1024;
  if (!accepted) state.SetLabel(Compile(pattern).error.substr(22, 40));
}

void BM_Baseline(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
  state.counters["peak_MiB"] = static_cast<double>(g_peak_kib.back()) / 1024;
}

// About 100 KiB of one element repeated: after the first check every element is a hit of
// the match memory, so the figure is the cost of splitting, rewriting and comparing.
void BM_CheckRepeatedElements(benchmark::State& state) {
  const std::string element = "Test" + Repeat("x", static_cast<size_t>(state.range(0)) - 4);
  std::string pattern = element;
  while (pattern.size() + element.size() + 1 <= kCheckPattern) pattern += "/" + element;
  NameMatcher matcher;
  const MatchFunc match = [&matcher](std::string_view p, std::string_view n) {
    return matcher.Match(p, n);
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(CheckSelectionPattern(pattern, "-test.run", "", match));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pattern.size()));
  state.counters["compiles"] = matcher.compiles();
}

// The same length of text alternating between two elements: every element compiles.
void BM_CheckAlternatingElements(benchmark::State& state) {
  const std::string elements[] = {"TestAlpha", "TestBravo"};
  std::string pattern = elements[0];
  for (int i = 1; pattern.size() + 10 <= kCheckPattern; ++i) pattern += "/" + elements[i % 2];
  NameMatcher matcher;
  const MatchFunc match = [&matcher](std::string_view p, std::string_view n) {
    return matcher.Match(p, n);
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(CheckSelectionPattern(pattern, "-test.run", "", match));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pattern.size()));
  state.counters["compiles/check"] =
      benchmark::Counter(matcher.compiles(), benchmark::Counter::kAvgIterations);
}

}  // namespace
}  // namespace harness::patterns

int main(int argc, char** argv) {
  using namespace harness::patterns;
  constexpr std::string_view kChild = "--peak-rss-child=";
  if (argc == 2 && std::strncmp(argv[1], kChild.data(), kChild.size()) == 0) {
    return RunChild(std::atoi(argv[1] + kChild.size()));
  }
  benchmark::Initialize(&argc, argv);
  static const std::vector<Shape> shapes = Shapes();
  for (size_t i = 0; i < shapes.size(); ++i)
    g_peak_kib.push_back(MeasurePeakKib(static_cast<int>(i)));
  g_peak_kib.push_back(MeasurePeakKib(-1));

  benchmark::RegisterBenchmark("CheckRepeatedElements", BM_CheckRepeatedElements)
      ->Arg(8)
      ->Arg(32)
      ->Arg(128);
  benchmark::RegisterBenchmark("CheckAlternatingElements", BM_CheckAlternatingElements)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Baseline", BM_Baseline)->Iterations(1);
  for (size_t i = 0; i < shapes.size(); ++i) {
    benchmark::RegisterBenchmark(("Worst/" + shapes[i].name).c_str(), BM_Worst, shapes[i],
                                 static_cast<int>(i))
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
