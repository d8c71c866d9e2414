// Rule patterns: JavaScript regular expressions (no delimiters, no flags) translated for RE2, so
// that every pattern matches in time linear in the subject.
//
// The dialect is the one users write for voduvovuru-zarevad: `.` stops at the four JavaScript line
// terminators, `\d`, `\w`, `\s` keep their JavaScript sets, `\b` is an ASCII word boundary, class
// forms such as `[]`, `[^]` and literal `&&` keep their JavaScript meaning. Lookaround is refused.
// Backreferences to closed groups are honoured outside the engine: the main regex matches a
// superset (each backreference replaced by a copy of its group), and for a subject that it
// matches, a concrete regex with the referenced groups fixed to texts of the subject decides.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace re2 {
class RE2;
}

namespace aw::config {

// The engine's limits, as every pattern is built.
inline constexpr std::size_t kPatternSizeLimit = 10485760;
inline constexpr std::size_t kPatternDfaLimit = 2097152;
inline constexpr std::size_t kPatternNestLimit = 250;
// The largest repetition count RE2 takes (also for the product of nested counts).
inline constexpr std::size_t kPatternRepeatLimit = 1000;
// The most combinations of candidate texts the backreference stage tries for one subject.
inline constexpr std::size_t kBackreferenceCombinationCap = 4096;

// Why a pattern was refused. `pattern` is the text the failing step worked on; `detail` is the
// feature text (kUnsupported) or the message (kInvalid).
struct PatternError {
  enum class Kind : std::uint8_t { kUnsupported, kInvalid };
  Kind kind = Kind::kInvalid;
  std::string pattern;
  std::string detail;

  // "pattern `{}` uses {}, which has no linear-time equivalent; ..." or
  // "pattern `{}` is not a valid regular expression: {}".
  std::string text() const;
  friend bool operator==(const PatternError&, const PatternError&) = default;
};

// A value or a PatternError.
template <class T>
class [[nodiscard]] PatternOr {
 public:
  PatternOr(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(implicit)
  PatternOr(PatternError error)                                              // NOLINT(implicit)
      : state_(std::in_place_index<1>, std::move(error)) {}
  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const PatternError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, PatternError> state_;
};

// One capturing group: `start` is the offset of its `(`, `body_start` the offset just after its
// opening token, `end` the offset of its `)` (equal to `start` while it is not closed).
struct PatternGroup {
  std::optional<std::string> name;
  std::size_t start = 0;
  std::size_t body_start = 0;
  std::size_t end = 0;
  friend bool operator==(const PatternGroup&, const PatternGroup&) = default;
};

// One backreference `\N` or `\k<name>` with its byte span. As scanned it names a number or a
// name; `group` (a list position) is filled in when the pattern is compiled.
struct PatternBackreference {
  std::size_t start = 0;
  std::size_t end = 0;
  std::variant<std::size_t, std::string> target;  // 1-based number or group name
  std::size_t group = 0;
  friend bool operator==(const PatternBackreference&, const PatternBackreference&) = default;
};

struct PatternScan {
  std::vector<PatternGroup> groups;
  std::vector<PatternBackreference> backreferences;
};

using EngineRegex = std::shared_ptr<const re2::RE2>;

// The list position of a referenced group and the anchored regex of its body.
struct GroupRegex {
  std::size_t group = 0;
  EngineRegex regex;
};

// A compiled pattern. Immutable apart from the cache of concrete regexes, which has its own
// lock, so one instance serves every thread at once. Matching without backreferences never
// allocates.
class CompiledPattern {
 public:
  CompiledPattern(CompiledPattern&&) noexcept;
  CompiledPattern& operator=(CompiledPattern&&) noexcept;
  ~CompiledPattern();

  bool has_backreferences() const { return backrefs_ != nullptr; }
  // The main regex: the translated pattern, each backreference replaced by its group's body.
  const re2::RE2& regex() const { return *regex_; }
  const EngineRegex& regex_handle() const { return regex_; }
  // The pattern as written.
  const std::string& source() const { return source_; }
  // With backreferences: the scan of the source and the anchored regexes of referenced groups.
  const std::vector<PatternGroup>& groups() const;
  const std::vector<PatternBackreference>& backreferences() const;
  const std::vector<GroupRegex>& group_regexes() const;

  // True once some subject left more candidate combinations than the stage tries; such a
  // subject was reported as not matching although it might. `claim_cap_warning` is true for the
  // first caller only, so the warning is given once per pattern.
  bool reached_combination_cap() const { return cap_reached_.load(std::memory_order_relaxed); }
  bool claim_cap_warning() const;

 private:
  friend PatternOr<CompiledPattern> compile_pattern(std::string_view text);
  friend EngineRegex match_with_backreferences(const CompiledPattern& pattern,
                                               std::string_view subject);
  struct Backrefs;
  CompiledPattern() = default;

  EngineRegex regex_;
  std::string source_;
  std::unique_ptr<Backrefs> backrefs_;
  mutable std::atomic<bool> cap_reached_{false};
  mutable std::atomic<bool> cap_warned_{false};
};

// Translates and builds a pattern; the entry point for every rule pattern.
PatternOr<CompiledPattern> compile_pattern(std::string_view text);

// Translates and builds with the engine's fixed settings; a failure names `text`.
PatternOr<EngineRegex> build_translated_regex(std::string_view text);

// The JavaScript text in RE2's syntax, or why it has none.
PatternOr<std::string> translate_pattern(std::string_view text);

// Capturing groups and backreferences of a text, by offsets; never fails.
PatternScan scan_pattern_groups(std::string_view text);

// The text with every capturing group's opening token replaced by `(?:`.
std::string make_groups_non_capturing(std::string_view text);

// The code of `count` hexadecimal digits at `position` of `chars`, or nothing when there are
// fewer left or one of them is no hexadecimal digit.
std::optional<char32_t> read_hex_escape_digits(std::u32string_view chars,
                                               std::size_t position,
                                               std::size_t count);

// A pattern text that matches exactly `text`.
std::string escape_pattern_text(std::string_view text);

// The compatibility probe for patterns that voduvovuru-zarevad refuses as unsafe.
enum class PatternVerdict : std::uint8_t { kAccepted, kNestedQuantifier, kTooManyRepetitions };
PatternVerdict unsafe_pattern_verdict(std::string_view text, std::size_t limit);

// For a pattern with backreferences whose main regex matched `subject`: the first concrete regex
// that matches it too, or null. Never holds the pattern's lock while searching.
EngineRegex match_with_backreferences(const CompiledPattern& pattern, std::string_view subject);

// The whole match, then each group that took part, in group order; empty without a match.
std::vector<std::string> collect_capture_texts(const re2::RE2& regex, std::string_view subject);

// `text` with `$0` to `$9` replaced by the escaped capture texts, in one left-to-right pass over
// `text`: a `$` and one digit below the number of captures is replaced (so `$10` is capture 1
// followed by `0`), and text put in is never read again.
std::string substitute_capture_references(std::string_view text,
                                          const std::vector<std::string>& captures);

// The match operations: the main regex first, then the backreference stage.
bool is_pattern_match(const CompiledPattern& pattern, std::string_view subject);
std::optional<std::string_view> first_pattern_match(const CompiledPattern& pattern,
                                                    std::string_view subject);
std::vector<std::string> pattern_captures(const CompiledPattern& pattern, std::string_view subject);

// The warning given once for a rule whose backreference pattern hit the combination cap.
std::string combination_cap_warning(std::string_view rule_name, std::string_view pattern);

}  // namespace aw::config
