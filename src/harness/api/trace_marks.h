#pragma once

#include <cstdint>
#include <string_view>

namespace harness {

// The marks that the run leaves in the execution trace, handed out by the host. Each does
// nothing while no trace runs, except a thread's name, which every later trace still shows.
// Times are readings of ClockNanos(), the trace's own clock, so that a phase timed before
// the trace began still takes its place among the other marks.
class TraceMarks {
 public:
  virtual ~TraceMarks() = default;

  virtual bool Enabled() = 0;
  virtual int64_t ClockNanos() = 0;
  virtual void NameThread(std::string_view name) = 0;
  // A slice on the calling thread; an end closes the innermost slice that thread began.
  virtual void BeginSlice(std::string_view name) = 0;
  virtual void EndSlice() = 0;
  virtual void Instant(std::string_view name) = 0;
  // One value of the series `name`.
  virtual void Counter(std::string_view name, int64_t value) = 0;
  // A whole slice given by two clock readings, for a phase that ran before the trace began.
  virtual void CompleteSlice(std::string_view name, int64_t start_nanos, int64_t end_nanos) = 0;
};

// A slice for the life of a scope.
class TraceSlice {
 public:
  TraceSlice(TraceMarks& marks, std::string_view name) : marks_(marks) { marks_.BeginSlice(name); }
  ~TraceSlice() { marks_.EndSlice(); }
  TraceSlice(const TraceSlice&) = delete;
  TraceSlice& operator=(const TraceSlice&) = delete;

 private:
  TraceMarks& marks_;
};

}  // namespace harness
