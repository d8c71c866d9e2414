// Rule sentences: the side phrases, the qualifiers of the to side, and one template per family
// and case, tested in a fixed order.
#include "cli/commands/adopt_rule_sentence.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "base/utf8.h"
#include "cli/utilities.h"
#include "model/path_text.h"
#include "model/vocab.h"

namespace aw::cli {
namespace {

// Builds the sentence by testing the family first and then the shape of the rule; the first case
// that fits returns, so the order of the tests decides which restrictions are mentioned. The
// phrase helpers name the files of each side, with the letter x for the from or module side and y
// for the to side, and `qualifiers` supplies the trailing clauses. A pattern list that is absent
// and one that joins to an empty text are both read as no restriction.
std::optional<std::string> joined(const std::optional<model::Patterns>& patterns) {
  if (!patterns) {
    return std::nullopt;
  }
  std::string text = model::join_patterns(*patterns);
  if (text.empty()) {
    return std::nullopt;
  }
  return text;
}

enum class Number : std::uint8_t { kSingular, kPlural };

// Without patterns the phrase is the bare noun; with only the exception `^test/` in the plural it
// is "files (except `test/`)".
std::string side_phrase(const std::optional<std::string>& path,
                        const std::optional<std::string>& path_not,
                        std::string_view letter,
                        Number number) {
  std::string out = number == Number::kPlural ? "files" : "file";
  if (path) {
    out += " matching " + describe_path_pattern(*path, letter);
  }
  if (path_not) {
    out += " (except " + describe_path_pattern(*path_not, letter) + ")";
  }
  return out;
}

std::string from_phrase(const config::Rule& rule, Number number) {
  return side_phrase(joined(rule.from.path), joined(rule.from.path_not), "x", number);
}
std::string to_phrase(const config::Rule& rule, Number number) {
  return side_phrase(joined(rule.to.path), joined(rule.to.path_not), "y", number);
}
// A rule without a module still gets a subject, the plain "file", so a required rule can be
// phrased either way.
std::string module_phrase(const config::Rule& rule) {
  if (!rule.module) {
    return side_phrase(std::nullopt, std::nullopt, "x", Number::kSingular);
  }
  return side_phrase(joined(rule.module->path), joined(rule.module->path_not), "x",
                     Number::kSingular);
}

std::string type_words(const std::vector<model::DependencyType>& types, std::string_view glue) {
  std::string out;
  for (model::DependencyType type : types) {
    if (!out.empty()) {
      out += glue;
    }
    out += model::word_of(type);
  }
  return out;
}

// Every clause brings its own leading comma, so the result can be appended straight to a phrase
// and is empty when the to side has none of these restrictions. The clauses follow the order of
// the tests here, not that of the configuration.
std::string qualifiers(const config::ToRestriction& to) {
  std::vector<std::string> clauses;
  if (to.dependency_types) {
    clauses.push_back(
        fmt::format("through a {} dependency", type_words(*to.dependency_types, " or ")));
  }
  if (to.dependency_types_not) {
    clauses.push_back(
        fmt::format("ignoring {} dependencies", type_words(*to.dependency_types_not, " and ")));
  }
  // An absent `dynamic` adds nothing, while true and false each have a clause of their own.
  if (to.dynamic) {
    clauses.emplace_back(*to.dynamic ? "with a dynamic import" : "with a static import");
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

std::string capitalize_first(const std::string& text) {
  if (text.empty()) {
    return text;
  }
  std::u32string chars = base::decode_utf8_lossy(text);
  std::string out;
  const char32_t first = chars.front();
  // Only an ASCII letter from a to z is raised, by its distance from `a`; any other first
  // character is written back unchanged.
  base::append_utf8(out, first >= U'a' && first <= U'z' ? first - U'a' + U'A' : first);
  for (std::size_t i = 1; i < chars.size(); ++i) {
    base::append_utf8(out, chars[i]);
  }
  return out;
}

// A test on the pattern text alone: the from path needs an opening parenthesis and the to
// exception a `$1`. From `^src/([^/]+)/` with pathNot `^src/$1/` passes and gets the "unless x =
// y" sentence.
bool uses_capture_reference(const config::Rule& rule) {
  const std::optional<std::string> from = joined(rule.from.path);
  const std::optional<std::string> to_not = joined(rule.to.path_not);
  return from && to_not && from->find('(') != std::string::npos &&
         to_not->find("$1") != std::string::npos;
}

}  // namespace

std::string adoption_rule_sentence(RuleFamily family, const config::Rule& rule) {
  if (family == RuleFamily::kAllowed) {
    return fmt::format(
        "Imports from {} to {} are allowed; an import no allowed entry covers is a violation.",
        from_phrase(rule, Number::kPlural), to_phrase(rule, Number::kPlural));
  }
  if (family == RuleFamily::kRequired) {
    // Only an explicit true says "reach"; an absent or false `reachable` says "import".
    return fmt::format("Every {} must {} a {}.", module_phrase(rule),
                       rule.to.reachable == true ? "reach" : "import",
                       to_phrase(rule, Number::kSingular));
  }
  // Only forbidden rules get this far. A module restriction is settled before the from side, so an
  // `orphan` set on the same rule is not mentioned.
  if (rule.module) {
    std::vector<std::string> counts;
    if (rule.module->number_of_dependents_less_than) {
      counts.push_back(fmt::format("fewer than {}", *rule.module->number_of_dependents_less_than));
    }
    if (rule.module->number_of_dependents_more_than) {
      counts.push_back(fmt::format("more than {}", *rule.module->number_of_dependents_more_than));
    }
    std::string joined_counts;
    for (const std::string& c : counts) {
      // With the bounds 2 and 10 the text becomes "fewer than 2 and more than 10"; a single bound
      // stands without "and".
      joined_counts += (joined_counts.empty() ? "" : " and ") + c;
    }
    return fmt::format("No {} may have {} dependents among {}.", module_phrase(rule), joined_counts,
                       from_phrase(rule, Number::kPlural));
  }
  if (rule.from.orphan == true) {
    return fmt::format("Every {} must import another module or be imported by one.",
                       from_phrase(rule, Number::kSingular));
  }
  // An explicit false is needed here, as an absent `reachable` must fall through to the later
  // cases. The sides swap places: the to side becomes the subject, since it is the one that has to
  // be reached.
  if (rule.to.reachable == false) {
    return fmt::format("Every {} must be reachable from a {}.", to_phrase(rule, Number::kSingular),
                       from_phrase(rule, Number::kSingular));
  }
  const std::string from = capitalize_first(from_phrase(rule, Number::kPlural));
  if (rule.to.reachable == true) {
    return fmt::format("{} may not reach {}, directly or through other modules.", from,
                       to_phrase(rule, Number::kPlural));
  }
  // Tested before `could_not_resolve`, so a rule that sets both is told as a cycle.
  if (rule.to.circular == true) {
    return fmt::format("{} may not be part of an import cycle{}.", from, qualifiers(rule.to));
  }
  if (rule.to.could_not_resolve == true) {
    return fmt::format("{} may not import anything that does not resolve.", from);
  }
  // This must come before the general template, which would print the two patterns without
  // relating x to y. The from path can be dereferenced below because the test has just required
  // it.
  if (uses_capture_reference(rule)) {
    const std::optional<std::string> to_path = joined(rule.to.path);
    return fmt::format("Files under {} may not import files under {} unless x = y{}.",
                       describe_path_pattern(*joined(rule.from.path), "x"),
                       to_path ? describe_path_pattern(*to_path, "y") : "`anything`",
                       qualifiers(rule.to));
  }
  return fmt::format("{} may not import {}{}.", from, to_phrase(rule, Number::kPlural),
                     qualifiers(rule.to));
}

}  // namespace aw::cli
