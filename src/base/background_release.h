// What a run no longer reads, freed on a thread of its own beside what the run does next.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace aw::base {

// One thing handed over to the release thread; freeing it is its destruction.
class Releasable {
 public:
  virtual ~Releasable() = default;
};

// Hands `item` to the process's release thread, which frees the items in the order they came;
// returns at once. The thread is started by the first item and ends, once every item is freed,
// when the process does. Thread-safe.
void release_in_background(std::unique_ptr<Releasable> item);

// The same for a value of any movable type (a list of records, a map, a context).
template <class T>
void release_in_background(T&& value) {
  static_assert(!std::is_lvalue_reference_v<T>, "the value is moved away: pass an rvalue");
  struct Held final : Releasable {
    explicit Held(T&& v) : value(std::move(v)) {}
    std::remove_cvref_t<T> value;
  };
  release_in_background(std::unique_ptr<Releasable>(std::make_unique<Held>(std::move(value))));
}

// Waits until every item handed over so far is freed.
void wait_for_background_release();

}  // namespace aw::base
