// The run's notes for standard error.
#include "base/run_notes.h"

#include <mutex>
#include <set>

namespace aw::base {

namespace {

struct RunNotes {
  std::mutex mutex;
  std::set<std::string> left;  // every line left in this run
  std::string pending;         // the lines not yet taken
};

RunNotes& run_notes() {
  static RunNotes* notes = new RunNotes();  // left by threads until the exit
  return *notes;
}

}  // namespace

void leave_run_note(std::string line) {
  RunNotes& notes = run_notes();
  std::lock_guard lock(notes.mutex);
  if (notes.left.insert(line).second) {
    notes.pending += line;
  }
}

std::string take_run_notes() {
  RunNotes& notes = run_notes();
  std::lock_guard lock(notes.mutex);
  std::string out;
  out.swap(notes.pending);
  return out;
}

void forget_run_notes() {
  RunNotes& notes = run_notes();
  std::lock_guard lock(notes.mutex);
  notes.left.clear();
  notes.pending.clear();
}

}  // namespace aw::base
