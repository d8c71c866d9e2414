// The PlantUML component-diagram reader, the component lookups and the adherence check.
#include "rules/plantuml.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "base/byte_order_mark.h"
#include "base/file_io.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config/repository_file.h"
#include "rules/family_errors.h"
#include "rules/internal/unicode_text.h"
#include "rules/pattern_cache.h"

namespace aw::rules {
namespace {

namespace fs = std::filesystem;

// RE2's \s is ASCII only; the reader's white space is Unicode White_Space.
constexpr std::string_view kWs =
    "[\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}]";
// The optional middle of an arrow: a direction word or a non-empty bracketed part, as in
// "-right->" or "-[#red]->".
constexpr std::string_view kDirection = "(?:left|right|up|down|\\[[^\\]]+\\])?";

// Both arrow patterns need white space on each side, so "[a]-->[b]" is no arrow. A two-headed
// "<-->" matches neither: the right form wants white space before its first dash, the left form
// wants it after its last.
struct ReaderPatterns {
  RE2 right;
  RE2 left;
  RE2 stereotype;
  ReaderPatterns()
      : right(fmt::format("{0}-+{1}-*>{0}", kWs, kDirection)),
        left(fmt::format("{0}<-*{1}-+{0}", kWs, kDirection)),
        stereotype("<<([^<>]+)>>") {}
};

const ReaderPatterns& reader_patterns() {
  static const ReaderPatterns kPatterns;  // built once, shared by every thread
  return kPatterns;
}

PlantUmlError error(PlantUmlErrorKind kind, std::string message) {
  return PlantUmlError{std::move(message), kind};
}

PlantUmlError illegal(std::string message) {
  return error(PlantUmlErrorKind::kIllegalDiagram, std::move(message));
}

PlantUmlError alias_characters(std::string_view alias) {
  return illegal(
      fmt::format("Alias '{}' should not contain character(s): '[' or ']' or '\"'", alias));
}

bool has_bracket_or_quote(std::string_view text) {
  return text.find_first_of("[]\"") != std::string_view::npos;
}

bool all_white_space(std::string_view text) {
  return base::trim_unicode_white_space_start(text).empty();
}

// A declaration line's name and alias when the line has the declaration form.
struct DeclarationForm {
  std::string name;
  std::optional<std::string> alias;
};

// Reads "[Name]", then any number of "<<...>>", then an optional "as alias". Nothing comes back
// for other lines, which is not an error: "[a] --> [b]" fails at "-->" and is left for the arrow
// pass of parse_plantuml_diagram.
std::optional<DeclarationForm> declaration_form(std::string_view line) {
  std::string_view rest = base::trim_unicode_white_space_start(line);
  if (rest.empty() || rest.front() != '[') {
    return std::nullopt;
  }
  rest.remove_prefix(1);
  std::size_t stop = rest.find_first_of("[]");
  // The first bracket after the opening one must close it, so "[a[b]" is turned down, and so is
  // the empty name "[]".
  if (stop == std::string_view::npos || rest[stop] != ']' || stop == 0) {
    return std::nullopt;
  }
  DeclarationForm out;
  out.name = std::string(rest.substr(0, stop));
  rest = base::trim_unicode_white_space_start(rest.substr(stop + 1));
  // Stereotypes are only stepped over here, to check the shape and reach the alias;
  // stereotypes_of_line collects their text. An empty "<<>>" makes the line no declaration.
  while (rest.substr(0, 2) == "<<") {
    std::size_t close = rest.find_first_of("<>", 2);
    if (close == std::string_view::npos || close == 2 || rest.substr(close, 2) != ">>") {
      return std::nullopt;
    }
    rest = base::trim_unicode_white_space_start(rest.substr(close + 2));
  }
  // A bare "[Name]" still has the declaration form. The parser then reports its missing stereotype
  // instead of passing over the line.
  if (rest.empty()) {
    return out;
  }
  if (rest.substr(0, 3) != "as ") {
    return std::nullopt;
  }
  rest.remove_prefix(3);
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
  }
  // The alias runs to the next quote, or to the end of the line when there is none, so both "as
  // ui" and "as \"ui\"" give ui. After a closing quote only white space may follow.
  std::size_t quote = rest.find('"');
  std::string_view alias = rest.substr(0, quote);
  if (alias.empty()) {
    return std::nullopt;
  }
  if (quote != std::string_view::npos && !all_white_space(rest.substr(quote + 1))) {
    return std::nullopt;
  }
  out.alias = std::string(alias);
  return out;
}

// Collects the stereotypes in order of first appearance, each once: "<<a>> <<b>> <<a>>" gives a,
// b. Two places rely on the missing duplicates: same_declaration compares sizes, and
// check_unique_stereotypes would otherwise report a component as clashing with itself.
std::vector<std::string> stereotypes_of_line(std::string_view line) {
  std::vector<std::string> out;
  re2::StringPiece input(line.data(), line.size());
  std::string captured;
  while (RE2::FindAndConsume(&input, reader_patterns().stereotype, &captured)) {
    if (std::find(out.begin(), out.end(), captured) == out.end()) {
      out.push_back(captured);
    }
  }
  return out;
}

// The order of stereotypes does not matter. Equal sizes and one-way containment are enough for
// equality because neither list holds a stereotype twice.
bool same_declaration(const PlantUmlComponent& a, const PlantUmlComponent& b) {
  if (a.name != b.name || a.alias != b.alias || a.stereotypes.size() != b.stereotypes.size()) {
    return false;
  }
  for (const std::string& s : a.stereotypes) {
    if (std::find(b.stereotypes.begin(), b.stereotypes.end(), s) == b.stereotypes.end()) {
      return false;
    }
  }
  return true;
}

// Splits at "\n" and drops one "\r" before it. A text that ends in a newline yields a last, empty
// line. The pieces are views, so the text must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = nl;
    // The test against start comes first because an empty first line has end at 0, where end - 1
    // would wrap around.
    if (end > start && text[end - 1] == '\r') {
      --end;
    }
    lines.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

// The two ends of an arrow that `pattern` found in `line`, origin first when `right`.
PlantUmlOr<std::pair<std::string, std::string>> arrow_ends(std::string_view line,
                                                           const RE2& pattern,
                                                           bool right) {
  // The description goes first, so its words cannot be taken for an end. "[a] --> [b] : uses"
  // becomes "[a] --> [b] ", then "[a] [b] " once the arrow and the white space beside it turn into
  // one space, and the first two pieces are the ends.
  std::string head(line.substr(0, line.find(':')));
  RE2::GlobalReplace(&head, pattern, " ");
  std::vector<std::string_view> pieces;
  std::string_view rest = head;
  for (;;) {
    std::size_t sp = rest.find(' ');
    pieces.push_back(rest.substr(0, sp));
    if (sp == std::string_view::npos || pieces.size() == 2) {
      break;
    }
    rest.remove_prefix(sp + 1);
  }
  // The caller searches the whole line, description included. For "[a]: then --> b" the arrow is
  // cut away with the description and only the piece "[a]" is left.
  if (pieces.size() < 2) {
    return error(
        PlantUmlErrorKind::kArgumentOutOfRange,
        fmt::format("the dependency line `{}` has its arrow only in its `: description`", line));
  }
  std::string first(base::trim_unicode_white_space(pieces[0]));
  std::string second(base::trim_unicode_white_space(pieces[1]));
  // A left arrow is written target first, so "[a] <-- [b]" yields the pair b, a.
  if (right) {
    return std::pair{std::move(first), std::move(second)};
  }
  return std::pair{std::move(second), std::move(first)};
}

// Names compared without regard to case; among names that differ only in case, the one with a
// lower-case character at the first difference first.
struct CaseKey {
  std::string lower;
  // One flag for each character, true for upper case. As false sorts before true, names with the
  // same lower-case form come out as "ab", "aB", "Ab".
  std::vector<bool> upper;
  bool operator<(const CaseKey& o) const {
    if (lower != o.lower) {
      return lower < o.lower;
    }
    return upper < o.upper;
  }
};

CaseKey case_key(std::string_view name) {
  CaseKey key{internal::to_lower(name), {}};
  // The flags follow decoded characters, not bytes, so a letter of several bytes gets a single
  // flag.
  for (char32_t c : base::decode_utf8_lossy(name)) {
    key.upper.push_back(internal::is_upper(c));
  }
  return key;
}

}  // namespace

// These words become the prefix of PlantUmlError::text and so reach the user in rule errors;
// changing one changes the reported text.
std::string_view plantuml_error_kind_word(PlantUmlErrorKind kind) {
  switch (kind) {
    case PlantUmlErrorKind::kIllegalDiagram:
      return "IllegalDiagramException";
    case PlantUmlErrorKind::kComponentIntersection:
      return "ComponentIntersectionException";
    case PlantUmlErrorKind::kParse:
      return "PlantUmlParseException";
    case PlantUmlErrorKind::kInvalidOperation:
      return "InvalidOperationException";
    case PlantUmlErrorKind::kArgument:
      return "ArgumentException";
    case PlantUmlErrorKind::kArgumentOutOfRange:
      return "ArgumentOutOfRangeException";
  }
  return {};
}

std::string PlantUmlError::text() const {
  return fmt::format("{}: {}", plantuml_error_kind_word(kind), message);
}

// Resolves one end of an arrow, written with or without brackets. The lookups hold positions in
// components, so both must come from the same list. The result is a copy of name and alias rather
// than a position, because the parser later builds a shorter list in which positions differ.
PlantUmlOr<ComponentIdentifier> find_component(const std::vector<PlantUmlComponent>& components,
                                               const ComponentLookups& lookups,
                                               std::string_view reference) {
  std::string_view stripped = base::trim_unicode_white_space(reference);
  // At most one bracket is taken from each side; "[[x]]" becomes "[x]" and is then refused for the
  // brackets left in it.
  if (!stripped.empty() && stripped.front() == '[') {
    stripped.remove_prefix(1);
  }
  if (!stripped.empty() && stripped.back() == ']') {
    stripped.remove_suffix(1);
  }
  if (has_bracket_or_quote(stripped)) {
    return alias_characters(stripped);
  }
  // Aliases win over names: if one component has the alias b and another is named b, the reference
  // "[b]" means the first.
  auto found = lookups.aliases.find(stripped);
  if (found == lookups.aliases.end()) {
    found = lookups.names.find(stripped);
    if (found == lookups.names.end()) {
      return illegal(fmt::format(
          "There is no Component with name or alias = '{}'. Components must be specified "
          "separately from dependencies.",
          stripped));
    }
  }
  const PlantUmlComponent& c = components[found->second];
  return ComponentIdentifier{c.name, c.alias};
}

// Works in passes: drop comment lines, collect declarations, build the lookups, read the arrows as
// text, resolve them, then build the diagram. Since all declarations are known before an arrow is
// resolved, an arrow may stand above the components it names. The first error ends the parse, so
// the order of the passes also decides which of several errors is reported.
PlantUmlOr<PlantUmlDiagram> parse_plantuml_diagram(std::string_view text) {
  text = base::without_byte_order_mark(text);
  std::vector<std::string_view> lines;
  for (std::string_view line : split_lines(text)) {
    std::string_view lead = base::trim_unicode_white_space_start(line);
    if (!lead.empty() && lead.front() == '\'') {
      continue;
    }
    lines.push_back(line);
  }

  std::vector<PlantUmlComponent> collected;
  for (std::string_view line : lines) {
    // Only the first eight characters are compared, so a longer directive that begins with
    // "!include" is refused too.
    if (base::trim_unicode_white_space_start(line).substr(0, 8) == "!include") {
      return illegal(fmt::format("`{}` is not supported; inline the included diagram",
                                 base::trim_unicode_white_space(line)));
    }
    std::optional<DeclarationForm> form = declaration_form(line);
    if (!form) {
      continue;
    }
    PlantUmlComponent c{std::move(form->name), stereotypes_of_line(line), std::move(form->alias)};
    if (c.stereotypes.empty()) {
      return illegal(
          fmt::format("Components must include at least one stereotype specifying the namespace "
                      "identifier (<<.*>>), but component '{}' does not",
                      c.name));
    }
    if (c.alias && has_bracket_or_quote(*c.alias)) {
      return alias_characters(*c.alias);
    }
    // An exact repeat of a declaration is dropped here; if it stayed, its alias would be reported
    // below as used twice.
    bool known = std::any_of(collected.begin(), collected.end(),
                             [&](const PlantUmlComponent& o) { return same_declaration(o, c); });
    if (!known) {
      collected.push_back(std::move(c));
    }
  }

  ComponentLookups lookups;
  for (std::size_t i = 0; i < collected.size(); ++i) {
    // emplace keeps an existing entry, so a name declared more than once with different details
    // stands for its first declaration. A repeated alias, in contrast, is an error.
    lookups.names.emplace(collected[i].name, i);
    if (collected[i].alias) {
      if (!lookups.aliases.emplace(*collected[i].alias, i).second) {
        return error(PlantUmlErrorKind::kArgument,
                     fmt::format("An item with the same key has already been added: two "
                                 "components have the alias '{}'",
                                 *collected[i].alias));
      }
    }
  }

  // The ends are gathered as text from every line before any is resolved, so a malformed arrow
  // line is reported ahead of an unknown component on an earlier line.
  std::vector<std::pair<std::string, std::string>> raw_arrows;
  for (std::string_view line : lines) {
    const ReaderPatterns& p = reader_patterns();
    for (bool right : {true, false}) {
      const RE2& pattern = right ? p.right : p.left;
      if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), pattern)) {
        continue;
      }
      auto ends = arrow_ends(line, pattern, right);
      if (auto* e = std::get_if<PlantUmlError>(&ends)) {
        return *e;
      }
      raw_arrows.push_back(std::move(std::get<0>(ends)));
    }
  }
  std::vector<std::pair<ComponentIdentifier, ComponentIdentifier>> arrows;
  for (const auto& [origin_text, target_text] : raw_arrows) {
    auto origin = find_component(collected, lookups, origin_text);
    if (auto* e = std::get_if<PlantUmlError>(&origin)) {
      return *e;
    }
    auto target = find_component(collected, lookups, target_text);
    if (auto* e = std::get_if<PlantUmlError>(&target)) {
      return *e;
    }
    std::pair arrow{std::move(std::get<0>(origin)), std::move(std::get<0>(target))};
    // A repeated arrow is kept once, in order of first appearance. The comparison is on resolved
    // components, so an arrow written by name and the same arrow written by alias count as one.
    if (std::find(arrows.begin(), arrows.end(), arrow) == arrows.end()) {
      arrows.push_back(std::move(arrow));
    }
  }

  PlantUmlDiagram diagram;
  // Keeps one component per name, the first declared; the stereotypes of later ones with that name
  // are not merged in. The entries are moved out of collected, and the positions in lookups do not
  // apply to the new list.
  for (PlantUmlComponent& c : collected) {
    bool first = std::none_of(diagram.components.begin(), diagram.components.end(),
                              [&](const PlantUmlComponent& k) { return k.name == c.name; });
    if (first) {
      diagram.components.push_back(std::move(c));
    }
  }
  auto position = [&](auto&& wanted) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < diagram.components.size(); ++i) {
      if (wanted(diagram.components[i])) {
        return i;
      }
    }
    return std::nullopt;
  };
  for (const auto& arrow : arrows) {
    const ComponentIdentifier& origin = arrow.first;
    const ComponentIdentifier& target = arrow.second;
    // The origin must agree in name and alias, the target in name alone. With "[A] <<x>> as a1"
    // kept and "[A] <<y>> as a2" dropped, an arrow from a2 adds nothing, while an arrow to a2
    // leads to the kept A.
    auto from = position([&](const PlantUmlComponent& c) {
      return c.name == origin.name && c.alias == origin.alias;
    });
    auto to = position([&](const PlantUmlComponent& c) { return c.name == target.name; });
    if (from && to) {
      diagram.dependencies[*from].push_back(*to);
    }
  }
  return diagram;
}

// Looks for a stereotype shared between the kept components. The parser does not call this;
// load_plantuml_diagram does, before it hands out a diagram. The set holds views into the
// diagram's own strings.
std::optional<PlantUmlError> check_unique_stereotypes(const PlantUmlDiagram& diagram) {
  std::set<std::string_view> seen;
  for (const PlantUmlComponent& c : diagram.components) {
    for (const std::string& s : c.stereotypes) {
      if (!seen.insert(s).second) {
        return illegal(fmt::format("Stereotype '{}' should be unique", s));
      }
    }
  }
  return std::nullopt;
}

// Returns the positions, in ascending order, of the components with a stereotype that matches the
// subject. Stereotypes are searched for unanchored, so "Domain" also matches "App.Domain.Orders".
PlantUmlOr<std::vector<std::size_t>> components_containing(
    const std::vector<PlantUmlComponent>& components, std::string_view subject) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < components.size(); ++i) {
    for (const std::string& s : components[i].stereotypes) {
      PatternHandle p = get_cached_pattern(s);
      if (!p) {
        return error(
            PlantUmlErrorKind::kArgument,
            fmt::format("Invalid pattern '{}': a stereotype must be a regular expression", s));
      }
      if (p->is_match(subject)) {
        out.push_back(i);
        // One match is enough, and stopping here keeps a position from being listed twice. It also
        // means that later stereotypes of this component are not compiled, so an invalid one among
        // them goes unreported for this subject.
        break;
      }
    }
  }
  return out;
}

// Demands exactly one containing component; none and several are different errors. The subject is
// what the stereotypes are matched against, while display appears only in the messages.
PlantUmlOr<std::size_t> component_of(const PlantUmlDiagram& diagram,
                                     std::string_view display,
                                     std::string_view subject) {
  auto found = components_containing(diagram.components, subject);
  if (auto* e = std::get_if<PlantUmlError>(&found)) {
    return *e;
  }
  const std::vector<std::size_t>& positions = std::get<0>(found);
  if (positions.empty()) {
    return error(PlantUmlErrorKind::kInvalidOperation,
                 fmt::format("Class {} is not contained in any component", display));
  }
  if (positions.size() == 1) {
    return positions.front();
  }
  std::vector<std::pair<CaseKey, std::string_view>> names;
  for (std::size_t p : positions) {
    names.emplace_back(case_key(diagram.components[p].name), diagram.components[p].name);
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string joined;
  std::string_view previous;
  bool any = false;
  for (const auto& [key, name] : names) {
    // Equal names have equal keys and so stand side by side after the sort, which makes a
    // comparison with the previous name enough. The flag is needed because previous starts out
    // empty and must not count as a name already written.
    if (any && name == previous) {
      continue;
    }
    if (any) {
      joined += ", ";
    }
    joined += name;
    previous = name;
    any = true;
  }
  return error(PlantUmlErrorKind::kComponentIntersection,
               fmt::format("Class {} may not be contained in more than one component, but is "
                           "contained in [{}]",
                           display, joined));
}

// The views returned here and by allowed_target_stereotypes point into the diagram, which must
// outlive them.
PlantUmlOr<std::vector<std::string_view>> component_stereotypes(const PlantUmlDiagram& diagram,
                                                                std::string_view display,
                                                                std::string_view subject) {
  auto p = component_of(diagram, display, subject);
  if (auto* e = std::get_if<PlantUmlError>(&p)) {
    return *e;
  }
  const auto& s = diagram.components[std::get<0>(p)].stereotypes;
  return std::vector<std::string_view>(s.begin(), s.end());
}

// Follows only the direct arrows of the component: with a to b and b to c, a type in a gets the
// stereotypes of b. Those of its own component are not added here; adheres_to_diagram does that.
PlantUmlOr<std::vector<std::string_view>> allowed_target_stereotypes(const PlantUmlDiagram& diagram,
                                                                     std::string_view display,
                                                                     std::string_view subject) {
  auto p = component_of(diagram, display, subject);
  if (auto* e = std::get_if<PlantUmlError>(&p)) {
    return *e;
  }
  std::vector<std::string_view> out;
  auto entry = diagram.dependencies.find(std::get<0>(p));
  if (entry == diagram.dependencies.end()) {
    return out;
  }
  for (std::size_t target : entry->second) {
    for (const std::string& s : diagram.components[target].stereotypes) {
      // Two arrows may lead to the same position, since targets are matched by name alone, so
      // repeats are filtered out here.
      if (std::find(out.begin(), out.end(), s) == out.end()) {
        out.push_back(s);
      }
    }
  }
  return out;
}

Failure plantuml_error_to_rule_error(std::string_view rule, const PlantUmlError& e) {
  return rule_error(rule, e.text());
}

// Finds a diagram in the cache or reads, parses and checks it. The key is the path as written,
// without the base folder, so one cache must not serve indexes with different bases. Failures are
// not stored, and a later call reads the file again.
Result<std::shared_ptr<const PlantUmlDiagram>> load_plantuml_diagram(const CodeLayerIndex& index,
                                                                     std::string_view rule_name,
                                                                     DiagramCache& cache,
                                                                     std::string_view path) {
  if (auto hit = cache.find(path); hit != cache.end()) {
    return hit->second;
  }
  fs::path named(path);
  // A relative path is taken from diagram_base; an absolute path, or one given when the base is
  // empty, is used as it stands.
  fs::path full = named.is_absolute() || index.diagram_base.empty()
                      ? named
                      : fs::path(index.diagram_base) / named;
  if (!index.repository_root.empty()) {
    auto inside = config::resolve_repository_file(index.repository_root, index.diagram_base, path,
                                                  "adhereToPlantUmlDiagram");
    if (!inside) {
      return rule_error(rule_name, fmt::format("the diagram `{}` lies outside the repository; "
                                               "name a file inside it",
                                               path));
    }
  }
  auto read_error = [&](std::string_view why) {
    return plantuml_error_to_rule_error(
        rule_name, error(PlantUmlErrorKind::kParse,
                         fmt::format("Could not parse diagram from {}: {}", full.string(), why)));
  };
  Result<std::string> text = base::read_file(full.string());
  if (!text) {
    return read_error(text.error().message);
  }
  if (!base::is_valid_utf8(*text)) {
    return read_error("stream did not contain valid UTF-8");
  }
  auto parsed = parse_plantuml_diagram(*text);
  if (auto* e = std::get_if<PlantUmlError>(&parsed)) {
    return plantuml_error_to_rule_error(rule_name, *e);
  }
  if (auto e = check_unique_stereotypes(std::get<0>(parsed))) {
    return plantuml_error_to_rule_error(rule_name, *e);
  }
  auto diagram = std::make_shared<const PlantUmlDiagram>(std::move(std::get<0>(parsed)));
  // Storing comes after both the parse and the uniqueness check, so a hit can be returned without
  // repeating them.
  cache.emplace(std::string(path), diagram);
  return std::shared_ptr<const PlantUmlDiagram>(diagram);
}

// For a type missing from the index the namespace is worked out from its name:
// "App.Domain.Order+Line" is cut at "+" to "App.Domain.Order" and then at the last dot to
// "App.Domain". A name without a dot gives an empty namespace.
std::string type_namespace(const CodeLayerIndex& index, std::string_view full_name) {
  if (const model::TypeElement* t = index.type(full_name)) {
    return t->namespace_name.value_or("");
  }
  std::string_view outer = full_name.substr(0, full_name.find('+'));
  std::size_t dot = outer.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(outer.substr(0, dot));
}

// False means a dependency that the diagram does not allow; an error means that the question could
// not be answered. The diagram is loaded before the kind of element is looked at, so a broken
// diagram is reported first even for a member or a module.
Result<bool> adheres_to_diagram(const CodeLayerIndex& index,
                                std::string_view rule_name,
                                DiagramCache& cache,
                                const ElementRef& element,
                                std::string_view path) {
  AW_TRY(std::shared_ptr<const PlantUmlDiagram> diagram,
         load_plantuml_diagram(index, rule_name, cache, path));
  if (element.cls != ElementClass::kType) {
    return kind_error(rule_name, "adhereToPlantUmlDiagram",
                      element.cls == ElementClass::kMember ? "member" : "module",
                      "a diagram's components hold types");
  }
  const model::TypeElement& type = element.type();
  std::vector<std::string_view> placed;
  std::set<std::string_view> seen;
  for (const model::ElementDependency& d : type.dependencies) {
    if (!seen.insert(d.target).second) {
      continue;
    }
    // Only targets whose namespace lies in some component are checked further; the others cannot
    // break the rule. A target in several components is accepted here, whereas the type itself
    // must lie in exactly one.
    auto containing = components_containing(diagram->components, type_namespace(index, d.target));
    if (auto* e = std::get_if<PlantUmlError>(&containing)) {
      return plantuml_error_to_rule_error(rule_name, *e);
    }
    if (!std::get<0>(containing).empty()) {
      placed.push_back(d.target);
    }
  }
  // This must come before the type's own component is looked up: a type in no component passes
  // when it depends on nothing in the diagram, but is an error as soon as it does.
  if (placed.empty()) {
    return true;
  }
  std::string_view own_namespace = type.namespace_name ? *type.namespace_name : std::string_view();
  auto own = component_stereotypes(*diagram, type.name, own_namespace);
  if (auto* e = std::get_if<PlantUmlError>(&own)) {
    return plantuml_error_to_rule_error(rule_name, *e);
  }
  auto reached = allowed_target_stereotypes(*diagram, type.name, own_namespace);
  if (auto* e = std::get_if<PlantUmlError>(&reached)) {
    return plantuml_error_to_rule_error(rule_name, *e);
  }
  // The type's own stereotypes head the list, so dependencies inside its component need no arrow.
  std::vector<std::string_view> allowed = std::move(std::get<0>(own));
  allowed.insert(allowed.end(), std::get<0>(reached).begin(), std::get<0>(reached).end());
  for (std::string_view target : placed) {
    bool admitted = false;
    for (std::string_view s : allowed) {
      PatternHandle p = get_cached_pattern(s);
      if (!p) {
        return plantuml_error_to_rule_error(
            rule_name,
            error(
                PlantUmlErrorKind::kArgument,
                fmt::format("Invalid pattern '{}': a stereotype must be a regular expression", s)));
      }
      // Here the full name of the target is matched, while its placement above used the namespace.
      // A stereotype such as "^App\.Domain$" therefore places App.Domain.Order in a component but
      // does not admit it.
      if (p->is_match(target)) {
        admitted = true;
        break;
      }
    }
    if (!admitted) {
      return false;
    }
  }
  return true;
}

}  // namespace aw::rules
