#pragma once

// What the runner asks of the OS it runs on: one file per OS (linux/, windows/), so that the
// cases and the rest of the runner stay OS-free.

#include <string>
#include <vector>

#include "e2e/runner.h"

namespace e2e {

// Starts `words` (the program first, looked up on the search path when it names no
// directory) with exactly the environment `env` (NAME=VALUE entries), collects its standard
// output and standard error until it ends or `options.timeout_seconds` pass, and returns
// its status: the exit status, 128 + N for a POSIX signal N, or a Windows process's whole
// exit code (an unhandled exception's code, such as 0xC0000005, included). A run that
// outlives its timeout is killed and reads as killed by SIGKILL (137). Throws when the
// program cannot be started.
RunResult StartAndCollect(const std::vector<std::string>& words,
                          const std::vector<std::string>& env, const RunOptions& options);

// Whether this process is a Windows program running under wine (never for a Linux one).
bool SystemIsWine();

// This process's environment as NAME=VALUE entries, in UTF-8.
std::vector<std::string> CurrentEnvironment();

}  // namespace e2e
