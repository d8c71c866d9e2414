// Two levels: a thread-local map that is read without a lock, and a process-wide map whose
// mutex also serialises compilation, so each text is compiled once while it stays cached.
#include "rules/pattern_cache.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/pattern.h"

namespace aw::rules {
namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

// nullptr stands for a refused text.
using PatternMap = std::unordered_map<std::string, PatternHandle, TextHash, std::equal_to<>>;

void pattern_map_insert(PatternMap& map, std::string_view text, PatternHandle entry) {
  if (map.size() >= kPatternCacheCapacity) {
    // clear() keeps the bucket array, so the map does not grow again from nothing.
    map.clear();
  }
  auto it = map.find(text);
  if (it != map.end()) {
    it->second = std::move(entry);
  } else {
    map.emplace(std::string(text), std::move(entry));
  }
}

std::atomic<PatternCompiler> g_compiler{&compile_rule_pattern};
std::atomic<std::size_t> g_compile_count{0};

struct SharedPatternCache {
  std::mutex mutex;
  PatternMap map;
};

SharedPatternCache& shared_cache() {
  static SharedPatternCache* cache = new SharedPatternCache();  // lives until the process ends
  return *cache;
}

PatternHandle shared_compiled_pattern(std::string_view text) {
  SharedPatternCache& cache = shared_cache();
  std::lock_guard lock(cache.mutex);
  if (auto it = cache.map.find(text); it != cache.map.end()) {
    return it->second;
  }
  g_compile_count.fetch_add(1, std::memory_order_relaxed);
  PatternHandle compiled = g_compiler.load(std::memory_order_acquire)(text);
  pattern_map_insert(cache.map, text, compiled);
  return compiled;
}

struct PatternCache {
  PatternMap map;
  int uses = 0;
};

thread_local PatternCache t_cache;

// Runs op on the entry of the text. A hit takes no lock and allocates nothing; the map counts
// as in use until op is done, so a nested lookup on the same thread never inserts under it.
template <class Op>
auto with_pattern(std::string_view text, Op&& op) {
  PatternCache& cache = t_cache;
  if (auto it = cache.map.find(text); it != cache.map.end()) {
    ++cache.uses;
    // The handle is copied only when the map could change under op (a nested insertion cannot
    // happen while uses > 0, so a plain pointer is safe).
    const CachedPattern* pattern = it->second.get();
    auto result = op(pattern);
    --cache.uses;
    return result;
  }
  PatternHandle entry = shared_compiled_pattern(text);
  ++cache.uses;
  auto result = op(entry.get());
  --cache.uses;
  if (cache.uses == 0) {
    pattern_map_insert(cache.map, text, std::move(entry));
  }
  return result;
}

class RulePattern final : public CachedPattern {
 public:
  explicit RulePattern(config::CompiledPattern pattern) : pattern_(std::move(pattern)) {}
  bool is_match(std::string_view subject) const override {
    return config::is_pattern_match(pattern_, subject);
  }
  std::optional<std::string_view> first_match(std::string_view subject) const override {
    return config::first_pattern_match(pattern_, subject);
  }
  bool claim_cap_warning() const override { return pattern_.claim_cap_warning(); }
  bool may_reach_cap() const override { return pattern_.has_backreferences(); }
  std::vector<std::string> captures(std::string_view subject) const override {
    return config::pattern_captures(pattern_, subject);
  }

 private:
  config::CompiledPattern pattern_;
};

// A pattern that is plain ASCII text, optionally anchored at the start, the end or both: most
// rule patterns ("^src/ui/", "^lib/"). It matches as the regular expression would, by comparing
// bytes, and costs a few dozen bytes where a compiled regular expression and its automaton cost
// kilobytes; a configuration of a hundred thousand rules holds two or three patterns for each.
class LiteralPattern final : public CachedPattern {
 public:
  LiteralPattern(std::string text, bool at_start, bool at_end)
      : text_(std::move(text)), at_start_(at_start), at_end_(at_end) {}
  bool is_match(std::string_view subject) const override {
    return first_match(subject).has_value();
  }
  std::optional<std::string_view> first_match(std::string_view subject) const override {
    if (at_start_ && at_end_) {
      return subject == text_ ? std::optional<std::string_view>(subject) : std::nullopt;
    }
    if (at_start_) {
      return subject.starts_with(text_) ? std::optional(subject.substr(0, text_.size()))
                                        : std::nullopt;
    }
    if (at_end_) {
      return subject.ends_with(text_)
                 ? std::optional(subject.substr(subject.size() - text_.size()))
                 : std::nullopt;
    }
    const std::size_t at = subject.find(text_);
    return at == std::string_view::npos ? std::nullopt
                                        : std::optional(subject.substr(at, text_.size()));
  }
  std::vector<std::string> captures(std::string_view subject) const override {
    std::optional<std::string_view> match = first_match(subject);
    return match ? std::vector<std::string>{std::string(*match)} : std::vector<std::string>{};
  }

 private:
  std::string text_;
  bool at_start_;
  bool at_end_;
};

// The literal form of a pattern text, or null when some character is not plain text.
PatternHandle literal_pattern(std::string_view text) {
  bool at_start = text.starts_with('^');
  if (at_start) {
    text.remove_prefix(1);
  }
  bool at_end = text.ends_with('$');
  if (at_end) {
    text.remove_suffix(1);
  }
  if (text.empty()) {
    return nullptr;
  }
  for (char c : text) {
    // Every character a regular expression reads as syntax, and every byte outside ASCII, go
    // to the full compiler (which decides what malformed UTF-8 means).
    if (static_cast<unsigned char>(c) >= 0x80 || c < 0x20 ||
        std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
      return nullptr;
    }
  }
  return std::make_shared<LiteralPattern>(std::string(text), at_start, at_end);
}

}  // namespace

PatternHandle compile_rule_pattern(std::string_view text) {
  if (PatternHandle literal = literal_pattern(text)) {
    return literal;
  }
  config::PatternOr<config::CompiledPattern> compiled = config::compile_pattern(text);
  if (!compiled.has_value()) {
    return nullptr;  // refused; the configuration checks tell the user
  }
  return std::make_shared<RulePattern>(std::move(compiled).value());
}

void install_pattern_compiler(PatternCompiler compiler) {
  g_compiler.store(compiler != nullptr ? compiler : &compile_rule_pattern,
                   std::memory_order_release);
}

bool test_cached_pattern(std::string_view pattern, std::string_view subject) {
  return with_pattern(pattern,
                      [&](const CachedPattern* p) { return p != nullptr && p->is_match(subject); });
}

PatternHandle get_cached_pattern(std::string_view pattern) {
  PatternCache& cache = t_cache;
  if (auto it = cache.map.find(pattern); it != cache.map.end()) {
    return it->second;
  }
  PatternHandle entry = shared_compiled_pattern(pattern);
  if (cache.uses == 0) {
    pattern_map_insert(cache.map, pattern, entry);
  }
  return entry;
}

std::vector<std::string> capture_cached_pattern(std::string_view pattern,
                                                std::string_view subject) {
  return with_pattern(pattern, [&](const CachedPattern* p) {
    return p != nullptr ? p->captures(subject) : std::vector<std::string>{};
  });
}

std::optional<std::string> find_cached_pattern(std::string_view pattern, std::string_view subject) {
  return with_pattern(pattern, [&](const CachedPattern* p) -> std::optional<std::string> {
    if (p == nullptr) {
      return std::nullopt;
    }
    std::optional<std::string_view> found = p->first_match(subject);
    if (!found) {
      return std::nullopt;
    }
    return std::string(*found);
  });
}

std::size_t pattern_compile_count() {
  return g_compile_count.load(std::memory_order_relaxed);
}

std::size_t thread_pattern_cache_size() {
  return t_cache.map.size();
}

}  // namespace aw::rules

namespace aw::rules {

std::string substitute_capture_references(std::string_view pattern,
                                          const std::vector<std::string>& captures) {
  return config::substitute_capture_references(pattern, captures);
}

}  // namespace aw::rules
