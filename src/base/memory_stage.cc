// Running out of memory ends the run with a sentence naming its stage rather than a bare abort:
// the allocator calls the new-handler when the system refuses memory, and the handler writes
// fixed texts with write(2), since nothing may be allocated by then.
#include "base/memory_stage.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

namespace aw::base {

namespace {

std::atomic<const char*> g_stage{"starting"};

void write_text(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(2, text, left);
    if (n <= 0) {
      return;
    }
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

void on_out_of_memory() { exit_out_of_memory(); }

}  // namespace

void enter_stage(const char* stage) { g_stage.store(stage, std::memory_order_relaxed); }

const char* current_stage() { return g_stage.load(std::memory_order_relaxed); }

void install_out_of_memory_handler() { std::set_new_handler(&on_out_of_memory); }

void exit_out_of_memory() {
  write_text("archwarden: out of memory while ");
  write_text(current_stage());
  write_text("; give the run more memory, or cruise a smaller part of the tree\n");
  ::_exit(2);
}

}  // namespace aw::base
