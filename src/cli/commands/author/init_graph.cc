// Layer and top-level package rules proposed from a graph. Every rule has the six-line form:
// name, comment, fix, severity error, from and to, the texts as JSON string literals.
#include "cli/commands/author/init_graph.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_map>

#include "base/utf8.h"

namespace aw::cli {

namespace {

// Ordered from the innermost layer to the outermost. Positions in this array serve as the layer
// numbers everywhere below, and a rule bans dependencies from a lower number to higher ones, so
// reordering the entries would turn the proposed rules around.
constexpr std::string_view kLayers[] = {"Domain", "Application", "Infrastructure", "Web"};

// Empty segments are kept: "A..B" gives "A", "" and "B", and an empty text gives one empty
// segment. The views point into `text`, which has to outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    out.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) {
      return out;
    }
    start = dot + 1;
  }
}

std::string lit(std::string_view text) {
  return yaml_json_literal(text);
}

// Only `comment` and `fix` are quoted here. `name`, `from` and `to` go in as they are, so the
// caller passes its patterns through lit() first. The doubled braces come out as the single braces
// of a YAML flow mapping.
std::string six_lines(std::string_view name,
                      std::string_view comment,
                      std::string_view fix,
                      std::string_view from,
                      std::string_view to) {
  return fmt::format(
      "      - name: {}\n"
      "        comment: {}\n"
      "        fix: {}\n"
      "        severity: error\n"
      "        from: {{ {} }}\n"
      "        to: {{ {} }}\n",
      name, lit(comment), lit(fix), from, to);
}

std::string join_names(const std::vector<std::string>& names, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += i == 0 ? std::string_view() : separator;
    out += names[i];
  }
  return out;
}

// A letter as Python's identifiers take it: ASCII, or any Unicode alphabetic character.
bool is_identifier_start(char32_t c) {
  return c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_identifier_part(char32_t c) {
  if (is_identifier_start(c)) {
    return true;
  }
  const std::int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// UTF-8 validity is checked before the loop, so each decoding step starts on a well-formed
// sequence. "my-tool" fails at the hyphen and "2to3" at its first digit, which only later
// positions may hold.
bool is_identifier(std::string_view text) {
  if (text.empty() || !base::is_valid_utf8(text)) {
    return false;
  }
  std::size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    base::Utf8Step step = base::decode_utf8_step(text, i);
    if (first ? !is_identifier_start(step.scalar) : !is_identifier_part(step.scalar)) {
      return false;
    }
    first = false;
    i += step.length;
  }
  return true;
}

}  // namespace

// Compares the end of each segment, case-sensitively: "Shop.Domain.Tests" and "Shop.DomainTests"
// are test names, "Shop.Testing" and "Shop.Contest" are not.
bool is_test_name(std::string_view dotted) {
  for (std::string_view segment : split_dots(dotted)) {
    if ((segment.size() >= 4 && segment.ends_with("Test")) ||
        (segment.size() >= 5 && segment.ends_with("Tests"))) {
      return true;
    }
  }
  return false;
}

// The leftmost segment that equals a layer name decides, and whatever follows it is dropped.
// "Shop.Orders.Domain.Model" gives ("Shop.Orders", 0), "Domain.Model" gives ("", 0), and
// "Shop.DomainModel" gives nothing because only whole segments count.
std::optional<std::pair<std::string, std::size_t>> split_at_layer_segment(std::string_view dotted) {
  const std::vector<std::string_view> segments = split_dots(dotted);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    for (std::size_t layer = 0; layer < std::size(kLayers); ++layer) {
      if (segments[i] == kLayers[layer]) {
        std::string prefix;
        for (std::size_t j = 0; j < i; ++j) {
          prefix += j == 0 ? "" : ".";
          prefix += segments[j];
        }
        return std::make_pair(std::move(prefix), layer);
      }
    }
  }
  return std::nullopt;
}

std::vector<LayerCandidate> find_layer_candidates(const std::vector<model::Module>& modules) {
  // Prefix to layer numbers seen under it. The ordered containers drop duplicates, make the output
  // independent of module order, and hand on the layers sorted from inner to outer, which
  // write_layer_rules relies on.
  std::map<std::string, std::set<std::size_t>> by_namespace;
  std::map<std::string, std::set<std::size_t>> by_project;
  for (const model::Module& module : modules) {
    if (module.language != model::Language::kDotnet) {
      continue;
    }
    if (module.namespaces) {
      for (const std::string& name : *module.namespaces) {
        if (is_test_name(name)) {
          continue;
        }
        if (auto split = split_at_layer_segment(name)) {
          by_namespace[split->first].insert(split->second);
        }
      }
    }
    // The project path is cut down to its file name without the last extension:
    // "src/Shop.Domain/Shop.Domain.csproj" becomes "Shop.Domain", which splits into ("Shop", 0).
    // Only the last dot is cut, so dotted project names stay whole.
    if (module.project) {
      std::string_view project = *module.project;
      const std::size_t slash = project.rfind('/');
      if (slash != std::string_view::npos) {
        project.remove_prefix(slash + 1);
      }
      const std::size_t dot = project.rfind('.');
      if (dot != std::string_view::npos) {
        project = project.substr(0, dot);
      }
      if (!is_test_name(project)) {
        if (auto split = split_at_layer_segment(project)) {
          by_project[split->first].insert(split->second);
        }
      }
    }
  }
  auto collect = [](const std::map<std::string, std::set<std::size_t>>& map, LayerOrigin origin) {
    std::vector<LayerCandidate> out;
    for (const auto& [prefix, layers] : map) {
      // A rule needs an inner and an outer layer, so a prefix with a single layer yields no
      // candidate.
      if (layers.size() >= 2) {
        out.push_back(LayerCandidate{prefix, {layers.begin(), layers.end()}, origin});
      }
    }
    return out;
  };
  std::vector<LayerCandidate> out = collect(by_namespace, LayerOrigin::kNamespaces);
  // Projects are only the fallback. One namespace prefix with two layers is enough to ignore them,
  // so the candidates returned together all share one origin.
  if (out.empty()) {
    out = collect(by_project, LayerOrigin::kProjects);
  }
  return out;
}

// For prefix "Shop" and layers 1 to 3, namespaces give
// ^Shop\.(Application|Infrastructure|Web)(\.|$); for layer 0 alone, projects give
// (^|/)Shop\.Domain\.[a-z]+proj$. `layers` must not be empty, since that would leave an empty
// group in the pattern.
std::string layer_pattern(std::string_view prefix,
                          LayerOrigin origin,
                          const std::vector<std::size_t>& layers) {
  std::string alternation;
  if (layers.size() == 1) {
    alternation = kLayers[layers.front()];
  } else {
    alternation = "(";
    for (std::size_t i = 0; i < layers.size(); ++i) {
      alternation += i == 0 ? "" : "|";
      alternation += kLayers[layers[i]];
    }
    alternation += ")";
  }
  const std::string escaped = escape_for_pattern(prefix);
  if (origin == LayerOrigin::kNamespaces) {
    // The closing (\.|$) ends the match at a segment boundary, so the Domain pattern takes
    // "Shop.Domain.Model" but not "Shop.DomainModel".
    return prefix.empty() ? fmt::format("^{}(\\.|$)", alternation)
                          : fmt::format("^{}\\.{}(\\.|$)", escaped, alternation);
  }
  return prefix.empty() ? fmt::format("(^|/){}\\.[a-z]+proj$", alternation)
                        : fmt::format("(^|/){}\\.{}\\.[a-z]+proj$", escaped, alternation);
}

// Lowercases ASCII letters and turns each inner run of other characters into one hyphen:
// "Shop.Orders" becomes "shop-orders". A text without ASCII letters or digits gives an empty
// string.
std::string slugify_rule_part(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (letter || digit) {
      // The hyphen is written only once another kept character follows, so none appears at the
      // start or the end.
      if (gap && !out.empty()) {
        out += '-';
      }
      gap = false;
      // Uppercase letters come before lowercase ones in ASCII, so a letter up to 'Z' is an
      // uppercase one.
      out += letter && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      gap = true;
    }
  }
  return out;
}

// Each layer but the outermost gets one rule against all layers outside it. Layers {0, 1, 3} give
// two rules: Domain not to Application or Web, and Application not to Web.
std::vector<ProposedRule> write_layer_rules(const std::vector<LayerCandidate>& candidates) {
  std::vector<ProposedRule> out;
  // Keeps test namespaces such as "Shop.Domain.Tests" out of both sides of a rule, in line with
  // is_test_name, which kept them out of the candidates. Project rules go without it: their
  // pattern wants the extension right after the layer, so "Shop.Domain.Tests.csproj" does not
  // match.
  const std::string test_exclusion = ", namespaceNot: " + lit(R"((^|\.)[A-Za-z0-9_]*Tests?(\.|$))");
  for (const LayerCandidate& candidate : candidates) {
    const bool namespaces = candidate.origin == LayerOrigin::kNamespaces;
    const std::string key = namespaces ? "namespace" : "project";
    const std::string exclusion = namespaces ? test_exclusion : std::string();
    // With several candidates the same inner layer can occur under more than one prefix, and the
    // suffix tells those rule names apart.
    const std::string suffix = candidates.size() == 1 || candidate.prefix.empty()
                                   ? std::string()
                                   : "-in-" + slugify_rule_part(candidate.prefix);
    for (std::size_t i = 0; i + 1 < candidate.layers.size(); ++i) {
      const std::string_view inner = kLayers[candidate.layers[i]];
      const std::vector<std::size_t> outer_layers(candidate.layers.begin() + i + 1,
                                                  candidate.layers.end());
      std::vector<std::string> outer_names;
      for (std::size_t layer : outer_layers) {
        outer_names.emplace_back(kLayers[layer]);
      }
      const std::string outer = join_names(outer_names, ", ");
      ProposedRule rule;
      rule.name = slugify_rule_part(inner) + "-not-to-outer-layers" + suffix;
      rule.text = six_lines(
          rule.name,
          fmt::format("{} is an inner layer: it never depends on {}, which depend on it.", inner,
                      outer),
          fmt::format("Declare what {0} needs as an abstraction in {0} and implement it in the "
                      "outer layer; never add a ProjectReference from {0} to {1}.",
                      inner, outer),
          fmt::format("language: dotnet, {}: {}{}", key,
                      lit(layer_pattern(candidate.prefix, candidate.origin, {candidate.layers[i]})),
                      exclusion),
          fmt::format("{}: {}{}", key,
                      lit(layer_pattern(candidate.prefix, candidate.origin, outer_layers)),
                      exclusion));
      out.push_back(std::move(rule));
    }
  }
  return out;
}

// Takes the longest root that contains the path, then the first directory below it. With roots "."
// and "src", "src/app/main.py" gives path "src/app" and name "app".
std::optional<TopLevelPackage> top_level_package_of(std::string_view path,
                                                    const std::vector<std::string>& roots) {
  std::optional<std::size_t> best;
  std::size_t best_length = 0;
  std::string_view rest;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const std::string& root = roots[i];
    std::string_view left;
    std::size_t length = 0;
    // The root "." contains every path but counts as length 0, so a named root that also fits wins
    // over it. The slash test in the next branch keeps root "src" from claiming "srcgen/a.py".
    if (root == ".") {
      left = path;
    } else if (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/') {
      left = path.substr(root.size() + 1);
      length = root.size();
    } else {
      continue;
    }
    if (!best || length >= best_length) {
      best = i;
      best_length = length;
      rest = left;
    }
  }
  if (!best) {
    return std::nullopt;
  }
  const std::size_t slash = rest.find('/');
  // A file directly under its root belongs to no top-level package.
  if (slash == std::string_view::npos || slash == 0) {
    return std::nullopt;
  }
  const std::string_view component = rest.substr(0, slash);
  if (!is_identifier(component)) {
    return std::nullopt;
  }
  const std::string& root = roots[*best];
  return TopLevelPackage{root == "." ? std::string(component) : root + "/" + std::string(component),
                         std::string(component)};
}

PackageGraph package_import_graph(const std::vector<model::Module>& modules,
                                  const std::vector<std::string>& roots) {
  PackageGraph graph;
  // The keys are views of the modules' own `source` strings, so `modules` must stay unchanged
  // while this map is in use.
  std::unordered_map<std::string_view, TopLevelPackage> recorded;
  for (const model::Module& module : modules) {
    if (module.language != model::Language::kPython) {
      continue;
    }
    if (std::optional<TopLevelPackage> package = top_level_package_of(module.source, roots)) {
      // Enters the package even if it imports nothing, since write_package_rules needs every
      // package as a node. This has to come before the next line, which moves the package away.
      graph.try_emplace(*package);
      recorded.emplace(module.source, std::move(*package));
    }
  }
  // A second pass, because a dependency may point to a module that comes later in the list.
  for (const model::Module& module : modules) {
    auto own = recorded.find(module.source);
    if (own == recorded.end()) {
      continue;
    }
    for (const model::Dependency& dependency : module.dependencies) {
      auto target = recorded.find(dependency.resolved);
      // Targets that are not recorded modules, such as external ones, are dropped, and so are
      // imports inside one package; the graph therefore has no self edges.
      if (target != recorded.end() && target->second != own->second) {
        graph[own->second].insert(target->second);
      }
    }
  }
  return graph;
}

// Several paths are grouped so that the anchor and slash the caller puts around the result apply
// to each alternative. `packages` must not be empty.
std::string package_path_alternation(const std::vector<TopLevelPackage>& packages) {
  if (packages.size() == 1) {
    return escape_for_pattern(packages.front().path);
  }
  std::string out = "(";
  for (std::size_t i = 0; i < packages.size(); ++i) {
    out += i == 0 ? "" : "|";
    out += escape_for_pattern(packages[i].path);
  }
  return out + ")";
}

// Without any import between packages, one rule declares them all independent. Otherwise each
// package gets a rule against importing those that depend on it, directly or through others.
std::vector<ProposedRule> write_package_rules(const PackageGraph& graph) {
  std::vector<ProposedRule> out;
  // These pointers refer to keys inside `graph`, and a package's position here is its index in
  // `reach`.
  std::vector<const TopLevelPackage*> order;
  std::map<TopLevelPackage, std::size_t> index;
  for (const auto& [package, imports] : graph) {
    index.emplace(package, order.size());
    order.push_back(&package);
  }
  const std::size_t n = order.size();
  // reach[p] holds the packages reachable from p over one or more imports.
  std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
  bool any_import = false;
  for (std::size_t p = 0; p < n; ++p) {
    const std::set<TopLevelPackage>& imports = graph.at(*order[p]);
    any_import = any_import || !imports.empty();
    std::vector<std::size_t> stack;
    for (const TopLevelPackage& q : imports) {
      stack.push_back(index.at(q));
    }
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      // Skipping packages already reached ends the walk when imports form a cycle. A package
      // reaches itself only through such a cycle.
      if (reach[p][at]) {
        continue;
      }
      reach[p][at] = true;
      for (const TopLevelPackage& q : graph.at(*order[at])) {
        stack.push_back(index.at(q));
      }
    }
  }
  std::map<std::string, std::size_t> name_counts;
  for (const TopLevelPackage* package : order) {
    ++name_counts[package->name];
  }
  if (!any_import) {
    // A single package has nothing to be independent of.
    if (n < 2) {
      return out;
    }
    std::vector<TopLevelPackage> all;
    for (const TopLevelPackage* package : order) {
      all.push_back(*package);
    }
    std::string joined;
    for (std::size_t i = 0; i < all.size(); ++i) {
      joined += i == 0 ? "" : "|";
      joined += escape_for_pattern(all[i].path);
    }
    // The parentheses must stay the first group, because pathNot refers to it as $1. For packages
    // a and b, a file in a/ may import from a/ but not from b/.
    const std::string pattern = "^(" + joined + ")/";
    ProposedRule rule;
    rule.name = "top-level-packages-are-independent";
    rule.text = six_lines(
        rule.name,
        "No top-level package imports another today; each is released and changed on "
        "its own.",
        "Move what both packages need into a package of its own that both import, or pass it in "
        "from the caller.",
        "path: " + lit(pattern), "path: " + lit(pattern) + ", pathNot: " + lit("^$1/"));
    out.push_back(std::move(rule));
    return out;
  }
  for (std::size_t p = 0; p < n; ++p) {
    std::vector<TopLevelPackage> dependents;
    std::vector<std::string> names;
    for (std::size_t q = 0; q < n; ++q) {
      // Packages that reach each other are left out, since a rule between them would already be
      // broken. With a importing b and b importing c, c gets the dependents a and b, b gets a, and
      // a gets no rule.
      if (q != p && reach[q][p] && !reach[p][q]) {
        dependents.push_back(*order[q]);
        names.push_back(order[q]->name);
      }
    }
    if (dependents.empty()) {
      continue;
    }
    const TopLevelPackage& package = *order[p];
    // Packages under different roots can share a name; their rules are then named after the path,
    // as in "src-app-not-to-its-dependents" for "src/app".
    const std::string label =
        name_counts[package.name] == 1 ? package.name : slugify_rule_part(package.path);
    ProposedRule rule;
    rule.name = label + "-not-to-its-dependents";
    rule.text = six_lines(
        rule.name,
        fmt::format("{} import {}, so it sits below them: {} importing one of them back would make "
                    "a cycle between top-level packages.",
                    join_names(names, ", "), package.name, package.name),
        fmt::format("Move what {0} needs from them down into {0} (or a package below it), or have "
                    "the caller pass it in.",
                    package.name),
        "path: " + lit("^" + escape_for_pattern(package.path) + "/"),
        "path: " + lit("^" + package_path_alternation(dependents) + "/"));
    out.push_back(std::move(rule));
  }
  return out;
}

// Layer rules come first, then package rules. The latter need the Python roots from the summary;
// when those are absent or empty, only the layer rules are returned.
std::vector<ProposedRule> propose_graph_rules(const model::GraphDocument& document) {
  std::vector<ProposedRule> out = write_layer_rules(find_layer_candidates(document.modules));
  const auto& inspected = document.summary.inspected;
  if (inspected) {
    auto python = inspected->find(model::Language::kPython);
    if (python != inspected->end() && python->second.roots && !python->second.roots->empty()) {
      std::vector<ProposedRule> packages =
          write_package_rules(package_import_graph(document.modules, *python->second.roots));
      out.insert(out.end(), packages.begin(), packages.end());
    }
  }
  return out;
}

}  // namespace aw::cli
