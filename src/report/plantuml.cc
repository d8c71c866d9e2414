// The plantuml reporter: the document read back, the view chosen and its components built, and
// the component-diagram writer with its stereotype patterns.
#include "report/plantuml.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "base/utf8.h"
#include "report/diagram_ops.h"
#include "report/dot/dot_modules.h"
#include "report/orderings.h"
#include "report/plantuml_filters.h"
#include "report/read/tree_readers.h"
#include "report/reporter_options.h"

namespace aw::report {
namespace {

using TextSet = std::set<std::string>;

// Draws a dependency graph as PlantUML component text. render_plantuml_report indexes the
// document's types and modules, picks one of four views and groups the items into components.
// Folders, namespaces and slices without packages go to write_plantuml_diagram, which settles
// keys, names and aliases and writes the text itself; types and slices with packages go through
// the rules layer's export writer. Components hold string views of their members, so the document
// must outlive the rendering. Failures come back as PlantUmlReportError values in the result.
PlantUmlReportError invalid(std::string text) {
  return PlantUmlReportError{PlantUmlReportError::Kind::kInvalidOptions, std::move(text), {}};
}

PlantUmlReportError export_failed(const rules::ExportError& e) {
  std::string text = e.text();
  // The kind is the part of the error's text before the first ": ". A text without one is taken
  // whole, since substr then gets npos as its length.
  std::string kind = text.substr(0, text.find(": "));
  return PlantUmlReportError{PlantUmlReportError::Kind::kExport, e.message, kind};
}

// The texts before each occurrence of the separator, when not empty.
void add_with_ancestors(TextSet& set, const std::string& text, char separator) {
  // "a.b.c" adds itself, "a" and "a.b". A leading separator adds no empty ancestor, but an empty
  // text does enter the set as itself, which is how the global namespace's key gets in.
  set.insert(text);
  for (std::size_t at = text.find(separator); at != std::string::npos;
       at = text.find(separator, at + 1)) {
    if (at > 0) {
      set.insert(text.substr(0, at));
    }
  }
}

std::size_t count_char(std::string_view s, char c) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), c));
}

// The direct child parts of a key among the texts of a set, ascending and distinct.
std::vector<std::string> child_parts(const TextSet& set, const std::string& key, char separator) {
  TextSet parts;
  // The empty key is the root, so the first part of each text counts as its child: "a.b" gives
  // "a".
  if (key.empty()) {
    for (const std::string& t : set) {
      std::string part = t.substr(0, t.find(separator));
      if (!part.empty()) {
        parts.insert(std::move(part));
      }
    }
  } else {
    const std::string lead = key + separator;
    // The set is sorted, so the texts that start with the lead stand together and the walk can
    // stop at the first that doesn't. For key "a" in {"a", "a.b", "a.b.c", "a.d"} the parts are
    // "b" and "d".
    for (auto it = set.lower_bound(lead); it != set.end() && it->starts_with(lead); ++it) {
      std::string_view rest = std::string_view(*it).substr(lead.size());
      std::string_view part = rest.substr(0, rest.find(separator));
      if (!part.empty()) {
        parts.emplace(part);
      }
    }
  }
  return {parts.begin(), parts.end()};
}

// The part of the code layer's index the views read: the types by full name (the later of two
// with one name wins) and the modules in document order. The rest of the index (members, calls,
// attributes and their maps) would be larger than the diagram by far.
rules::CodeLayerIndex plantuml_index(const model::GraphDocument& document) {
  rules::CodeLayerIndex x;
  if (document.code) {
    rules::index_types_by_full_name(*document.code, x);
  }
  x.modules.reserve(document.modules.size());
  for (const model::Module& m : document.modules) {
    // The index points into the document's own modules, so it must not be used after the document
    // is gone.
    x.modules.push_back(&m);
  }
  return x;
}

}  // namespace

PlantumlComponent new_plantuml_component(std::string name, std::string key) {
  PlantumlComponent c;
  c.name = std::move(name);
  c.keys.insert(std::move(key));
  return c;
}

// The diagram writes a name between "[" and "]", so a bracket inside it would end the name early.
// Two names can become one this way: "a[1]" and "a(1)" both give "a(1)", which is why name clashes
// are looked for after this step.
std::string escape_component_brackets(std::string_view text) {
  // A control character would end the component's line or be refused as a name: it is written
  // as the console shows it ("\x0a"), which PlantUML reads as no escape of its own.
  std::string out = base::escape_control_characters(text);
  for (char& c : out) {
    if (c == '[') {
      c = '(';
    } else if (c == ']') {
      c = ')';
    }
  }
  return out;
}

// Builds one anchored expression that stands for a component's keys. For key A with the characters
// "." and "+" and the separator ".", the piece is A, optionally followed either by "." and the
// exclusion made from A's known children, or by "+" and a run without further separators. The
// children come from prefix_set, so a component's pattern also depends on the keys of the others.
std::string build_stereotype_pattern(const TextSet& keys,
                                     const TextSet& prefix_set,
                                     char separator,
                                     const std::vector<char32_t>& characters) {
  const char32_t sep = static_cast<unsigned char>(separator);
  std::string run = "[^";
  escape_regex_char(run, sep, true);
  run += "]*";
  std::vector<std::string> pieces;
  for (const std::string& k : keys) {
    std::string exclusion =
        segment_exclusion_pattern(child_parts(prefix_set, k, separator), true, separator);
    std::string piece;
    // The root has no text or separator of its own to write, so its piece is just the exclusion,
    // made optional.
    if (k.empty()) {
      piece = exclusion + "?";
    } else {
      // Escaping works on whole code points, so the key is decoded first; going by bytes would
      // split a non-ASCII character.
      for (char32_t c : base::decode_utf8_lossy(k)) {
        escape_regex_char(piece, c, false);
      }
      piece += "(?:";
      escape_regex_char(piece, sep, false);
      piece += exclusion;
      for (char32_t c : characters) {
        // The separator already has its branch, with the exclusion. A second one here would let
        // the excluded children back in.
        if (c != sep) {
          piece += '|';
          escape_regex_char(piece, c, false);
          piece += run;
        }
      }
      // The group is optional so that the key alone matches too.
      piece += ")?";
    }
    pieces.push_back(std::move(piece));
  }
  // Several pieces need the group, because "|" binds more loosely than "^" and "$" and the anchors
  // would otherwise hold for the outer pieces only. A component without keys gives "^(?:)$", which
  // matches just the empty text.
  if (pieces.size() == 1) {
    return "^" + pieces.front() + "$";
  }
  return "^(?:" + fmt::format("{}", fmt::join(pieces, "|")) + ")$";
}

// Works in a fixed order: attach outside targets, sort and name the components, collect key
// prefixes, compute arrows over aliases, then write declarations and arrows. The components are
// taken by value because their edges and members are moved out on the way. Key mode 0 separates
// keys with ".", the other modes with "/".
std::variant<std::string, rules::ExportError> write_plantuml_diagram(
    const rules::CodeLayerIndex& index,
    std::vector<PlantumlComponent> components,
    const rules::ExportSettings& settings,
    std::uint8_t key_mode,
    const PlantumlOptions& options) {
  const char separator = key_mode == 0 ? '.' : '/';
  // The module map of the namespace key is the index's types with their namespaces: it is read
  // there rather than copied.
  auto namespace_of = [](const model::TypeElement& type) {
    return type.namespace_name ? std::string_view(*type.namespace_name) : std::string_view();
  };
  // Stays empty: in mode 0 the types known to the index are answered by key_of itself, so only
  // names it doesn't hold reach plantuml_group_key.
  const PlantUmlModuleMap no_modules;
  auto key_of = [&](std::string_view text) {
    if (key_mode == 0) {
      if (auto it = index.types_by_full_name.find(text); it != index.types_by_full_name.end()) {
        return std::string(namespace_of(*it->second));
      }
    }
    return plantuml_group_key(key_mode, no_modules, text);
  };

  // The members of every component, and the targets outside them.
  std::unordered_set<std::string_view> seen;
  for (const PlantumlComponent& c : components) {
    seen.insert(c.members.begin(), c.members.end());
  }
  const PlantUmlEdgeFilters filters{options.focus_on, options.dependency_filters};
  std::set<std::string_view> outside;
  for (const PlantumlComponent& c : components) {
    // The walk is given the members of all components, not just this one's, together with the
    // filters. The set then keeps a target once, however many components lead to it.
    FilteredTargets walk(c.dependencies, filters, seen);
    while (auto t = walk.next_filtered_target()) {
      outside.emplace(*t);
    }
  }
  // The modules outside every component attached to the first component that has their key, or,
  // with dependencies to others included, to a component of their own.
  std::map<std::string, std::size_t> first_with_key;
  for (std::size_t i = 0; i < components.size(); ++i) {
    for (const std::string& k : components[i].keys) {
      // emplace leaves an existing entry alone, so the component with the lowest index keeps a
      // shared key. The indices hold only until the components are sorted, so targets must be
      // attached before that.
      first_with_key.emplace(k, i);
    }
  }
  std::map<std::string, PlantumlComponent> others;
  for (std::string_view t : outside) {
    std::string key = key_of(t);
    if (auto it = first_with_key.find(key); it != first_with_key.end()) {
      // As a member of that component the target can be matched to its alias when the arrows are
      // computed. A target with no matching key, when others are not included, joins no component.
      components[it->second].members.insert(t);
    } else if (options.include_dependencies_to_other) {
      auto o = others.find(key);
      if (o == others.end()) {
        o = others.emplace(key, new_plantuml_component(key.empty() ? "(global)" : key, key)).first;
      }
      o->second.members.insert(t);
    }
  }
  // The components ordered by name, and their display names.
  auto by_name = [](const PlantumlComponent& a, const PlantumlComponent& b) {
    return a.name < b.name;
  };
  std::stable_sort(components.begin(), components.end(), by_name);
  TextSet existing;
  for (const PlantumlComponent& c : components) {
    existing.insert(escape_component_brackets(c.name));
  }
  for (auto& [key, c] : others) {
    // Compared in escaped form, because that is what the reader sees. If a component is already
    // drawn as "a(1)", an outside group named "a[1]" is renamed "a[1] (other)".
    if (existing.contains(escape_component_brackets(c.name))) {
      c.name += " (other)";
    }
    components.push_back(std::move(c));
  }
  // Sorted again to bring the added groups into place. This order also decides the aliases, so C1
  // is the first name in byte order.
  std::stable_sort(components.begin(), components.end(), by_name);
  const std::size_t n = components.size();

  // The set of key prefixes; a target's key enters once however many pairs end in it.
  TextSet prefix_set;
  std::unordered_set<std::string_view> targets_seen;
  for (const PlantumlComponent& c : components) {
    for (const std::string& k : c.keys) {
      add_with_ancestors(prefix_set, k, separator);
    }
    for (const auto& [from, to] : c.dependencies) {
      // Views of targets already handled: a popular target costs one key lookup and one round of
      // ancestors instead of one for each edge.
      if (targets_seen.insert(to).second) {
        add_with_ancestors(prefix_set, key_of(to), separator);
      }
    }
  }
  if (key_mode == 0) {
    // Types of one namespace mostly follow one another; adding a namespace again adds nothing.
    std::optional<std::string_view> last;
    // Namespaces of all indexed types are added, including those that have no component here, so
    // the patterns also know about children that are not drawn.
    for (const auto& [name, type] : index.types_by_full_name) {
      const std::string_view ns = namespace_of(*type);
      // The optional starts without a value, which differs even from an empty namespace, so a
      // first type in the global namespace still gets its empty key added.
      if (last != ns) {
        add_with_ancestors(prefix_set, std::string(ns), separator);
        last = ns;
      }
    }
  }
  // Aliases, the export's relations and the alias map.
  std::vector<std::string> aliases;
  std::map<std::string, std::string, std::less<>> alias_names;
  std::vector<rules::ExportComponent> exported;
  exported.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    aliases.push_back("C" + std::to_string(i + 1));
    // Keeps the way back from alias to real name. The aliases contain no separators, so the depth
    // test on the arrows below needs the real names.
    alias_names.emplace(aliases.back(), components[i].name);
    rules::ExportComponent e;
    // The slice depth was applied to the real names already; the aliases have no depth.
    e.name = aliases.back();
    // The lines below read only the components' names and keys.
    e.edges = std::move(components[i].dependencies);
    e.namespace_prefix = components[i].package;
    e.members = std::move(components[i].members);
    e.as_namespace = components[i].boundary;
    exported.push_back(std::move(e));
  }
  auto model = rules::write_plantuml_export(rules::ExportBuilder{}, exported, settings);
  if (auto* e = std::get_if<rules::ExportError>(&model)) {
    return *e;
  }
  // Refers to data inside model, which therefore has to live until the arrows are written.
  const std::vector<rules::ExportDependency>& relations =
      std::get<rules::ExportBuilder>(model).dependencies;

  // The names of the options that make the diagram partial.
  std::vector<std::string_view> partial;
  if (options.limit_dependencies) {
    partial.push_back("LimitDependencies");
  }
  if (options.focus_on) {
    partial.push_back("FocusOn");
  }
  if (!options.dependency_filters.empty()) {
    partial.push_back("DependencyFilters");
  }
  // The characters that follow a namespace in full type names.
  std::map<std::string, std::set<char32_t>> separators;
  for (const auto& [name, type] : index.types_by_full_name) {
    if (!type->namespace_name) {
      continue;
    }
    const std::string_view ns = *type->namespace_name;
    // The length test comes first because the character after the namespace is decoded next. "N.A"
    // in namespace "N" yields ".", and a type whose full name equals its namespace yields nothing.
    if (name.size() > ns.size() && name.starts_with(ns)) {
      separators[std::string(ns)].insert(base::decode_utf8_step(name, ns.size()).scalar);
    }
  }
  // The lines that declare the components.
  std::string out = "@startuml\n\n";
  // A complete diagram carries a pattern in each component's stereotype and hides it from the
  // picture. A partial one gets a warning comment and no patterns.
  if (partial.empty()) {
    out += "hide stereotype\n\n";
  } else {
    out +=
        fmt::format("' A partial picture, not a diagram for adhereTo: {} leave(s) arrows out.\n\n",
                    fmt::join(partial, ", "));
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::string e = escape_component_brackets(components[i].name);
    // The export above saw only aliases, so this is where the display name is checked. One refused
    // name fails the whole diagram.
    auto checked = rules::new_export_component(e, std::nullopt);
    if (auto* err = std::get_if<rules::ExportError>(&checked)) {
      return *err;
    }
    if (partial.empty()) {
      std::set<char32_t> chars;
      for (const std::string& k : components[i].keys) {
        // A component can have several keys, and the characters seen after any of them are merged
        // for the one pattern.
        if (auto it = separators.find(k); it != separators.end()) {
          chars.insert(it->second.begin(), it->second.end());
        }
      }
      out +=
          fmt::format("[{}] <<{}>> as {}\n", e,
                      build_stereotype_pattern(components[i].keys, prefix_set, separator,
                                               std::vector<char32_t>(chars.begin(), chars.end())),
                      aliases[i]);
    } else {
      out += fmt::format("[{}] as {}\n", e, aliases[i]);
    }
  }
  // The lines that draw the relations between components.
  for (const rules::ExportDependency& r : relations) {
    if (r.kind == rules::ArrowKind::kBothWays) {
      out += fmt::format("{} --> {}\n{} --> {}\n", r.from, r.to, r.to, r.from);
    } else if (r.kind == rules::ArrowKind::kSameDepth) {
      // Drawn only when both real names hold the same number of separators: "a.b" to "c.d" is
      // written, "a" to "c.d" is left out.
      if (count_char_in_mapped_text(alias_names, r.from, separator) ==
          count_char_in_mapped_text(alias_names, r.to, separator)) {
        out += fmt::format("{} --> {}\n", r.from, r.to);
      }
    } else {
      out += fmt::format("{} --> {}\n", r.from, r.to);
    }
  }
  out += "@enduml\n";
  return out;
}

// Turns a slice model's export components into this writer's own kind, leaving out those deeper
// than their limit. The returned number is the key mode: 2 for models separated by "/", otherwise
// 0.
std::pair<std::vector<PlantumlComponent>, std::uint8_t> collect_plantuml_components(
    const rules::SliceModel& model) {
  std::vector<rules::ExportComponent> exported = rules::collect_export_components(model);
  std::vector<PlantumlComponent> out;
  const char separator = model.separator;
  for (rules::ExportComponent& e : exported) {
    if (e.depth_limit) {
      std::size_t package = e.namespace_prefix ? count_char(*e.namespace_prefix, separator) : 0;
      // The package's own separators don't use up the limit. With limit 2 and package "p.q" the
      // bound is 3, so "p.q.r" (2) stays and "p.q.r.s" (3) is dropped.
      if (count_char(e.name, separator) >= *e.depth_limit + package) {
        continue;
      }
    }
    PlantumlComponent c;
    c.capture_limit = e.depth_limit;
    c.name = std::move(e.name);
    c.dependencies = std::move(e.edges);
    c.package = std::move(e.namespace_prefix);
    c.members = std::move(e.members);
    c.boundary = e.as_namespace;
    // The keys come from the members, so a component whose members lie in several places gets
    // several keys, while a member without an entry adds none.
    for (std::string_view m : c.members) {
      if (auto it = model.member_keys.find(std::string(m)); it != model.member_keys.end()) {
        c.keys.insert(it->second);
      }
    }
    out.push_back(std::move(c));
  }
  return {std::move(out), separator == '/' ? std::uint8_t{2} : std::uint8_t{0}};
}

PlantumlOr<PlantumlOptions> plantuml_options_of(const JsonValue& result,
                                                const ReportOptions& options,
                                                const JsonValue* override_options) {
  std::optional<JsonValue> found =
      find_reporter_options("plantuml", override_options, result, options);
  // The command line's collapse pattern is added for every reporter; this one refuses the key.
  if (options.collapse_pattern && found && found->is_object()) {
    // Removed only when the command line set a pattern. Without one, a collapsePattern found in
    // the options stays and reaches read_plantuml_options.
    remove_key_in_order(found->as_object(), "collapsePattern");
  }
  return read_plantuml_options(found, options.plantuml_from);
}

PlantumlOr<std::string> render_plantuml_report(const JsonValue& tree,
                                               const PlantumlOptions& options) {
  Result<model::GraphDocument> read = report_graph_document_from_value(tree);
  if (!read.has_value()) {
    return PlantUmlReportError{
        PlantUmlReportError::Kind::kNotAGraphDocument, read.error().message, {}};
  }
  return render_plantuml_report(*read, options);
}

PlantumlOr<std::string> render_plantuml_report(const model::GraphDocument& document,
                                               const PlantumlOptions& options) {
  const rules::CodeLayerIndex index = plantuml_index(document);
  rules::ExportSettings settings;
  // The filter holds options by reference, which works because settings are used only during this
  // call.
  settings.edge_filter = [&options](std::string_view f, std::string_view t) {
    return passes_dependency_filters(options, f, t);
  };
  settings.include_dependencies_to_other = options.include_dependencies_to_other;
  settings.limit_dependencies = options.limit_dependencies;
  settings.c4_style = options.c4_style;

  const bool has_pattern = options.matching || options.matching_with_packages;
  PlantumlView view = PlantumlView::kFolders;
  // An explicit view wins, then a slice pattern. Otherwise one type that is not marked as
  // referenced is enough for namespaces; a document with modules alone, or with referenced types
  // alone, falls back to folders.
  if (options.from) {
    view = *options.from;
  } else if (has_pattern) {
    view = PlantumlView::kSlices;
  } else {
    for (const auto& [name, type] : index.types_by_full_name) {
      if (!type->referenced.value_or(false)) {
        view = PlantumlView::kNamespaces;
        break;
      }
    }
  }
  // Checked after the view is settled, so it can fail only for an explicit choice: a pattern with
  // from set to folders, for example.
  if (has_pattern && view != PlantumlView::kSlices) {
    return invalid(
        "Matching and MatchingWithPackages are the slice pattern of from: slices; drop the "
        "pattern, or draw from slices");
  }
  if (options.c4_style && (view != PlantumlView::kSlices || !options.matching_with_packages)) {
    return invalid(
        "C4Style draws each slice inside the package MatchingWithPackages keeps; use from: "
        "slices with MatchingWithPackages");
  }
  // Two endings for two kinds of result: this one takes finished diagram text, while render_export
  // takes a builder that still has to be turned into text. Both convert an ExportError in the same
  // way.
  auto finish = [](std::variant<std::string, rules::ExportError> r) -> PlantumlOr<std::string> {
    if (auto* e = std::get_if<rules::ExportError>(&r)) {
      return export_failed(*e);
    }
    return std::get<std::string>(std::move(r));
  };
  auto slice_model = [&](const std::string& pattern,
                         rules::WithPackages packages) -> PlantumlOr<rules::SliceModel> {
    Result<rules::SliceModel> m =
        rules::build_slice_model(index, pattern, packages, "reporterOptions.plantuml");
    if (!m.has_value()) {
      return PlantUmlReportError{PlantUmlReportError::Kind::kRender, m.error().message, {}};
    }
    return std::move(*m);
  };
  auto render_export = [&](auto built) -> PlantumlOr<std::string> {
    if (auto* e = std::get_if<rules::ExportError>(&built)) {
      return export_failed(*e);
    }
    auto text = rules::render_export_text(std::get<rules::ExportBuilder>(std::move(built)));
    if (auto* e = std::get_if<rules::ExportError>(&text)) {
      return export_failed(*e);
    }
    return std::get<std::string>(std::move(text));
  };

  switch (view) {
    case PlantumlView::kSlices: {
      // Tested before the plain pattern, so with both set the one with packages decides.
      if (options.matching_with_packages) {
        if (options.include_dependencies_to_other) {
          return invalid(
              "IncludeDependenciesToOther applies to types and to the component forms, not to "
              "MatchingWithPackages");
        }
        auto m = slice_model(*options.matching_with_packages, rules::WithPackages::kYes);
        if (auto* e = std::get_if<PlantUmlReportError>(&m)) {
          return *e;
        }
        return render_export(rules::write_plantuml_export(
            rules::ExportBuilder{},
            rules::collect_export_components(std::get<rules::SliceModel>(m)), settings));
      }
      // Reached when slices were asked for explicitly but no pattern was given.
      if (!options.matching) {
        return slices_pattern_missing_error();
      }
      auto m = slice_model(*options.matching, rules::WithPackages::kNo);
      if (auto* e = std::get_if<PlantUmlReportError>(&m)) {
        return *e;
      }
      auto [components, mode] = collect_plantuml_components(std::get<rules::SliceModel>(m));
      return finish(write_plantuml_diagram(index, std::move(components), settings, mode, options));
    }
    case PlantumlView::kTypes: {
      if (options.limit_dependencies) {
        return invalid("LimitDependencies applies to slices, namespaces and folders, not to types");
      }
      return render_export(rules::write_plantuml_type_export(
          rules::ExportBuilder{}, rules::collect_export_types(index), settings));
    }
    case PlantumlView::kNamespaces: {
      // The keys view the document's texts.
      std::map<std::string_view, PlantumlComponent> by_key;
      for (const auto& [name, type] : index.types_by_full_name) {
        // Referenced types form no component of their own, but they can still be targets of edges;
        // with dependencies to others included they appear as outside groups.
        if (type->referenced.value_or(false)) {
          continue;
        }
        const std::string_view key =
            type->namespace_name ? std::string_view(*type->namespace_name) : std::string_view();
        auto it = by_key.find(key);
        if (it == by_key.end()) {
          it = by_key
                   .emplace(key, new_plantuml_component(
                                     key.empty() ? std::string("(global)") : std::string(key),
                                     std::string(key)))
                   .first;
        }
        it->second.members.insert(type->full_name);
        for (const model::ElementDependency& d : type->dependencies) {
          it->second.dependencies.emplace_back(type->full_name, d.target);
        }
      }
      std::vector<PlantumlComponent> list;
      for (auto& [k, c] : by_key) {
        list.push_back(std::move(c));
      }
      return finish(write_plantuml_diagram(index, std::move(list), settings, 0, options));
    }
    case PlantumlView::kFolders: {
      std::map<std::string_view, PlantumlComponent> by_key;
      for (const model::Module& m : document.modules) {
        // These modules get no component, but edges that lead to them are still recorded from the
        // importing side.
        if (m.core_module == true || m.could_not_resolve == true || m.followable == false) {
          continue;
        }
        // "src/report/a.cc" belongs to folder "src/report", and a file without a slash to ".".
        std::size_t slash = m.source.rfind('/');
        const std::string_view key = slash == std::string::npos
                                         ? std::string_view(".")
                                         : std::string_view(m.source).substr(0, slash);
        auto it = by_key.find(key);
        if (it == by_key.end()) {
          it =
              by_key.emplace(key, new_plantuml_component(std::string(key), std::string(key))).first;
        }
        it->second.members.insert(m.source);
        for (const model::Dependency& d : m.dependencies) {
          it->second.dependencies.emplace_back(m.source, d.resolved);
        }
      }
      std::vector<PlantumlComponent> list;
      for (auto& [k, c] : by_key) {
        list.push_back(std::move(c));
      }
      return finish(write_plantuml_diagram(index, std::move(list), settings, 1, options));
    }
  }
  // Each view returns inside the switch, so this is reached only by a value that is none of the
  // four.
  return slices_pattern_missing_error();
}

}  // namespace aw::report
