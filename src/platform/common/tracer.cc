#include "platform/tracer.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/debug_check.h"
#include "base/json_text.h"
#include "platform/common/os_ids.h"
#include "platform/common/runtime_internal.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr size_t kFlushBytes = 64 * 1024;
constexpr auto kFlushInterval = std::chrono::milliseconds(100);
constexpr int64_t kFlushNanos = std::chrono::nanoseconds(kFlushInterval).count();

// Kept trivially destructible: on the Windows build, destructors of thread-local objects run
// from thread-exit callbacks after the thread's emulated TLS block may already be freed.
constinit thread_local int64_t t_tid = 0;

int64_t CurrentTid() {
  if (t_tid == 0) t_tid = internal::ThreadId();
  return t_tid;
}

void AppendInt(std::string& out, int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), value);
  out.append(digits, end);
}

// Microseconds with the nanoseconds as three decimals: 1234567 ns -> 1234.567.
void AppendMicros(std::string& out, int64_t nanos) {
  AppendInt(out, nanos / 1000);
  int64_t rest = nanos % 1000;
  out += '.';
  out += static_cast<char>('0' + rest / 100);
  out += static_cast<char>('0' + rest / 10 % 10);
  out += static_cast<char>('0' + rest % 10);
}

// One trace at a time, shared by every thread. Lock order: control_mu_, write_mu_, mu_.
class Tracer {
 public:
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

  base::Error Start(base::Writer& out) {
    std::lock_guard<std::mutex> control(control_mu_);
    if (enabled()) return base::Error::Of("execution tracer already enabled");
    {
      std::lock_guard<std::mutex> write(write_mu_);
      {
        std::lock_guard<std::mutex> lock(mu_);
        open_slices_.clear();
        buffer_ = "[\n";
        need_comma_ = false;
        stopping_ = false;
        writer_named_ = false;
        writer_started_ = false;
        started_nanos_ = TraceClockNanos();
        flush_requested_ = false;
        accepting_ = true;
        if (!process_name_.empty()) AppendMetadataLocked("process_name", pid_, process_name_);
        for (const auto& [tid, name] : thread_names_) {
          AppendMetadataLocked("thread_name", tid, name);
        }
      }
      out_ = &out;
      write_error_ = base::Error::None();
      // The opening of the array reaches the file before the run goes on, so that even a
      // process that ends at once leaves a trace that opens. A file that cannot take it
      // does not stop the trace: like every later write, a failed one is dropped.
      FlushLocked();
    }
    enabled_.store(true, std::memory_order_relaxed);
    // A process that exits with the trace running keeps what was collected, and its writer
    // thread has ended before the process does.
    static const bool exit_stop_registered = [] {
      std::atexit(internal::AbandonTrace);
      return true;
    }();
    (void)exit_stop_registered;
    return base::Error::None();
  }

  // `close`: false for a process that ends with the trace running, whose file keeps the
  // events collected so far with the array left open, as a trace cut off by the end.
  void Stop(bool close) {
    std::lock_guard<std::mutex> control(control_mu_);
    if (!enabled()) return;
    bool writer_started;
    {
      // A writer names itself in the trace before it closes, so that the trace says which
      // thread wrote it.
      std::unique_lock<std::mutex> lock(mu_);
      writer_started = writer_started_;
      if (writer_started) cv_.wait(lock, [this] { return writer_named_; });
      if (close) EndOpenSlicesLocked();
      accepting_ = false;
      stopping_ = true;
      if (close) buffer_ += "\n]\n";
      enabled_.store(false, std::memory_order_relaxed);
    }
    if (writer_started) {
      cv_.notify_all();
      writer_.join();
    } else {
      Flush();
    }
    // A FlushTrace on another thread may still be writing the last chunk.
    std::lock_guard<std::mutex> write(write_mu_);
    out_ = nullptr;
  }

  void Flush() {
    std::lock_guard<std::mutex> write(write_mu_);
    FlushLocked();
  }

  void Complete(std::string_view name, int64_t start_nanos, int64_t end_nanos) {
    if (!enabled()) return;
    std::string extra = R"(,"dur":)";
    AppendMicros(extra, end_nanos - start_nanos);
    std::lock_guard<std::mutex> lock(mu_);
    if (accepting_) AppendEventLocked(name, 'X', CurrentTid(), extra, start_nanos);
  }

  void Begin(std::string_view name) {
    if (!enabled()) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (!accepting_) return;
    int64_t tid = CurrentTid();
    OpenSlicesLocked(tid, true)->emplace_back(name);
    AppendEventLocked(name, 'B', tid, {});
  }

  void End() {
    if (!enabled()) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (!accepting_) return;
    int64_t tid = CurrentTid();
    std::vector<std::string>* open = OpenSlicesLocked(tid, false);
    if (open == nullptr || open->empty()) return;
    AppendEventLocked(open->back(), 'E', tid, {});
    open->pop_back();
  }

  void Instant(std::string_view name) {
    if (!enabled()) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (accepting_) AppendEventLocked(name, 'i', CurrentTid(), R"(,"s":"t")");
  }

  void Counter(std::string_view name, int64_t value) {
    if (!enabled()) return;
    std::string args = R"(,"args":{"value":)";
    AppendInt(args, value);
    args += '}';
    std::lock_guard<std::mutex> lock(mu_);
    if (accepting_) AppendEventLocked(name, 'C', CurrentTid(), args);
  }

  void NameThread(std::string_view name) {
    int64_t tid = CurrentTid();
    std::lock_guard<std::mutex> lock(mu_);
    bool known = false;
    for (auto& [known_tid, known_name] : thread_names_) {
      if (known_tid == tid) {
        known_name = name;
        known = true;
      }
    }
    if (!known) thread_names_.emplace_back(tid, std::string(name));
    if (accepting_) AppendMetadataLocked("thread_name", tid, name);
  }

 private:
  void WriterLoop() {
    // Named in this trace only: the registry would keep the name of every writer thread
    // that has ever run.
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (accepting_) AppendMetadataLocked("thread_name", CurrentTid(), "trace writer");
      writer_named_ = true;
    }
    cv_.notify_all();
    for (;;) {
      bool stop;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait_for(lock, kFlushInterval,
                     [this] { return stopping_ || buffer_.size() >= kFlushBytes; });
        stop = stopping_;
      }
      Flush();
      if (stop) return;
    }
  }

  // Requires write_mu_. Swaps the buffers so that the threads making events wait only for
  // the swap, never for the write.
  void FlushLocked() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      std::swap(buffer_, spare_);
      flush_requested_ = false;
    }
    if (out_ != nullptr && write_error_.ok() && !spare_.empty()) {
      write_error_ = out_->Write(spare_);
    }
    spare_.clear();
  }

  // Requires mu_. `extra` is appended as it stands after the common fields. Times are
  // TraceClockNanos() readings, so that slices which ended before the trace began (the
  // parsing of the command line) take their place before its other events.
  void AppendEventLocked(std::string_view name, char phase, int64_t tid, std::string_view extra,
                         int64_t nanos = TraceClockNanos()) {
    AppendSeparatorLocked();
    buffer_ += R"({"name":)";
    base::AppendJsonString(buffer_, name);
    buffer_ += R"(,"ph":")";
    buffer_ += phase;
    buffer_ += R"(","ts":)";
    AppendMicros(buffer_, nanos);
    AppendIdsLocked(tid);
    buffer_ += extra;
    buffer_ += '}';
    if (!writer_started_) {
      if (buffer_.size() >= kFlushBytes || TraceClockNanos() - started_nanos_ >= kFlushNanos) {
        // Started by the first event that finds the trace old or big enough: a short run
        // never starts a thread for its trace, whose few events the stop writes at once.
        writer_started_ = true;
        writer_ = std::thread([this] { WriterLoop(); });
      }
    } else if (buffer_.size() >= kFlushBytes && !flush_requested_) {
      flush_requested_ = true;
      cv_.notify_one();
    }
  }

  // Requires mu_.
  void AppendMetadataLocked(std::string_view kind, int64_t tid, std::string_view name) {
    AppendSeparatorLocked();
    buffer_ += R"({"name":")";
    buffer_ += kind;
    buffer_ += R"(","ph":"M","ts":0)";
    AppendIdsLocked(tid);
    buffer_ += R"(,"args":{"name":)";
    base::AppendJsonString(buffer_, name);
    buffer_ += "}}";
  }

  // Requires mu_. Every slice still open, the caller's first, ends at the stop: a viewer
  // would otherwise stretch it to the end of the trace, or drop it. The argument tells such
  // an end from the slice's own (the alarm stops a trace while the run's cycle is open).
  void EndOpenSlicesLocked() {
    const int64_t stop_nanos = TraceClockNanos();
    const int64_t self = CurrentTid();
    std::stable_partition(open_slices_.begin(), open_slices_.end(),
                          [self](const auto& entry) { return entry.first == self; });
    for (auto& [tid, names] : open_slices_) {
      for (; !names.empty(); names.pop_back()) {
        AppendEventLocked(names.back(), 'E', tid, R"(,"args":{"cut_short":true})", stop_nanos);
      }
    }
  }

  // Requires mu_. The names of the slices `tid` has begun and not yet ended in this trace,
  // innermost last: an end event carries its slice's name, since some viewers pair begin
  // and end by name.
  std::vector<std::string>* OpenSlicesLocked(int64_t tid, bool add) {
    for (auto& [known, names] : open_slices_) {
      if (known == tid) return &names;
    }
    if (!add) return nullptr;
    return &open_slices_.emplace_back(tid, std::vector<std::string>{}).second;
  }

  void AppendSeparatorLocked() {
    if (need_comma_) buffer_ += ",\n";
    need_comma_ = true;
  }

  void AppendIdsLocked(int64_t tid) {
    buffer_ += R"(,"pid":)";
    AppendInt(buffer_, pid_);
    buffer_ += R"(,"tid":)";
    AppendInt(buffer_, tid);
  }

  std::atomic<bool> enabled_{false};  // a fast check for callers while no trace runs

  std::mutex control_mu_;  // serialises Start and Stop
  std::thread writer_;

  std::mutex write_mu_;  // serialises writes to out_, keeping chunks in order
  base::Writer* out_ = nullptr;
  base::Error write_error_;
  std::string spare_;

  std::mutex mu_;
  std::condition_variable cv_;
  bool accepting_ = false;
  bool stopping_ = false;
  bool flush_requested_ = false;
  bool writer_started_ = false;  // the current trace has a writer thread
  bool writer_named_ = false;    // and it has named itself
  int64_t started_nanos_ = 0;
  bool need_comma_ = false;
  std::vector<std::pair<int64_t, std::vector<std::string>>> open_slices_;
  std::string buffer_;
  const int64_t pid_ = internal::ProcessId();
  const std::string process_name_ = internal::ProcessName();
  std::vector<std::pair<int64_t, std::string>> thread_names_;
};

// Never destroyed: threads and the exit flush may use it while the process ends.
Tracer& TheTracer() {
  static Tracer* tracer = new Tracer();
  return *tracer;
}

}  // namespace

base::Error BeginTrace(base::Writer& out) { return TheTracer().Start(out); }
void EndTrace() { TheTracer().Stop(true); }
bool TraceEnabled() { return TheTracer().enabled(); }
void FlushTrace() { TheTracer().Flush(); }

int64_t TraceClockNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch())
      .count();
}

void TraceCompleteSlice(std::string_view name, int64_t start_nanos, int64_t end_nanos) {
  // A viewer nests slices by their times: one that ends before it begins breaks the nesting
  // of everything around it. Unmatched begins and ends, by contrast, are the tracer's to
  // repair.
  TARN_DEBUG_CHECK(start_nanos <= end_nanos, "a complete trace slice that ends before it begins");
  TheTracer().Complete(name, start_nanos, end_nanos);
}

void TraceBeginSlice(std::string_view name) { TheTracer().Begin(name); }
void TraceEndSlice() { TheTracer().End(); }
void TraceInstant(std::string_view name) { TheTracer().Instant(name); }
void TraceCounter(std::string_view name, int64_t value) { TheTracer().Counter(name, value); }
void TraceThreadName(std::string_view name) { TheTracer().NameThread(name); }

namespace internal {

void AbandonTrace() { TheTracer().Stop(false); }

}  // namespace internal

}  // namespace platform
