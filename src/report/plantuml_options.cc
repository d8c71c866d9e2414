// The plantuml reporter's options: reading, checking and the edge filter.
#include "report/plantuml.h"

#include <fmt/format.h>

#include <array>

#include "base/utf8.h"
#include "report/plantuml_filters.h"
#include "rules/pattern_cache.h"

namespace aw::report {
namespace {

// A key missing from this list is rejected before its value is read, so a new option must be added
// here too. The list is also printed, in this order, in the unknown-key message.
constexpr std::array<std::string_view, 8> kKeys = {
    "from",    "Matching", "MatchingWithPackages",       "LimitDependencies",
    "C4Style", "FocusOn",  "IncludeDependenciesToOther", "DependencyFilters"};

PlantUmlReportError invalid(std::string text) {
  return PlantUmlReportError{PlantUmlReportError::Kind::kInvalidOptions, std::move(text), {}};
}

// A missing key and an explicit null count as the same thing, so null leaves an option at its
// default.
bool absent(const JsonValue* v) {
  return v == nullptr || v->is_null();
}

// These names must stay equal to the ones the edge filter compares against, since a keyword skips
// the pattern check when options are read.
bool is_keyword(std::string_view entry) {
  return entry == "IgnoreDependenciesToChildrenAndParents" ||
         entry == "IgnoreDependenciesToChildren" || entry == "IgnoreDependenciesToParents";
}

}  // namespace

// Reading the options accepts the slices view without a pattern; this builds the error for that
// case, with the same kind as the other option errors.
PlantUmlReportError slices_pattern_missing_error() {
  return invalid(
      "from: slices needs the slice pattern: Matching (for example \"Tallowmere.(*)\") or "
      "MatchingWithPackages");
}

// Checks stop at the first failure, so their order decides which message is returned when several
// options are wrong.
PlantumlOr<PlantumlOptions> read_plantuml_options(const std::optional<JsonValue>& options,
                                                  const std::optional<std::string>& override) {
  // Stands in for absent or null options, so the lookups below need no special case and every
  // option keeps its default.
  const JsonObject empty;
  const JsonObject* o = &empty;
  if (options && !options->is_null()) {
    if (!options->is_object()) {
      return invalid("must be an object");
    }
    o = &options->as_object();
  }
  for (const auto& m : *o) {
    if (std::find(kKeys.begin(), kKeys.end(), m.key()) == kKeys.end()) {
      return invalid(fmt::format("unknown key `{}`; the keys are {}", m.key(),
                                 fmt::join(kKeys.begin(), kKeys.end(), ", ")));
    }
  }
  PlantumlOptions out;
  // Returns false only for a value of the wrong type; an absent value succeeds and leaves the
  // target untouched.
  auto text = [&](std::string_view key, std::optional<std::string>& into) -> bool {
    const JsonValue* v = o->find(key);
    if (absent(v)) {
      return true;
    }
    if (!v->is_string()) {
      return false;
    }
    into = std::string(v->as_string());
    return true;
  };
  auto flag = [&](std::string_view key, bool& into) -> bool {
    const JsonValue* v = o->find(key);
    if (absent(v)) {
      return true;
    }
    if (!v->is_bool()) {
      return false;
    }
    into = v->as_bool();
    return true;
  };
  std::optional<std::string> from;
  if (!text("from", from)) {
    return invalid("from must be a string");
  }
  // The override replaces the value after its type check: a non-string from still fails, but an
  // unknown view name in the options does no harm once overridden.
  if (override) {
    from = override;
  }
  if (from) {
    if (*from == "slices") {
      out.from = PlantumlView::kSlices;
    } else if (*from == "types") {
      out.from = PlantumlView::kTypes;
    } else if (*from == "namespaces") {
      out.from = PlantumlView::kNamespaces;
    } else if (*from == "folders") {
      out.from = PlantumlView::kFolders;
    } else {
      return invalid(
          fmt::format("from `{}`: use slices, types, namespaces or folders", *from));
    }
  }
  if (const JsonValue* filters = o->find("DependencyFilters"); !absent(filters)) {
    if (!filters->is_array()) {
      return invalid("DependencyFilters must be a list of strings");
    }
    for (const JsonValue& e : filters->as_array()) {
      if (!e.is_string()) {
        return invalid("DependencyFilters must be a list of strings");
      }
      out.dependency_filters.emplace_back(e.as_string());
    }
    // Patterns are compiled here so that a bad one is reported as an option error before any edge
    // is tested.
    for (const std::string& e : out.dependency_filters) {
      if (!is_keyword(e) && rules::get_cached_pattern(e) == nullptr) {
        return invalid(fmt::format("DependencyFilters `{}` is not a regular expression", e));
      }
    }
  }
  if (!text("Matching", out.matching)) {
    return invalid("Matching must be a string");
  }
  if (!text("MatchingWithPackages", out.matching_with_packages)) {
    return invalid("MatchingWithPackages must be a string");
  }
  if (!flag("LimitDependencies", out.limit_dependencies)) {
    return invalid("LimitDependencies must be true or false");
  }
  if (!flag("C4Style", out.c4_style)) {
    return invalid("C4Style must be true or false");
  }
  if (!text("FocusOn", out.focus_on)) {
    return invalid("FocusOn must be a string");
  }
  if (!flag("IncludeDependenciesToOther", out.include_dependencies_to_other)) {
    return invalid("IncludeDependenciesToOther must be true or false");
  }
  if (out.focus_on && rules::get_cached_pattern(*out.focus_on) == nullptr) {
    return invalid(fmt::format("FocusOn `{}` is not a regular expression", *out.focus_on));
  }
  // Only presence counts: an empty string is a given value and conflicts, while null does not.
  if (out.matching && out.matching_with_packages) {
    return invalid("give Matching or MatchingWithPackages, not both");
  }
  return out;
}

bool passes_dependency_filters(const PlantumlOptions& options,
                               std::string_view from,
                               std::string_view to) {
  // The differently typed argument selects the other overload, so this does not call itself. The
  // strings are copied on each call.
  PlantUmlEdgeFilters filters{options.focus_on, options.dependency_filters};
  return report::passes_dependency_filters(filters, from, to);
}

void escape_regex_char(std::string& out, char32_t c, bool strict) {
  auto hex = [&] { out += fmt::format("\\x{:02X}", static_cast<unsigned>(c)); };
  // A control character is written as a hex escape too: raw, a line break would end the
  // stereotype's line.
  if (c == '<' || c == '>' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
    hex();
    return;
  }
  // The four ranges cover ASCII punctuation, including "_" and "`" but not the space. In strict
  // mode "." becomes "\x2E", otherwise "\.".
  const bool punct = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
                     (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
  if (strict && punct) {
    hex();
    return;
  }
  // The range test must come before the cast: U+0124 narrowed to a char would become "$" and gain
  // a stray backslash.
  if (!strict && c < 0x80 &&
      std::string_view("$()*+.?[\\]^{|}").find(static_cast<char>(c)) != std::string_view::npos) {
    out += '\\';
  }
  base::append_utf8(out, c);
}

}  // namespace aw::report
