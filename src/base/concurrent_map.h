// A map that threads look up and add to at once, its entries kept until the map goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace aw::base {

// Shards of a plain unordered map, each behind its own lock, held for one look-up or one insert
// only. An entry never moves nor goes until the map goes, so a pointer to a value
// stays valid while other threads add theirs. An insert that finds the key already there (a
// thread that lost the race for it) keeps the first value and drops its own.
//
// Its storage is the program's heap, as every other container's: the pool's own concurrent
// maps keep theirs in a heap of the pool's, and point at their bucket arrays from before the
// arrays' start, so that a leak check takes what only they hold for lost.
template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class ConcurrentMap {
 public:
  // The value kept for `key`, or null.
  const Value* find(const Key& key) const {
    const std::size_t h = Hash{}(key);
    const Shard& shard = shard_of(h);
    std::shared_lock<std::shared_mutex> hold(shard.lock);
    auto it = shard.entries.find(key);
    return it == shard.entries.end() ? nullptr : &it->second;
  }

  // Keeps `value` for `key` unless a value is kept already; the value kept, and whether it is
  // this one.
  template <class K, class V>
  std::pair<const Value*, bool> emplace(K&& key, V&& value) {
    const std::size_t h = Hash{}(key);
    Shard& shard = shard_of(h);
    std::unique_lock<std::shared_mutex> hold(shard.lock);
    auto [it, added] = shard.entries.try_emplace(std::forward<K>(key), std::forward<V>(value));
    return {&it->second, added};
  }

 private:
  static constexpr std::size_t kShards = 64;
  struct alignas(64) Shard {
    mutable std::shared_mutex lock;
    std::unordered_map<Key, Value, Hash, Equal> entries;
  };
  // The shard from the hash's top bits once mixed, so that hashes that differ only in a few bits
  // (small integers hash to themselves) still spread; the shard's own map buckets by all of them.
  static std::size_t shard_index(std::size_t h) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(h) * 0x9E3779B97F4A7C15ull) >> 58);
  }
  const Shard& shard_of(std::size_t h) const { return shards_[shard_index(h)]; }
  Shard& shard_of(std::size_t h) { return shards_[shard_index(h)]; }

  // Apart from the map, so that a map no thread uses moves.
  std::unique_ptr<Shard[]> shards_ = std::make_unique<Shard[]>(kShards);
};

}  // namespace aw::base
