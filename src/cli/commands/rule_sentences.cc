// The rule sentences: a template per family, and for forbidden rules the first of eight cases
// that applies, tested in a fixed order.
#include "cli/commands/rule_sentences.h"

#include <fmt/format.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

#include "cli/utilities.h"
#include "model/path_text.h"

namespace aw::cli {
namespace {

std::string join_words(const std::vector<model::DependencyType>& types, std::string_view glue) {
  std::string out;
  for (model::DependencyType type : types) {
    if (!out.empty()) {
      out += glue;
    }
    out += model::word_of(type);
  }
  return out;
}

// The noun is singular because the templates that use this phrase begin with "No" or "Every".
// Without a module side, or with only empty patterns on it, the phrase is just "file".
std::string module_phrase(const config::Rule& rule, PatternStyle style) {
  if (!rule.module) {
    return describe_rule_side(std::nullopt, std::nullopt, "x", Noun::kSingular, style);
  }
  return describe_rule_side(joined_side_pattern(rule.module->path),
                            joined_side_pattern(rule.module->path_not), "x", Noun::kSingular,
                            style);
}

// Groups captured on the importing side are shown as x and those on the target side as y in
// to_phrase. The "unless x = y" sentence depends on the two letters being different.
std::string from_phrase(const config::Rule& rule, Noun noun, PatternStyle style) {
  return describe_rule_side(joined_side_pattern(rule.from.path),
                            joined_side_pattern(rule.from.path_not.to_optional()), "x", noun,
                            style);
}

std::string to_phrase(const config::Rule& rule, Noun noun, PatternStyle style) {
  return describe_rule_side(joined_side_pattern(rule.to.path),
                            joined_side_pattern(rule.to.path_not.to_optional()), "y", noun, style);
}

// Both limits can be set together: less than 5 and more than 1 gives "fewer than 5 and more than
// 1".
std::string dependent_counts(const config::ModuleRestriction& module) {
  std::string out;
  if (module.number_of_dependents_less_than) {
    out = fmt::format("fewer than {}", *module.number_of_dependents_less_than);
  }
  if (module.number_of_dependents_more_than) {
    if (!out.empty()) {
      out += " and ";
    }
    out += fmt::format("more than {}", *module.number_of_dependents_more_than);
  }
  return out;
}

// The order decides the sentence when a rule sets several restrictions: one with both reachable
// and circular is told as a reachability rule. The qualifiers are added only in the circular case,
// the two capture cases and the last one.
std::string forbidden_sentence(const config::Rule& rule, PatternStyle style) {
  const config::ToRestriction& to = rule.to;
  if (rule.module) {
    return fmt::format("No {} may have {} dependents among {}.", module_phrase(rule, style),
                       dependent_counts(*rule.module), from_phrase(rule, Noun::kPlural, style));
  }
  if (rule.from.orphan == true) {
    return fmt::format("Every {} must import another module or be imported by one.",
                       from_phrase(rule, Noun::kSingular, style));
  }
  // An unset reachable equals neither true nor false, so it passes both this test and the next.
  // The value false turns the rule into a demand on the target, which is why the target side is
  // named first.
  if (to.reachable == false) {
    return fmt::format("Every {} must be reachable from a {}.",
                       to_phrase(rule, Noun::kSingular, style),
                       from_phrase(rule, Noun::kSingular, style));
  }
  if (to.reachable == true) {
    return fmt::format("{} may not reach {}, directly or through other modules.",
                       capitalize_first(from_phrase(rule, Noun::kPlural, style)),
                       to_phrase(rule, Noun::kPlural, style));
  }
  if (to.circular == true) {
    return fmt::format("{} may not be part of an import cycle{}.",
                       capitalize_first(from_phrase(rule, Noun::kPlural, style)),
                       describe_dependency_qualifiers(to));
  }
  if (to.could_not_resolve == true) {
    return fmt::format("{} may not import anything that does not resolve.",
                       capitalize_first(from_phrase(rule, Noun::kPlural, style)));
  }
  // This has to stand before the plain capture case, which would also accept the rule. In this
  // style the patterns keep their literal $1, so the sentence has to explain it, while the
  // described form can speak of x and y.
  if (uses_capture_reference(rule) && style == PatternStyle::kAsWritten) {
    const std::optional<std::string> to_path = joined_side_pattern(to.path);
    return fmt::format(
        "Files under {} may not import files under {} unless they match {}, where $1 is what the "
        "first group of the importing side captured{}.",
        markdown_code_span(*joined_side_pattern(rule.from.path)),
        to_path ? markdown_code_span(*to_path) : std::string("`anything`"),
        markdown_code_span(*joined_side_pattern(to.path_not.to_optional())),
        describe_dependency_qualifiers(to));
  }
  if (uses_capture_reference(rule)) {
    return fmt::format("Files under {} may not import files under {} unless x = y{}.",
                       describe_path_pattern(*joined_side_pattern(rule.from.path), "x"),
                       describe_pattern_or_anything(to.path), describe_dependency_qualifiers(to));
  }
  return fmt::format("{} may not import {}{}.",
                     capitalize_first(from_phrase(rule, Noun::kPlural, style)),
                     to_phrase(rule, Noun::kPlural, style), describe_dependency_qualifiers(to));
}

}  // namespace

// The last family leaves the switch by break, so the function returns a value on every path and
// the compiler can still report an enumerator that is not handled.
std::string_view rule_family_word(RuleFamily family) {
  switch (family) {
    case RuleFamily::kForbidden:
      return "forbidden";
    case RuleFamily::kAllowed:
      return "allowed";
    case RuleFamily::kRequired:
      break;
  }
  return "required";
}

// Absent and empty pattern lists are treated alike, so describe_rule_side leaves out the whole
// "matching" or "except" part and does not print an empty pattern.
std::optional<std::string> joined_side_pattern(const std::optional<model::Patterns>& patterns) {
  if (!patterns) {
    return std::nullopt;
  }
  std::string joined = model::join_patterns(*patterns);
  if (joined.empty()) {
    return std::nullopt;
  }
  return joined;
}

// The fence must be longer than any run of backticks in the text, or the span would close early. A
// text whose longest run is two gets a fence of three; a text without backticks gets a fence of
// one.
std::string markdown_code_span(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    // The run starts again at every other character, so separate backticks do not add up: two with
    // a letter between them count as a longest run of one.
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  // A span's content loses one blank at each end when it begins and ends with one, and a
  // backtick at an end would join the fence: a blank inside each fence keeps both as written.
  const bool pad = !text.empty() && (text.front() == '`' || text.back() == '`' ||
                                     (text.front() == ' ' && text.back() == ' ' &&
                                      text.find_first_not_of(' ') != std::string_view::npos));
  const std::string blank = pad ? " " : "";
  return fence + blank + std::string(text) + blank + fence;
}

std::string show_pattern(std::string_view pattern,
                         std::string_view placeholder,
                         PatternStyle style) {
  return style == PatternStyle::kAsWritten ? markdown_code_span(pattern)
                                           : describe_path_pattern(pattern, placeholder);
}

// Either part can be missing. With no pattern at all the result is the bare noun, which gives
// "Imports from files to files are allowed".
std::string describe_rule_side(const std::optional<std::string>& path,
                               const std::optional<std::string>& path_not,
                               std::string_view placeholder,
                               Noun noun,
                               PatternStyle style) {
  std::string out(noun == Noun::kPlural ? "files" : "file");
  if (path) {
    out += " matching " + show_pattern(*path, placeholder, style);
  }
  if (path_not) {
    out += " (except " + show_pattern(*path_not, placeholder, style) + ")";
  }
  return out;
}

// Each clause brings its own leading comma, so callers place the result directly before the full
// stop. With nothing set the result is empty and the sentence closes as usual.
std::string describe_dependency_qualifiers(const config::ToRestriction& to) {
  std::vector<std::string> clauses;
  if (to.dependency_types) {
    clauses.push_back(
        fmt::format("through a {} dependency", join_words(*to.dependency_types, " or ")));
  }
  if (to.dependency_types_not) {
    clauses.push_back(
        fmt::format("ignoring {} dependencies", join_words(*to.dependency_types_not, " and ")));
  }
  // The setting has three states: true and false each add a clause, and unset adds none.
  if (to.dynamic == true) {
    clauses.emplace_back("with a dynamic import");
  } else if (to.dynamic == false) {
    clauses.emplace_back("with a static import");
  }
  if (to.more_than_one_dependency_type == true) {
    clauses.emplace_back("when the target is listed in more than one dependencies section");
  }
  if (to.ancestor == true) {
    clauses.emplace_back("in a folder above their own");
  }
  std::string out;
  for (const std::string& clause : clauses) {
    out += ", " + clause;
  }
  return out;
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  // Plain char may be signed, and a byte of a non-ASCII character would then be negative and pass
  // the test for ASCII below.
  const unsigned char lead = static_cast<unsigned char>(text.front());
  if (lead < 0x80) {
    std::string out(text);
    if (lead >= 'a' && lead <= 'z') {
      out.front() = static_cast<char>(lead - 'a' + 'A');
    }
    return out;
  }
  // The first scalar's full upper-case mapping, which may be longer than one character.
  icu::UnicodeString whole = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // A character outside the basic plane takes two UTF-16 units, and cutting after one would split
  // it. The text is known not to be empty here, so index 0 exists.
  const std::int32_t first_length = U16_LENGTH(whole.char32At(0));
  icu::UnicodeString first(whole, 0, first_length);
  // The character is cut out first so that the rest of the text keeps its case. The result can
  // grow: a leading sharp s becomes "SS".
  first.toUpper();
  std::string out;
  // toUTF8String appends to its argument, so the changed first character has to be written before
  // the remainder.
  first.toUTF8String(out);
  icu::UnicodeString(whole, first_length).toUTF8String(out);
  return out;
}

// True when the importing pattern has an opening bracket and the target's exclusion mentions $1. A
// true result also promises that both patterns are present, and forbidden_sentence relies on that
// when it dereferences them.
bool uses_capture_reference(const config::Rule& rule) {
  const std::optional<std::string> from = joined_side_pattern(rule.from.path);
  const std::optional<std::string> to_not = joined_side_pattern(rule.to.path_not.to_optional());
  return from && to_not && from->find('(') != std::string::npos &&
         to_not->find("$1") != std::string::npos;
}

std::string render_rule_sentence(RuleFamily family, const config::Rule& rule, PatternStyle style) {
  switch (family) {
    case RuleFamily::kAllowed:
      return fmt::format(
          "Imports from {} to {} are allowed; an import no allowed entry covers is a violation.",
          from_phrase(rule, Noun::kPlural, style), to_phrase(rule, Noun::kPlural, style));
    // The target is named in the singular because importing or reaching one matching file is
    // enough. Only reachable set to true changes the verb; unset and false both read "import".
    case RuleFamily::kRequired:
      return fmt::format("Every {} must {} a {}.", module_phrase(rule, style),
                         rule.to.reachable == true ? "reach" : "import",
                         to_phrase(rule, Noun::kSingular, style));
    case RuleFamily::kForbidden:
      break;
  }
  return forbidden_sentence(rule, style);
}

}  // namespace aw::cli
