#include "extract-ts/wildcard_keys.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>

#include "extract-ts/classify.h"

namespace aw::ts {

struct WildcardKeys::Compiled {
  // Every pattern that compiles, in key order; the set holds the same patterns, and is null
  // when it could not be built.
  std::vector<std::unique_ptr<const re2::RE2>> each;
  std::unique_ptr<re2::RE2::Set> set;
};

WildcardKeys::WildcardKeys(std::vector<std::string> keys) : keys_(std::move(keys)) {
  RE2::Options options;
  options.set_log_errors(false);
  auto compiled = std::make_shared<Compiled>();
  compiled->set = std::make_unique<re2::RE2::Set>(options, RE2::UNANCHORED);
  for (const std::string& key : keys_) {
    std::string pattern = wildcard_key_pattern(key);
    auto one = std::make_unique<const re2::RE2>(pattern, options);
    if (!one->ok()) {
      continue;
    }
    if (compiled->set != nullptr && compiled->set->Add(pattern, nullptr) < 0) {
      compiled->set.reset();
    }
    compiled->each.push_back(std::move(one));
  }
  if (compiled->each.empty()) {
    return;
  }
  if (compiled->set != nullptr && !compiled->set->Compile()) {
    compiled->set.reset();
  }
  compiled_ = std::move(compiled);
}

bool WildcardKeys::matches_any(std::string_view text) const {
  if (compiled_ == nullptr) {
    return false;
  }
  if (compiled_->set != nullptr) {
    re2::RE2::Set::ErrorInfo error;
    if (compiled_->set->Match(text, nullptr, &error)) {
      return true;
    }
    if (error.kind == re2::RE2::Set::kNoError) {
      return false;
    }
    // The set ran out of memory on this text: ask the patterns one by one.
  }
  return std::any_of(compiled_->each.begin(), compiled_->each.end(),
                     [text](const auto& one) { return re2::RE2::PartialMatch(text, *one); });
}

}  // namespace aw::ts
