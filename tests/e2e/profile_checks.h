#pragma once

// Checks of the files a run leaves behind, shared by the end-to-end suites.

#include <string>
#include <vector>

namespace e2e {

inline constexpr char kLogHeader[] = "# test log\n";

// Decodes a profile with the independent reader (tests/e2e/check_pprof.mjs, run by node);
// empty when it is a valid profile of `kind` ("cpu", "allocs", "block", "mutex"), else what
// is wrong with it. `options` are more of the reader's checks, each word apart, such as
// {"--rooted", "main,F"}.
std::string PprofProblem(const std::string& path, const std::string& kind,
                         const std::vector<std::string>& options = {});

// Reads a trace as strict JSON and checks every event, and that every end event names the
// slice it ends; `closed` says whether the array must be complete, and a complete one must
// have ended every slice it began. The run's own phases (parse, checks, preparation), where
// the trace has them, must stand in the run's order and before what followed them;
// `run_slices` says they must be there. Empty when it is good.
std::string TraceProblem(const std::string& text, bool closed, bool run_slices = false);

// The files under `root`, as paths relative to it, sorted.
std::vector<std::string> FilesUnder(const std::string& root);

}  // namespace e2e
