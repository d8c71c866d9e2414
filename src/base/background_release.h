// What a run no longer reads, freed on a thread of its own beside what the run does next, or,
// in a process that ends with its one command, left for the exit to take back.
#pragma once

#include <cstdint>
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

// How long the process lives, which decides what becomes of the values handed to dispose().
enum class ProcessLife : std::uint8_t {
  kLongRunning,  // a server, a watch, a test: what it is done with is freed, nothing piles up
  kOneShot,      // one command, then the exit: the system takes its memory back whole
};

// Set once, by the entry of a one-shot command before the command starts; long-running until
// then. A one-shot process also leaves the crypto library's own state to the exit, and at the
// exit drops the items still waiting for the release thread instead of freeing them.
void set_process_life(ProcessLife life);
ProcessLife process_life();

// Takes ownership of `item`, which the caller is done with: a long-running process frees it on
// the release thread; a one-shot process never does (it stays reachable until the exit).
// Only for values that hold plain memory: whatever holds a file, a lock, a child process or a
// thread must be closed or joined in its place, in order. Thread-safe.
void dispose(std::unique_ptr<Releasable> item);

// The same for values of any movable types, each moved away (its moved-from shell stays).
template <class... T>
void dispose(T&&... values) {
  static_assert((!std::is_lvalue_reference_v<T> && ...), "the values are moved away: pass rvalues");
  auto one = [](auto&& value) {
    using V = std::remove_cvref_t<decltype(value)>;
    struct Held final : Releasable {
      explicit Held(V&& v) : value(std::move(v)) {}
      V value;
    };
    dispose(std::unique_ptr<Releasable>(std::make_unique<Held>(std::move(value))));
  };
  (one(std::move(values)), ...);
}

// Runs `hand_over` when the scope ends, however it ends: for handing a scope's large values to
// dispose() on every return, once whatever still reads them (a worker) has been joined.
template <class F>
class AtScopeEnd {
 public:
  explicit AtScopeEnd(F hand_over) : hand_over_(std::move(hand_over)) {}
  ~AtScopeEnd() { hand_over_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  F hand_over_;
};

}  // namespace aw::base
