// Failure path of AW_CHECK.
#include "base/result.h"

#include <cstdio>
#include <cstdlib>

namespace aw {

void check_failed(const char* expr, const char* file, int line) {
  std::fprintf(stderr, "archwarden: internal check failed: %s at %s:%d\n", expr, file, line);
  std::abort();
}

}  // namespace aw
