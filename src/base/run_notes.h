// Notes for standard error that code deep in a run leaves for the command's answer: what stood
// in the way of something the run does on its own account (keeping its graph, asking git), so
// that the person learns it once rather than find every later run slow.
#pragma once

#include <string>

namespace aw::base {

// Leaves one line (its line end included) for the run's standard error; a line already left in
// this run is not left again. Thread-safe.
void leave_run_note(std::string line);

// The lines left since the last take, in the order they were left; then none.
std::string take_run_notes();

// Begins a new run within the process (a server's next request): every line may be left again.
void forget_run_notes();

}  // namespace aw::base
