// `cruise --staged`: the cruise of what the next commit holds, git's index, rather than of the
// working tree, for a pre-commit hook.
#pragma once

#include <functional>

#include "base/process.h"
#include "cli/command_table.h"
#include "cli/cruise_args.h"
#include "cli/run_context.h"

namespace aw::cli {

// The cruise `run` makes with `args`, run in a checkout of the index of the repository of
// `context.cwd`: a folder of its own below the repository's .graph/staged/, made with git
// commands that never write the index, and removed afterwards (with the leftovers of runs that
// died). The process's working folder is moved there for the run and back. .NET is read from
// the staged .cs files (source mode) unless `args` names a mode. Refused (exit 3) outside a git
// work tree, inside a server, and with --graph, --init or --from-hook.
CommandOutput run_staged_cruise(
    const RunContext& context,
    const CruiseArgs& args,
    const base::ProcessRunner& runner,
    const std::function<CommandOutput(const RunContext&, const CruiseArgs&)>& run);

}  // namespace aw::cli
