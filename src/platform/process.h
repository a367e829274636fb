#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The command line as words, the program name first. On POSIX these are main's arguments;
// when there are none the program name is the path of the executable file.
std::vector<std::string> CommandLine(int argc, char** argv);

// Ends the process with `status`, flushing nothing the harness has not written itself, once
// the runtime's own threads have ended: a CPU profile still running is abandoned (its file
// stays as it is) and a trace still running keeps what it collected, its array left open.
// While the exit-zero guard is on, a status of 0 becomes a fatal report instead. Ending the
// process is claimed once: when a fatal report (the timeout alarm's) has claimed it first,
// Exit waits for that report to end the process with status 2.
[[noreturn]] void Exit(int status);

// Ends the process like Exit, but at once, for a thread other than the run's own (the
// timeout alarm's): the exit handlers and static destructors do not run, since the run's
// thread may still be using what they would tear down. A trace still running keeps what it
// collected, as at Exit.
[[noreturn]] void ExitNow(int status);

// The exit-zero guard: one atomic flag, read by every way of ending the process, and by the
// system's last hook as the process ends, where no lock may be taken.
void SetExitZeroGuard(bool on);
bool ExitZeroGuard();

// Makes later fatal reports show the stacks of every thread, not only the failing one.
void SetFatalReportAllThreads();

// Writes "panic: " and `message` to the real standard error, then the call stacks
// (the calling thread's, or every thread's once widened), and ends the process with status 2.
// The report is written whole or not at all: it first claims the end of the process, and
// when Exit (or another report) holds that claim it writes nothing and waits for the end.
// Once the report holds it, other threads' writes to the console are dropped.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace platform
