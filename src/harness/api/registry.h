#pragma once

#include <functional>
#include <string>
#include <vector>

namespace harness {

// What a test, benchmark or fuzz target body receives. The harness runs no body in this
// executable, so the contexts carry only what every body may ask for: its name.
struct TestContext {
  std::string name;
};
struct BenchmarkContext {
  std::string name;
  std::string package;  // the label of the benchmark's report
};
struct FuzzContext {
  std::string name;
};

struct TestEntry {
  std::string name;
  std::function<void(TestContext&)> body;
};
struct BenchmarkEntry {
  std::string name;
  std::function<void(BenchmarkContext&)> body;
};
struct FuzzTargetEntry {
  std::string name;
  std::function<void(FuzzContext&)> body;
};
struct ExampleEntry {
  std::string name;
  std::function<void()> body;
  std::string output;
  bool unordered = false;
};

// The four lists handed to the harness; it reorders tests and benchmarks when shuffling.
struct Registry {
  std::vector<TestEntry> tests;
  std::vector<BenchmarkEntry> benchmarks;
  std::vector<FuzzTargetEntry> fuzz_targets;
  std::vector<ExampleEntry> examples;
};

}  // namespace harness
