// The folders an installed package's manifest points into: where the files that would make a
// bare import of it resolve are to land.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "cli/guard/watch_state.h"
#include "model/options.h"

namespace aw::cli::guard {

// For each target that the manifest (`package.json` in `package_folder`) names in its entry
// fields ("main", "module", "browser", "types", "typings", "exports", and the main, exports and
// alias fields the options give the resolver), and for the `subpath` an import names inside the
// package ("fp" of "lodash/fp"; empty for none), the nearest folder on the way to it that
// exists, strictly below the package folder: "lib/index.js" gives `lib` once it is there, and
// nothing while it is not (the package folder's own listing shows it coming). A pattern target
// gives the folder before its "*". Targets that leave the package, or are absolute, give
// nothing; a manifest that is missing or no JSON object gives no targets.
std::set<std::string, PathLess> package_entry_folders(const std::string& package_folder,
                                                      std::string_view subpath,
                                                      const model::TypeScriptOptions& options);

}  // namespace aw::cli::guard
