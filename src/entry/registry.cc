#include "entry/registry.h"

namespace entry {

harness::Registry BuiltInRegistry() {
  // No test, benchmark, fuzz target or example was compiled into this package.
  return harness::Registry{};
}

}  // namespace entry
