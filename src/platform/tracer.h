#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"

namespace platform {

// Execution tracer writing Trace Event Format JSON to `out` while it runs: a JSON array of
// event objects, one per line. Events are collected in memory by the threads that make
// them and written by the tracer's own thread every 100 ms or every 64 KiB, so an event
// costs a lock and a few hundred bytes of formatting. Nothing after the opening bracket is
// needed to read the file, so a trace cut short by the end of the process still opens.
//
// BeginTrace writes "[", the process name and the names of every thread named so far
// before it returns. It fails only with "execution tracer already enabled", while a trace
// runs: a failed write to `out`, the first one included, drops the rest of the trace
// silently, and the trace still counts as running. `out` must stay valid until EndTrace
// returns.
base::Error BeginTrace(base::Writer& out);
// Ends every open slice, the calling thread's and every other thread's, at the time of the
// stop (each end event has the argument "cut_short": true), writes the remaining events and
// the closing "]", and returns once they are in `out`, the writer thread ended. Later
// events, an end of a slice it ended among them, are dropped. Does nothing when no trace
// runs.
void EndTrace();
bool TraceEnabled();
// Writes the events collected so far without ending the array: the file as a process that
// ends mid-trace leaves it after a turn of the writer thread. The run never calls it (the
// writer thread and EndTrace write everything); the tracer's tests do, to read a cut trace
// and to race flushes against the writer, without waiting 100 ms for its turn.
void FlushTrace();

// Events; each does nothing while no trace runs. Names are copied and may hold any bytes.
//   TraceBeginSlice/TraceEndSlice: a slice on the calling thread ("B"/"E", both with the
//     slice's name); an end without a begin since the trace started is dropped, so slices
//     always nest.
//   TraceInstant: a thread-scoped instant ("i").
//   TraceCounter: one value of the series `name` ("C", args {"value": value}).
void TraceBeginSlice(std::string_view name);
void TraceEndSlice();
void TraceInstant(std::string_view name);
void TraceCounter(std::string_view name, int64_t value);

// The tracer's clock, in nanoseconds, and a whole slice given by two of its readings: for
// work that ran before the trace started ("X" with its duration).
int64_t TraceClockNanos();
void TraceCompleteSlice(std::string_view name, int64_t start_nanos, int64_t end_nanos);

// Names the calling thread in traces: recorded whether or not a trace runs, written at once
// when one does and at the start of every later one, for the process's life, past the
// thread's end (so it is for threads that last, as the run's main thread does). The process
// is named after the program.
void TraceThreadName(std::string_view name);

}  // namespace platform
