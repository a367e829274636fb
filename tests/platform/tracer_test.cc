#include "platform/tracer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/json_reader.h"

namespace platform {
namespace {

using base::Error;
using base::Writer;
using testing_json::Reader;
using testing_json::Value;

class CaptureWriter : public Writer {
 public:
  explicit CaptureWriter(bool fail = false) : fail_(fail) {}
  Error Write(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(mu_);
    ++writes_;
    if (fail_) return Error::Of("write trace.json: No space left on device");
    text_.append(bytes);
    return Error();
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }
  int writes() {
    std::lock_guard<std::mutex> lock(mu_);
    return writes_;
  }

 private:
  bool fail_;
  std::mutex mu_;
  std::string text_;
  int writes_ = 0;
};

// Reads a trace and checks the shape of every event; fails the test on any fault.
std::vector<Value> ReadEvents(const std::string& text) {
  Reader reader(text);
  std::optional<Value> doc = reader.ReadDocument();
  EXPECT_TRUE(doc.has_value()) << reader.error() << "\n" << text.substr(0, 2000);
  if (!doc) return {};
  EXPECT_EQ(doc->kind, Value::Kind::kArray);
  for (const Value& event : doc->items) {
    EXPECT_EQ(event.kind, Value::Kind::kObject);
    for (const char* key : {"name", "ph", "ts", "pid", "tid"}) {
      EXPECT_NE(event.Find(key), nullptr) << "missing " << key;
    }
    if (event.Find("ph") == nullptr) continue;
    EXPECT_EQ(event.Find("name")->kind, Value::Kind::kString);
    EXPECT_EQ(event.Find("ts")->kind, Value::Kind::kNumber);
    EXPECT_GE(event.Find("ts")->number, 0);
    EXPECT_EQ(event.Find("pid")->number, getpid());
    const std::string& ph = event.Find("ph")->text;
    EXPECT_TRUE(ph == "B" || ph == "E" || ph == "X" || ph == "i" || ph == "C" || ph == "M") << ph;
  }
  return doc->items;
}

const Value* FindEvent(const std::vector<Value>& events, std::string_view ph,
                       std::string_view name) {
  for (const Value& event : events) {
    if (event.Find("ph")->text == ph && event.Find("name")->text == name) return &event;
  }
  return nullptr;
}

class TracerTest : public ::testing::Test {
 protected:
  ~TracerTest() override { EndTrace(); }
};

TEST_F(TracerTest, WritesWellFormedEventsFromManyThreads) {
  TraceThreadName("test main");  // named before the trace: written at its start
  CaptureWriter out;
  ASSERT_TRUE(BeginTrace(out).ok());
  EXPECT_TRUE(TraceEnabled());
  TraceBeginSlice("run");
  TraceInstant("test log begun");
  TraceCounter("heap in use", 123456789012);
  constexpr int kThreads = 3, kSlices = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      TraceThreadName("worker " + std::to_string(t));
      for (int i = 0; i < kSlices; ++i) {
        TraceBeginSlice("cycle " + std::to_string(i));
        TraceBeginSlice("step");
        TraceEndSlice();
        TraceEndSlice();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  TraceEndSlice();
  EndTrace();
  EXPECT_FALSE(TraceEnabled());

  std::vector<Value> events = ReadEvents(out.text());
  ASSERT_FALSE(events.empty());

  const Value* process = FindEvent(events, "M", "process_name");
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(process->Find("args")->Find("name")->kind, Value::Kind::kString);
  // Names go by thread: the registry keeps a name for the process's life, so a trace also
  // names threads of this process that have ended (the workers of an earlier run of this
  // test among them). Each thread that has events here has its one name.
  std::map<double, std::vector<std::string>> names_by_tid;
  std::map<std::string, int> thread_names;
  for (const Value& event : events) {
    if (event.Find("ph")->text == "M" && event.Find("name")->text == "thread_name") {
      const std::string& name = event.Find("args")->Find("name")->text;
      names_by_tid[event.Find("tid")->number].push_back(name);
      ++thread_names[name];
    }
  }
  const Value* run = FindEvent(events, "B", "run");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(names_by_tid[run->Find("tid")->number], std::vector<std::string>{"test main"});
  std::set<double> worker_tids;
  for (const Value& event : events) {
    if (event.Find("ph")->text == "B" && event.Find("name")->text == "step") {
      worker_tids.insert(event.Find("tid")->number);
    }
  }
  std::set<std::string> worker_names;
  for (double tid : worker_tids) {
    ASSERT_EQ(names_by_tid[tid].size(), 1u) << "thread " << tid;
    worker_names.insert(names_by_tid[tid][0]);
  }
  std::set<std::string> want_workers;
  for (int t = 0; t < kThreads; ++t) want_workers.insert("worker " + std::to_string(t));
  EXPECT_EQ(worker_names, want_workers);
  EXPECT_GE(thread_names["trace writer"], 1);

  const Value* instant = FindEvent(events, "i", "test log begun");
  ASSERT_NE(instant, nullptr);
  EXPECT_EQ(instant->Find("s")->text, "t");
  const Value* counter = FindEvent(events, "C", "heap in use");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->Find("args")->Find("value")->number, 123456789012.0);

  // Slices nest on every thread, each end names the slice it ends (viewers that pair by
  // name need it), and each thread's clock never runs backwards.
  std::map<double, std::vector<std::string>> open;
  std::map<double, double> last_ts;
  int begins = 0;
  for (const Value& event : events) {
    const std::string& ph = event.Find("ph")->text;
    double tid = event.Find("tid")->number;
    if (ph == "M") continue;
    EXPECT_GE(event.Find("ts")->number, last_ts[tid]);
    last_ts[tid] = event.Find("ts")->number;
    if (ph == "B") {
      open[tid].push_back(event.Find("name")->text);
      ++begins;
    }
    if (ph == "E") {
      ASSERT_FALSE(open[tid].empty()) << "thread " << tid;
      EXPECT_EQ(event.Find("name")->text, open[tid].back());
      open[tid].pop_back();
    }
  }
  for (const auto& [tid, names] : open) EXPECT_TRUE(names.empty()) << "thread " << tid;
  EXPECT_EQ(begins, 1 + kThreads * kSlices * 2);
}

// A complete slice stands where its two readings put it, whenever it is written: the run
// writes its parsing, checks and preparation once the trace has started, after they ended.
TEST_F(TracerTest, ACompleteSliceKeepsTheTimesItIsGiven) {
  using std::chrono::milliseconds;
  auto read_after = [](milliseconds pause) {
    std::this_thread::sleep_for(pause);
    return TraceClockNanos();
  };
  struct Slice {
    const char* name;
    int64_t start;
    int64_t end;
  };
  // Read in the order of the table: each reading 2 ms after the one before, so that a slice
  // stamped when it is written lands visibly after its own end.
  const int64_t before_trace_start = read_after(milliseconds(0));
  const int64_t before_trace_end = read_after(milliseconds(2));
  CaptureWriter out;
  ASSERT_TRUE(BeginTrace(out).ok());
  const int64_t outer_start = read_after(milliseconds(2));
  const int64_t inner_start = read_after(milliseconds(2));
  const int64_t inner_end = read_after(milliseconds(2));
  const int64_t outer_end = read_after(milliseconds(2));
  std::this_thread::sleep_for(milliseconds(2));
  const int64_t now = TraceClockNanos();
  const Slice slices[] = {
      {"ended before the trace began", before_trace_start, before_trace_end},
      {"nested: inner", inner_start, inner_end},
      {"nested: outer", outer_start, outer_end},
      {"empty, at the present", now, now},
  };
  for (const Slice& slice : slices) TraceCompleteSlice(slice.name, slice.start, slice.end);
  EndTrace();

  std::vector<Value> events = ReadEvents(out.text());
  for (const Slice& slice : slices) {
    SCOPED_TRACE(slice.name);
    const Value* event = FindEvent(events, "X", slice.name);
    ASSERT_NE(event, nullptr);
    // Microseconds with three decimals: exact to the nanosecond, within a double's precision.
    EXPECT_NEAR(event->Find("ts")->number, static_cast<double>(slice.start) / 1000, 0.0005);
    EXPECT_NEAR(event->Find("dur")->number, static_cast<double>(slice.end - slice.start) / 1000,
                0.0005);
  }
}

TEST_F(TracerTest, ASecondStartFailsAndStopIsIdempotent) {
  EndTrace();  // never started: nothing happens
  CaptureWriter first, second;
  ASSERT_TRUE(BeginTrace(first).ok());
  Error again = BeginTrace(second);
  EXPECT_EQ(again.text(), "execution tracer already enabled");
  EXPECT_EQ(second.writes(), 0);
  EndTrace();
  std::string closed = first.text();
  EndTrace();
  TraceInstant("after stop");
  EXPECT_EQ(first.text(), closed);
  ReadEvents(closed);

  // A later trace starts afresh.
  CaptureWriter third;
  ASSERT_TRUE(BeginTrace(third).ok());
  TraceInstant("third");
  EndTrace();
  std::vector<Value> events = ReadEvents(third.text());
  EXPECT_NE(FindEvent(events, "i", "third"), nullptr);
  EXPECT_EQ(FindEvent(events, "i", "after stop"), nullptr);
}

TEST_F(TracerTest, UnbalancedSlicesAreRepaired) {
  TraceBeginSlice("begun before the trace");
  CaptureWriter out;
  ASSERT_TRUE(BeginTrace(out).ok());
  TraceEndSlice();  // ends the slice from before the trace: dropped
  TraceEndSlice();  // nothing open: dropped
  TraceBeginSlice("closing");
  TraceBeginSlice("nested");
  TraceBeginSlice("ended");
  TraceEndSlice();
  // Another thread's slice that is still open when the trace stops, as the run's cycle is
  // when the alarm's closing steps stop the trace.
  std::mutex mu;
  std::condition_variable cv;
  bool begun = false, stopped = false;
  std::thread cycle([&] {
    TraceBeginSlice("cycle");
    std::unique_lock<std::mutex> lock(mu);
    begun = true;
    cv.notify_all();
    cv.wait(lock, [&] { return stopped; });
    TraceEndSlice();  // after the stop: dropped
  });
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return begun; });
  }
  EndTrace();  // ends all three, the caller's first
  {
    std::lock_guard<std::mutex> lock(mu);
    stopped = true;
  }
  cv.notify_all();
  cycle.join();
  TraceEndSlice();
  TraceEndSlice();

  std::vector<Value> events = ReadEvents(out.text());
  std::vector<std::string> phases;
  for (const Value& event : events) {
    if (event.Find("ph")->text == "M") continue;
    const Value* args = event.Find("args");
    bool cut =
        args != nullptr && args->Find("cut_short") != nullptr && args->Find("cut_short")->boolean;
    phases.push_back(event.Find("ph")->text + " " + event.Find("name")->text +
                     (cut ? " (cut short)" : ""));
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"B closing", "B nested", "B ended", "E ended",
                                              "B cycle", "E nested (cut short)",
                                              "E closing (cut short)", "E cycle (cut short)"}));
}

TEST_F(TracerTest, ATraceCutShortStillReads) {
  CaptureWriter out;
  ASSERT_TRUE(BeginTrace(out).ok());
  // The opening is in the file before BeginTrace returns.
  EXPECT_EQ(out.text().rfind("[\n", 0), 0u);
  for (int i = 0; i < 1000; ++i) TraceInstant("e" + std::to_string(i));
  FlushTrace();
  std::string cut = out.text();
  ASSERT_NE(cut.back(), ']');
  // A reader of such a file supplies the missing end of the array.
  std::vector<Value> events = ReadEvents(cut + "]");
  int instants = 0;
  for (const Value& event : events) {
    if (event.Find("ph")->text == "i") {
      EXPECT_EQ(event.Find("name")->text, "e" + std::to_string(instants));
      ++instants;
    }
  }
  EXPECT_EQ(instants, 1000);
  EndTrace();
  ReadEvents(out.text());
}

TEST_F(TracerTest, KeepsEveryEventAcrossManyFlushes) {
  CaptureWriter out;
  ASSERT_TRUE(BeginTrace(out).ok());
  constexpr int kEvents = 20000;  // several times the writer thread's threshold
  for (int i = 0; i < kEvents; ++i) {
    TraceCounter("n", i);
    if (i % 3000 == 0) FlushTrace();  // flushes from this thread race the writer's
  }
  EndTrace();
  EXPECT_GT(out.writes(), 7);
  std::vector<Value> events = ReadEvents(out.text());
  int next = 0;
  for (const Value& event : events) {
    if (event.Find("ph")->text == "C") {
      EXPECT_EQ(event.Find("args")->Find("value")->number, next);
      ++next;
    }
  }
  EXPECT_EQ(next, kEvents);
}

// A trace gets a writer thread only once it is old (100 ms) or big (64 KiB): until then its
// events wait in memory and the stop writes them; after, they reach the file while the
// trace runs.
TEST_F(TracerTest, AWriterStartsOnceTheTraceIsOldOrBig) {
  struct Case {
    const char* name;
    std::chrono::milliseconds age;  // before the last event
    int bulk;                       // events of 100 bytes before the last event
    bool writer;
  };
  for (const Case& c : {Case{"short", std::chrono::milliseconds(0), 10, false},
                        Case{"old", std::chrono::milliseconds(150), 10, true},
                        Case{"big", std::chrono::milliseconds(0), 1000, true}}) {
    SCOPED_TRACE(c.name);
    CaptureWriter out;
    ASSERT_TRUE(BeginTrace(out).ok());
    for (int i = 0; i < c.bulk; ++i) TraceInstant(std::string(60, 'x'));
    std::this_thread::sleep_for(c.age);
    TraceInstant("last");
    if (c.writer) {
      // Written by the writer within its flush interval; the test waits far longer.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (out.text().find("\"last\"") == std::string::npos &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_NE(out.text().find("\"last\""), std::string::npos);
    } else {
      // Only what the start wrote: the opening and the names known then.
      EXPECT_EQ(out.text().find("\"ph\":\"i\""), std::string::npos);
    }
    EndTrace();
    std::vector<Value> events = ReadEvents(out.text());
    EXPECT_NE(FindEvent(events, "i", "last"), nullptr);
    bool named = out.text().find("\"trace writer\"") != std::string::npos;
    EXPECT_EQ(named, c.writer);
  }
}

// A file that takes nothing does not stop the trace: the failed first write is dropped
// like any later one, and the next write is never tried.
TEST_F(TracerTest, AFailingWriterStillStartsTheTrace) {
  CaptureWriter broken(/*fail=*/true);
  EXPECT_TRUE(BeginTrace(broken).ok());
  EXPECT_TRUE(TraceEnabled());
  EXPECT_EQ(BeginTrace(broken).text(), "execution tracer already enabled");
  TraceBeginSlice("slice");
  TraceEndSlice();
  EndTrace();
  EXPECT_FALSE(TraceEnabled());
  EXPECT_EQ(broken.writes(), 1);
  CaptureWriter out;
  EXPECT_TRUE(BeginTrace(out).ok());
  EndTrace();
  ReadEvents(out.text());
}

TEST_F(TracerTest, EventNamesMayHoldAnyBytes) {
  CaptureWriter out;
  ASSERT_TRUE(BeginTrace(out).ok());
  for (int a = 0; a < 256; ++a) {
    TraceInstant(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; b += 5) {
      TraceInstant(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
  }
  EndTrace();
  int instants = 0;
  for (const Value& event : ReadEvents(out.text())) instants += event.Find("ph")->text == "i";
  EXPECT_EQ(instants, 256 * (1 + 52));
}

}  // namespace
}  // namespace platform
