// Two levels: a thread-local map that is read without a lock, and a process-wide map whose
// mutex also serialises compilation, so each text is compiled once while it stays cached.
#include "rules/pattern_cache.h"

#include <re2/re2.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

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

std::atomic<PatternCompiler> g_compiler{&compile_re2_pattern};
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

class Re2Pattern final : public CachedPattern {
 public:
  explicit Re2Pattern(std::unique_ptr<RE2> re) : re_(std::move(re)) {}
  bool is_match(std::string_view subject) const override {
    return re_->Match(subject, 0, subject.size(), RE2::UNANCHORED, nullptr, 0);
  }
  std::optional<std::string_view> first_match(std::string_view subject) const override {
    re2::StringPiece whole;
    if (!re_->Match(subject, 0, subject.size(), RE2::UNANCHORED, &whole, 1)) {
      return std::nullopt;
    }
    return std::string_view(whole.data(), whole.size());
  }
  std::vector<std::string> captures(std::string_view subject) const override {
    int groups = re_->NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> parts(static_cast<std::size_t>(groups));
    if (!re_->Match(subject, 0, subject.size(), RE2::UNANCHORED, parts.data(), groups)) {
      return {};
    }
    std::vector<std::string> out;
    for (const re2::StringPiece& part : parts) {
      if (part.data() != nullptr) {
        out.emplace_back(part.data(), part.size());
      }
    }
    return out;
  }

 private:
  std::unique_ptr<RE2> re_;
};

}  // namespace

PatternHandle compile_re2_pattern(std::string_view text) {
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(text, options);
  if (!re->ok()) {
    return nullptr;
  }
  return std::make_shared<Re2Pattern>(std::move(re));
}

void install_pattern_compiler(PatternCompiler compiler) {
  g_compiler.store(compiler != nullptr ? compiler : &compile_re2_pattern,
                   std::memory_order_release);
}

bool test_cached_pattern(std::string_view pattern, std::string_view subject) {
  return with_pattern(pattern, [&](const CachedPattern* p) {
    return p != nullptr && p->is_match(subject);
  });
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

std::optional<std::string> find_cached_pattern(std::string_view pattern,
                                               std::string_view subject) {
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

std::size_t pattern_compile_count() { return g_compile_count.load(std::memory_order_relaxed); }

std::size_t thread_pattern_cache_size() { return t_cache.map.size(); }

}  // namespace aw::rules

namespace aw::rules {

std::string substitute_capture_references(std::string_view pattern,
                                          const std::vector<std::string>& captures) {
  std::string text(pattern);
  for (std::size_t n = 0; n < captures.size(); ++n) {
    std::string ref = "$" + std::to_string(n);
    std::string escaped;
    for (char c : captures[n]) {
      if (std::string_view(".*+?^${}()|[]\\").find(c) != std::string_view::npos) {
        escaped += '\\';
      }
      escaped += c;
    }
    std::string out;
    std::size_t at = 0;
    while (true) {
      std::size_t hit = text.find(ref, at);
      if (hit == std::string::npos) {
        out.append(text, at, std::string::npos);
        break;
      }
      out.append(text, at, hit - at);
      out += escaped;
      at = hit + ref.size();
    }
    text = std::move(out);
  }
  return text;
}

}  // namespace aw::rules
