// The check of the paths a configuration names for a cruise to write.
#include "cli/run/configured_paths.h"

#include <fmt/format.h>

#include <variant>

#include "base/confined_write.h"

namespace aw::cli::run {

std::vector<ConfiguredPath> configured_write_paths(const config::Options& configured,
                                                   const CruiseArgs& args) {
  std::vector<ConfiguredPath> out;
  // A hook's run always reports to standard output.
  if (!args.output_to && !args.from_hook && configured.output_to &&
      !configured.output_to->empty() && *configured.output_to != "-") {
    out.push_back({"options.outputTo", *configured.output_to, "-f/--output-to FILE"});
  }
  // --cache, --cache-strategy and --no-cache each replace the configuration's setting, and
  // --graph reads a saved result without a cache.
  const auto* cache = std::get_if<config::CacheOptions>(&configured.cache);
  if (cache != nullptr && !args.cache && !args.cache_strategy && !args.no_cache && !args.graph) {
    out.push_back({"options.cache", cache->folder, "--cache DIR"});
  }
  return out;
}

Status check_configured_paths(const std::string& cwd, const std::vector<ConfiguredPath>& paths) {
  for (const ConfiguredPath& p : paths) {
    if (!base::repository_root_holding(cwd, p.path)) {
      return fail(ErrorKind::kConfig,
                  fmt::format("`{}` names `{}`, which lies outside the repository; a "
                              "configuration names paths inside it only (a path outside may be "
                              "given on the command line: {})",
                              p.key, p.path, p.option));
    }
  }
  return ok();
}

}  // namespace aw::cli::run
