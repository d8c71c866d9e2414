// The per-thread cache of compiled path patterns: one map per thread with no lock, behind one
// process-wide map under one mutex. Patterns travel as text; a text that does not compile is
// remembered as refused and matches nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aw::rules {

// One compiled pattern as the cache hands it out: immutable, searched from many threads at once.
class CachedPattern {
 public:
  virtual ~CachedPattern() = default;
  // An unanchored search of the subject.
  virtual bool is_match(std::string_view subject) const = 0;
  // The part of the subject that the leftmost match covers, or nothing.
  virtual std::optional<std::string_view> first_match(std::string_view subject) const = 0;
  // The whole first match, then the groups that took part in it, in group order.
  virtual std::vector<std::string> captures(std::string_view subject) const = 0;
  // True for the first caller once some subject had more backreference combinations than the
  // matcher tries (that subject was taken as not matching); never true afterwards.
  virtual bool claim_cap_warning() const { return false; }
  // True when a subject can reach that cap: only a pattern with backreferences tries
  // combinations.
  virtual bool may_reach_cap() const { return false; }
};

using PatternHandle = std::shared_ptr<const CachedPattern>;

// Turns a pattern text into its compiled form, or nullptr when the text does not compile. The
// result must depend on nothing but the text.
using PatternCompiler = PatternHandle (*)(std::string_view text);

// Replaces the compiler behind the cache (nullptr restores the rule-pattern dialect); for tests
// and tools only, called before any pattern is cached.
void install_pattern_compiler(PatternCompiler compiler);

// The configuration's rule-pattern dialect (JavaScript regular expressions run by RE2, with
// backreferences); the cache's compiler unless another is installed.
PatternHandle compile_rule_pattern(std::string_view text);

// True when the pattern matches the subject anywhere; false when it does not compile.
bool test_cached_pattern(std::string_view pattern, std::string_view subject);
// A shared handle to the compiled pattern, or nullptr when it does not compile.
PatternHandle get_cached_pattern(std::string_view pattern);
// The captures of the first match (whole match first); empty when none or refused.
std::vector<std::string> capture_cached_pattern(std::string_view pattern, std::string_view subject);
// A copy of the text of the first match, or nothing.
std::optional<std::string> find_cached_pattern(std::string_view pattern, std::string_view subject);

// The most entries either map holds; the insertion that would pass it empties that map first.
inline constexpr std::size_t kPatternCacheCapacity = 4096;

// For tests: how many times the process has compiled a pattern text, and the number of entries
// in the calling thread's map.
std::size_t pattern_compile_count();
std::size_t thread_pattern_cache_size();

}  // namespace aw::rules

namespace aw::rules {

// The pattern with "$0" to "$9" (below the number of captures) replaced by the escaped text of
// each capture, as the rule-pattern dialect fills capture references.
std::string substitute_capture_references(std::string_view pattern,
                                          const std::vector<std::string>& captures);

}  // namespace aw::rules
