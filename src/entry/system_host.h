#pragma once

#include "harness/api/host.h"

namespace entry {

// The host of this process, which the entry hands to the harness: each operation is the
// runtime layer's own.
harness::Host& SystemHost();

}  // namespace entry
