#pragma once

// Included by every test that compares error kinds: without it a failed comparison shows
// the enumerator's bytes ("4-byte object <07-00 00-00>") instead of which kind it was.

#include <ostream>

#include "report/json_events.h"
#include "report/run_reader.h"

namespace report {

inline void PrintTo(ErrorKind kind, std::ostream* os) { *os << ErrorKindName(kind); }

}  // namespace report
