#include "harness/patterns/unicode_class_sizes.h"

namespace harness::patterns {
namespace {

struct ClassSize {
  std::string_view name;
  int64_t size;
};

// Largest first; a name not listed compiles below kOtherClassSize.
constexpr ClassSize kClassSizes[] = {
    {"L", 1200}, {"Lo", 940},     {"Ll", 830}, {"Lu", 800}, {"Mn", 580}, {"M", 560}, {"S", 450},
    {"So", 370}, {"Common", 360}, {"P", 340},  {"Po", 320}, {"Mc", 320}, {"N", 240},
};
constexpr int64_t kOtherClassSize = 160;

}  // namespace

int64_t UnicodeClassSize(std::string_view name) {
  if (!name.empty() && name[0] == '^') name.remove_prefix(1);
  for (const ClassSize& c : kClassSizes) {
    if (name == c.name) return c.size;
  }
  return kOtherClassSize;
}

}  // namespace harness::patterns
