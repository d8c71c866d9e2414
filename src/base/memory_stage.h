// The stage a run is in, for the one message a run that runs out of memory prints.
#pragma once

#include <exception>

namespace aw::base {

// Names what the process does now, as the end of "out of memory while <stage>" ("extracting
// the graph"). `stage` must be a literal or live for the process. Thread-safe.
void enter_stage(const char* stage);

// The stage last entered; "starting" before any.
const char* current_stage();

// Installs the handler that an allocation which finds no memory calls: it prints
// "archwarden: out of memory while <stage>; ..." on standard error and ends the process with
// exit status 2, allocating nothing on its way. A bad_alloc, or a worker thread that could not
// be started, that reaches std::terminate ends the same way.
void install_out_of_memory_handler();

// Whether an exception is memory running out: a bad_alloc, or a thread that could not be
// started (std::thread's EAGAIN or ENOMEM, or the pool's report of a worker it could not start).
bool is_out_of_memory(const std::exception_ptr& error);

// Prints that message and ends the process with status 2; for a caught std::bad_alloc.
[[noreturn]] void exit_out_of_memory();

}  // namespace aw::base
