// Globs translated to regular expressions: case-sensitive, "*" and "?" also match "/", a
// backslash escapes the next character, "**" as a whole component spans any folders, "{a,b}"
// alternates and "[...]" classes ("[!...]" or "[^...]" negated). A glob matches whole texts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <re2/re2.h>

namespace aw::dotnet {

// The regular-expression source of a glob, or the description of its fault.
struct GlobTranslation {
  std::string regex;
  std::string error;  // empty on success
};
GlobTranslation translate_glob(std::string_view glob);

// A compiled glob or set of globs.
class GlobMatcher {
 public:
  // Compiles one glob; on failure `error` holds "error parsing glob '{}': {}".
  static std::unique_ptr<GlobMatcher> compile(std::string_view glob, std::string& error);
  // Combines translated globs into one matcher; on failure `error` holds the engine's message.
  static std::unique_ptr<GlobMatcher> combine(const std::vector<std::string>& regexes,
                                              std::string& error);
  bool matches(std::string_view text) const;
  const std::string& regex() const { return source_; }

 private:
  GlobMatcher(std::string source, std::unique_ptr<RE2> re)
      : source_(std::move(source)), re_(std::move(re)) {}
  std::string source_;
  std::unique_ptr<RE2> re_;
};

// The engine's message for a failed compilation: its description of the syntax fault, or the
// size-limit text for an expression too large.
std::string regex_error_text(const RE2& re, const RE2::Options& options);

}  // namespace aw::dotnet
