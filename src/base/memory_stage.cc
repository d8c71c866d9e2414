// Running out of memory ends the run with a sentence naming its stage rather than a bare abort:
// the allocator calls the new-handler when the system refuses memory, and the handler writes
// fixed texts with write(2), since nothing may be allocated by then.
#include "base/memory_stage.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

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

std::terminate_handler g_previous_terminate = nullptr;

// An exception that escapes a worker thread ends the process through std::terminate; one that
// is memory running out ends it as the new-handler does. Anything else goes to the handler that
// was in place.
[[noreturn]] void on_terminate() {
  const std::exception_ptr current = std::current_exception();
  if (current && is_out_of_memory(current)) {
    exit_out_of_memory();
  }
  if (g_previous_terminate != nullptr) {
    g_previous_terminate();
  }
  std::abort();
}

}  // namespace

bool is_out_of_memory(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const std::system_error& e) {
    // std::thread's failure to start: the system had no memory for the thread's stack or its
    // bookkeeping (EAGAIN), or refused it outright (ENOMEM).
    return e.code() == std::errc::resource_unavailable_try_again ||
           e.code() == std::errc::not_enough_memory;
  } catch (const std::runtime_error& e) {
    // The pool's own report of a worker it could not start.
    return std::string_view(e.what()).starts_with("pthread_create");
  } catch (...) {
  }
  return false;
}

void enter_stage(const char* stage) { g_stage.store(stage, std::memory_order_relaxed); }

const char* current_stage() { return g_stage.load(std::memory_order_relaxed); }

void install_out_of_memory_handler() {
  std::set_new_handler(&on_out_of_memory);
  g_previous_terminate = std::set_terminate(&on_terminate);
}

void exit_out_of_memory() {
  // Several threads may run out at once: the first one speaks and ends the process, the others
  // wait for that.
  static std::atomic<bool> spoken{false};
  if (spoken.exchange(true)) {
    for (;;) {
      ::pause();
    }
  }
  write_text("archwarden: out of memory while ");
  write_text(current_stage());
  write_text("; give the run more memory, or cruise a smaller part of the tree\n");
  ::_exit(2);
}

}  // namespace aw::base
