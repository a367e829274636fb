#pragma once

#include "harness/api/registry.h"

namespace entry {

// This executable's registry: built in, and empty.
harness::Registry BuiltInRegistry();

}  // namespace entry
