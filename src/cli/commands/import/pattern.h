// The path patterns the importers write: dotted module patterns, folder prefixes and globs
// turned into regular expressions over repository-relative "/" paths. Pure text functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace aw::cli {

// The text with a backslash before each of $ ( ) * + . ? [ \ ] ^ { | }.
std::string escape_regex_text(std::string_view text);
// Backslashes as "/", then leading "./" pieces and leading "/" removed; ".." left alone.
std::string normalize_slash_path(std::string_view text);
// The base's segments, then each piece of `relative` ("." skipped, ".." dropping one segment),
// joined with "/"; never a leading "/".
std::string join_path_lexically(std::string_view base, std::string_view relative);
// "^{path}(/|$)" for the path and everything below it; "^" for an empty path.
std::string convert_path_to_prefix_regex(std::string_view path);

// Whether a module pattern also matches everything below the module.
enum class Descendants : bool { kNo, kYes };
// The end of a pattern over a module and everything below it: the module's own `.py` file, or
// any `.py` file in its folder. Spelt as two alternatives rather than an optional `(/.*)?`, a
// quantifier inside a quantified group that the unsafe-pattern check refuses.
inline constexpr std::string_view kModuleWithDescendantsEnd = "(\\.py|/.*\\.py)$";
// A dotted module pattern ("*" one segment, "**" any) over the .py files below `root`.
std::string convert_module_pattern_to_path_regex(std::string_view root,
                                                 std::string_view pattern,
                                                 Descendants descendants);
// A dotted module pattern over dotted module names.
std::string convert_module_pattern_to_name_regex(std::string_view pattern);
// A glob (with brace groups, classes, * ? **) as an anchored pattern; an unclosed brace
// group is taken literally.
std::string convert_glob_to_regex(std::string_view glob);

enum class Braces : bool { kOff, kOn };
// The glob characters as an anchored pattern; none when a brace group stays open.
std::optional<std::string> glob_chars_to_regex(std::string_view chars, Braces braces);

}  // namespace aw::cli
