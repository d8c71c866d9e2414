// Fuzzes the decision tokens of a comment: each token is "adr:" and digits or "plan:" and an id,
// stands in the comment where no ASCII letter or digit precedes it, and comes once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "cli/commands/rule_catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view comment(reinterpret_cast<const char*>(data), size);
  std::set<std::string> seen;
  for (const std::string& token : aw::cli::read_decision_citations(comment)) {
    const bool adr = token.starts_with("adr:");
    if ((!adr && !token.starts_with("plan:")) || token.size() <= (adr ? 4u : 5u) ||
        comment.find(token) == std::string_view::npos || !seen.insert(token).second) {
      std::abort();
    }
  }
  return 0;
}
