// The two caches that the resolution threads of one run share: compiled specifier patterns and
// package manifests by directory. A missing entry is computed outside the lock and the later
// store wins; a cached pattern is matched outside the lock too, through a shared handle, so
// threads never queue on regular-expression matching.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace re2 {
class RE2;
}

namespace aw::ts {

class PatternCache {
 public:
  // Whether the pattern (compiled with the engine's default settings) matches somewhere in the
  // subject; false for a pattern that does not compile, now and on every later call.
  bool matches(std::string_view pattern, std::string_view subject);
  // How many patterns were compiled (a text that fails counts too).
  std::size_t compilations() const;

 private:
  mutable std::mutex lock_;
  // A null handle marks a pattern that does not compile.
  std::unordered_map<std::string, std::shared_ptr<const re2::RE2>> patterns_;
  std::size_t compilations_ = 0;
};

// A path compared by its components: repeated separators, a trailing separator and "."
// components make no difference.
std::string normalized_path_key(std::string_view path);

template <class Manifest>
class ManifestCache {
 public:
  using Shared = std::shared_ptr<const Manifest>;
  // The cached value of (directory, base), or the computed one, stored afterwards (a missing
  // manifest included).
  Shared find(std::string_view directory,
              std::string_view base,
              const std::function<Shared(std::string_view, std::string_view)>& compute) {
    std::string key = normalized_path_key(directory);
    key += '\0';
    key += normalized_path_key(base);
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto found = entries_.find(key);
      if (found != entries_.end()) {
        return found->second;
      }
    }
    Shared value = compute(directory, base);
    std::lock_guard<std::mutex> hold(lock_);
    entries_[std::move(key)] = value;
    return value;
  }

 private:
  std::mutex lock_;
  std::unordered_map<std::string, Shared> entries_;
};

}  // namespace aw::ts
