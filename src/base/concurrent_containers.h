// The pool's concurrent containers, with their storage in the program's own heap.
#pragma once

#include <tbb/concurrent_unordered_map.h>
#include <tbb/concurrent_vector.h>

#include <functional>
#include <memory>
#include <utility>

namespace aw::base {

// The pool's containers take their storage from the pool's own allocator by default, a heap of
// its own beside the program's: what it holds is neither returned to ours nor seen by a leak
// check, which then takes every block that only such a container points to for lost. These
// take it from ours, as every other container does. Thread-safety is the pool's: look-ups,
// inserts and appends at once; entries never move nor go until the container does.
template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
using ConcurrentUnorderedMap = tbb::
    concurrent_unordered_map<Key, Value, Hash, Equal, std::allocator<std::pair<const Key, Value>>>;

template <class T>
using ConcurrentVector = tbb::concurrent_vector<T, std::allocator<T>>;

}  // namespace aw::base
