// The keys of a tsconfig's `paths`, matched as one.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace aw::ts {

// The keys, with the patterns they stand for (`wildcard_key_pattern`) compiled once, so that a
// specifier is matched against all of them in one pass instead of one pattern at a time. Copies
// share the compiled patterns; matching is safe from any number of threads at once.
class WildcardKeys {
 public:
  WildcardKeys() = default;
  WildcardKeys(std::vector<std::string> keys);  // NOLINT(google-explicit-constructor)
  WildcardKeys(std::initializer_list<std::string> keys)
      : WildcardKeys(std::vector<std::string>(keys)) {}

  const std::vector<std::string>& keys() const { return keys_; }
  // Whether the text matches the pattern of any key; a pattern that does not compile matches
  // nothing.
  bool matches_any(std::string_view text) const;

  friend bool operator==(const WildcardKeys& a, const WildcardKeys& b) {
    return a.keys_ == b.keys_;
  }

 private:
  struct Compiled;
  std::vector<std::string> keys_;
  std::shared_ptr<const Compiled> compiled_;  // null when no key's pattern compiles
};

}  // namespace aw::ts
