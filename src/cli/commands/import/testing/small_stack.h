// A thread with a small stack, for the tests that show a walk keeps no stack frame per level.
#pragma once

#include <functional>

namespace aw::cli::testing {

// Runs the function on a thread whose stack (256 KiB) is far too small for a walk that recursed
// once per level of the deep trees the tests build; fails the test when no thread can be made.
void on_small_stack(std::function<void()> f);

}  // namespace aw::cli::testing
