// The commands whose subsystems are not part of this build yet. Each answers with one sentence
// naming itself and exit code 3; a command moves to its own file here when it is built.
#include "cli/commands/commands.h"
#include "cli/utilities.h"

namespace aw::cli {

bool is_command_built(std::string_view name) {
  // Every command below answers only that it is not built; the rest have files of their own.
  // A command taken out of this file is added here.
  static constexpr std::string_view kBuilt[] = {
      "cruise",     "import",   "archunit",  "import-linter", "eslint",      "validate",
      "can-import", "count",    "query",     "place",         "config",      "convert",
      "expand",     "lint",     "baseline",  "full",          "shrink-only", "format",
      "adopt",      "propose",  "test",      "init",          "serve",       "guard",
      "hooks",      "install",  "fmt",       "attest",        "diff",        "wrap-html",
      "report",     "snapshot", "changelog", "decisions",     "new",         "docs",
      "rules",      "explain",  "summary",   "impact",
  };
  for (std::string_view built : kBuilt) {
    if (name == built) {
      return true;
    }
  }
  return false;
}

}  // namespace aw::cli
