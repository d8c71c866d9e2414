// The import-linter contract translation: one loop over the contracts, a graph filter per
// contract, and the forbidden, protected, layers, independence and acyclic-siblings types.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>

#include "base/text.h"
#include "cli/commands/import/import_linter.h"
#include "cli/commands/import/pattern.h"

namespace aw::cli {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// The separator goes only between parts, so an empty list gives an empty text and a single part
// comes back unchanged. It builds both the readable comment lines and the alternatives of a
// regular expression.
std::string join(const Lines& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      out += sep;
    }
    out += parts[i];
  }
  return out;
}

YamlPair pair(std::string key, YamlNode node) { return YamlPair{std::move(key), std::move(node)}; }
YamlNode str(std::string s) { return YamlNode::string(std::move(s)); }

YamlNode string_seq(const Lines& texts) {
  std::vector<YamlNode> nodes;
  for (const std::string& t : texts) {
    nodes.push_back(str(t));
  }
  return build_yaml_seq(std::move(nodes));
}

// One text becomes a plain string and any other count a sequence. An empty list therefore still
// gives a sequence node, which the commented-out placeholder rules rely on.
YamlNode one_or_list(const Lines& texts) {
  return texts.size() == 1 ? str(texts[0]) : string_seq(texts);
}

// Builds a mapping with the single entry `key`, which callers here set to "path" or "pathNot".
// Callers may append further pairs to the result, as forbidden_rule does with `reachable` and
// protected_contract with `dependencyTypes`.
YamlNode path_node(const char* key, const Lines& patterns) {
  std::vector<YamlPair> pairs;
  pairs.push_back(pair(key, one_or_list(patterns)));
  return build_yaml_map(std::move(pairs));
}

// One `importer -> imported` line of ignore_imports. A side holds several patterns when its first
// segment has a wildcard, because such an expression may lie under more than one source root.
struct IgnoreEntry {
  Lines importer_patterns;
  Lines imported_patterns;
};

// What a contract's rules leave out of, or redirect in, the import graph. A default-constructed
// filter makes build_rule_graph_block return nothing, which is how placeholder rules come out
// without a `graph` key.
struct ContractFilter {
  std::vector<IgnoreEntry> ignore;
  Lines modules_not;
  std::vector<std::pair<std::string, std::string>> redirects;
  // Written to a rule only when that rule follows chains; build_rule_graph_block drops it for the
  // direct-import forms.
  Lines chains_through;
  bool type_only_excluded = false;
  bool unmatched_ignores_tolerated = false;
};

// Collects the results of all contracts before any of the document is written. The header needs
// the notes and `ignore_used`, and the closing allowed rule needs the protected patterns of every
// contract, so none of them can be written while the loop still runs.
struct Translation {
  std::vector<YamlItem> forbidden;
  std::vector<YamlItem> allowed;
  std::vector<YamlItem> independence;
  std::vector<YamlItem> slices;
  Lines notes;
  // A set, because two protected contracts may name the same module. It also gives the closing
  // allowed rule a sorted list that does not depend on contract order.
  std::set<std::string> protected_patterns;
  std::vector<Lines> untranslated_contracts;
  bool ignore_used = false;
};

// Keeps references to the settings and the layout, so both must outlive it. `run` moves the
// collected rules out of `t_`, so one object serves one run.
class Translator {
 public:
  Translator(const ImportLinterSettings& settings, const ImportLinterLayout& layout)
      : settings_(settings), layout_(layout) {}

  YamlDocument run(std::string_view display_name);

 private:
  // The pointer leads into the settings' own map. Null means the key is absent, which callers tell
  // apart from a key with an empty value.
  const ImportLinterValue* option(const ImportLinterContract& c, const char* key) const {
    auto it = c.options.find(key);
    return it == c.options.end() ? nullptr : &it->second;
  }
  Lines lines(const ImportLinterContract& c, const char* key) const {
    const ImportLinterValue* v = option(c, key);
    return v == nullptr ? Lines{} : import_linter_value_lines(*v);
  }
  // The fallback covers two cases: the option is absent, or its value is not a yes/no word. A
  // misspelt `as_packages` thus acts as if it had not been written.
  bool flag(const ImportLinterContract& c, const char* key, bool fallback) const {
    const ImportLinterValue* v = option(c, key);
    return v == nullptr ? fallback : import_linter_value_flag(*v).value_or(fallback);
  }

  // A dotted root package (a portion of a namespace package, such as `ns.portion`) holds the
  // modules named below it, so the longest root package that is the module or a dotted prefix of
  // it gives the source root; a module of no root package has none.
  static bool names_within(std::string_view module, std::string_view package) {
    // The size test comes first so that the index below stays in range. The dot test stops a match
    // in the middle of a segment: `app.db` is within `app`, as the character at index 3 is a dot,
    // while `apple` is not.
    return module.size() >= package.size() && module.compare(0, package.size(), package) == 0 &&
           (module.size() == package.size() || module[package.size()] == '.');
  }
  // The three results differ in meaning. A text is the source root of a found package, an empty
  // text also stands for a missing root package treated as if at the repository root, and none
  // means the module belongs to no root package. Callers must not treat empty and none alike.
  std::optional<std::string> lookup_root_package_path(std::string_view module) const {
    const std::string* found = nullptr;
    std::size_t longest = 0;
    for (const auto& [name, root] : layout_.root_package_folders) {
      // Map order is by name, not length, so every match is compared. With roots `ns` and
      // `ns.portion`, the module `ns.portion.a` takes the folder of `ns.portion`, 10 characters
      // against 2.
      if (names_within(module, name) && (found == nullptr || name.size() > longest)) {
        found = &root;
        longest = name.size();
      }
    }
    if (found != nullptr) {
      return *found;
    }
    for (const std::string& name : layout_.missing_root_packages) {
      if (names_within(module, name) || name == module.substr(0, module.find('.'))) {
        return std::string();
      }
    }
    return std::nullopt;
  }
  // A module under a root package, even a missing one, becomes a path pattern. Any other module,
  // such as an external package, becomes a name pattern, and `d` has no effect on it.
  std::string module_path_pattern(std::string_view module, Descendants d) const {
    if (std::optional<std::string> root = lookup_root_package_path(module)) {
      return convert_module_pattern_to_path_regex(*root, module, d);
    }
    return convert_module_pattern_to_name_regex(module);
  }
  Lines module_patterns(const Lines& modules, Descendants d) const {
    Lines out;
    for (const std::string& m : modules) {
      out.push_back(module_path_pattern(m, d));
    }
    return out;
  }
  // Covers the root packages whose folders were found; missing ones add no pattern. The map is
  // ordered by package name, so the sort is needed to order the result by pattern text.
  Lines root_package_patterns() const {
    Lines out;
    for (const auto& [name, root] : layout_.root_package_folders) {
      out.push_back(convert_module_pattern_to_path_regex(root, name, Descendants::kYes));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Turns a package into a folder on disk: base `repo`, source root `src` and package `app.db`
  // give `repo/src/app/db`. The result is none when the package has no root package or the folder
  // does not exist, and callers report that in a comment instead of failing.
  std::optional<std::string> find_package_folder(std::string_view package) const {
    std::optional<std::string> root = lookup_root_package_path(package);
    if (!root.has_value()) {
      return std::nullopt;
    }
    std::string relative(package);
    std::replace(relative.begin(), relative.end(), '.', '/');
    // An empty base folder means the current folder, so the joined path stays relative to it.
    fs::path p = fs::path(layout_.base_folder.empty() ? "." : layout_.base_folder);
    if (!root->empty()) {
      p /= *root;
    }
    if (!relative.empty()) {
      p /= relative;
    }
    if (!is_directory(p.string())) {
      return std::nullopt;
    }
    return p.string();
  }

  // Keeps the original options readable above the translated rule. A multi-line INI value for
  // `layers` holding `web` and `db` is shown as `layers = web, db`, while a value with fewer than
  // two lines is shown as its own text.
  Lines contract_comment_lines(const ImportLinterContract& c) const {
    Lines out;
    out.push_back(fmt::format("import-linter contract `{}` ({}): {}", c.id, c.type, c.name));
    for (const auto& [key, value] : c.options) {
      if (key == "id" || key == "name" || key == "type") {
        continue;
      }
      const Lines l = import_linter_value_lines(value);
      std::string shown;
      if (l.size() >= 2) {
        shown = join(l, ", ");
      } else if (value.kind == ImportLinterValue::Kind::kList) {
        shown = join(value.list, "\n");
      } else {
        shown = std::string(base::trim_ascii_white_space(value.text));
      }
      out.push_back(fmt::format("  {} = {}", key, shown));
    }
    return out;
  }

  // Each malformed line adds a note to `t_`, so this must run once per contract or the header
  // repeats the note. Protected contracts call it directly, the other translated types through
  // build_filter.
  std::vector<IgnoreEntry> read_ignore_imports(const ImportLinterContract& c) {
    std::vector<IgnoreEntry> entries;
    Lines roots;
    for (const auto& [name, root] : layout_.root_package_folders) {
      roots.push_back(root);
    }
    // Several root packages can share one source root. Without removing the repeats, a wildcard
    // entry would carry the same pattern more than once.
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    // A wildcard in the first segment could name a package under any source root, or one outside
    // them all. With roots `lib` and `src`, `*.models` gives two path patterns and one name
    // pattern, while `app.*` gives a single pattern because `app` already fixes the root.
    auto side = [&](std::string_view expression) {
      const std::string_view root_segment = expression.substr(0, expression.find('.'));
      if (root_segment.find('*') == std::string_view::npos) {
        return Lines{module_path_pattern(expression, Descendants::kNo)};
      }
      Lines out;
      for (const std::string& r : roots) {
        out.push_back(convert_module_pattern_to_path_regex(r, expression, Descendants::kNo));
      }
      out.push_back(convert_module_pattern_to_name_regex(expression));
      return out;
    };
    for (const std::string& line : lines(c, "ignore_imports")) {
      const std::size_t arrow = line.find("->");
      // A line without an arrow is skipped and noted, not treated as an error, so the remaining
      // entries still apply.
      if (arrow == std::string::npos) {
        t_.notes.push_back(fmt::format(
            "`{}`: `{}` is not `importer -> imported`, so it removes nothing", c.id, line));
        continue;
      }
      // The split is at the first arrow, and the 2 steps over its two characters: `a.b -> c.d`
      // gives `a.b` and `c.d` once trimmed. Descendants are left out, so an entry names the
      // modules themselves and not what lies below them.
      entries.push_back(IgnoreEntry{
          side(base::trim_ascii_white_space(std::string_view(line).substr(0, arrow))),
          side(base::trim_ascii_white_space(std::string_view(line).substr(arrow + 2)))});
    }
    return entries;
  }

  // Gathers what the graph of one contract's rules needs, partly from the contract and partly from
  // settings shared by all contracts. It is not used for protected contracts, which express the
  // same exceptions as allowed rules.
  ContractFilter build_filter(const ImportLinterContract& c) {
    ContractFilter f;
    if (const ImportLinterValue* v = option(c, "unmatched_ignore_imports_alerting")) {
      std::string word = v->kind == ImportLinterValue::Kind::kList
                             ? join(v->list, "\n")
                             : std::string(base::trim_ascii_white_space(v->text));
      for (char& ch : word) {
        if (ch >= 'A' && ch <= 'Z') {
          ch = static_cast<char>(ch - 'A' + 'a');
        }
      }
      // An absent option, or any other word, keeps the strict behaviour in which an unmatched
      // entry is reported. Case is folded first, so `WARN` counts as `warn`.
      f.unmatched_ignores_tolerated = word == "none" || word == "warn";
    }
    f.ignore = read_ignore_imports(c);
    for (const std::string& folder : layout_.not_walked_folders) {
      f.modules_not.push_back(convert_path_to_prefix_regex(folder));
    }
    // Redirects matter only when external packages are part of the graph. Without them, the
    // imports of not-walked folders are just left out through `modulesNot`.
    if (settings_.include_external_packages) {
      f.redirects = not_walked_redirects(layout_);
    }
    f.chains_through = root_package_patterns();
    f.type_only_excluded = settings_.exclude_type_checking_imports;
    return f;
  }

  // Returns none when there is nothing to write, so callers omit the `graph` key instead of
  // writing an empty mapping. `with_chains` is false for rules that look at direct imports or
  // slices, which have no chain to limit.
  static std::optional<YamlNode> build_rule_graph_block(const ContractFilter& f, bool with_chains) {
    std::vector<YamlPair> pairs;
    if (!f.ignore.empty()) {
      std::vector<YamlNode> entries;
      for (const IgnoreEntry& e : f.ignore) {
        std::vector<YamlPair> m;
        m.push_back(pair("from", one_or_list(e.importer_patterns)));
        m.push_back(pair("to", one_or_list(e.imported_patterns)));
        entries.push_back(build_yaml_map(std::move(m)));
      }
      pairs.push_back(pair("ignore", build_yaml_seq(std::move(entries))));
    }
    if (f.type_only_excluded) {
      pairs.push_back(pair("dependencyTypesNot", string_seq({"type-only"})));
    }
    if (!f.modules_not.empty()) {
      pairs.push_back(pair("modulesNot", one_or_list(f.modules_not)));
    }
    if (!f.redirects.empty()) {
      std::vector<YamlNode> entries;
      for (const auto& [to, into] : f.redirects) {
        std::vector<YamlPair> m;
        m.push_back(pair("to", str(to)));
        m.push_back(pair("into", str(into)));
        entries.push_back(build_yaml_map(std::move(m)));
      }
      pairs.push_back(pair("redirect", build_yaml_seq(std::move(entries))));
    }
    if (with_chains && !f.chains_through.empty()) {
      pairs.push_back(pair("chainsThrough", one_or_list(f.chains_through)));
    }
    if (pairs.empty()) {
      return std::nullopt;
    }
    return build_yaml_map(std::move(pairs));
  }

  // Builds the rule form shared by the forbidden, layers and independence types. `reachable`
  // decides two things together: whether the target counts through chains, and whether the graph
  // block limits which modules those chains may pass through.
  static YamlNode forbidden_rule(const std::string& name,
                                 const ImportLinterContract& c,
                                 const Lines& from,
                                 const Lines& to,
                                 bool reachable,
                                 bool allow_empty,
                                 const ContractFilter& f) {
    std::vector<YamlPair> m;
    m.push_back(pair("name", str(name)));
    m.push_back(pair("comment", str(fmt::format("import-linter contract: {}", c.name))));
    m.push_back(pair("severity", str("error")));
    m.push_back(pair("from", path_node("path", from)));
    YamlNode to_node = path_node("path", to);
    if (reachable) {
      to_node.pairs.push_back(pair("reachable", YamlNode::of_bool(true)));
    }
    m.push_back(pair("to", std::move(to_node)));
    // An unmatched ignore entry makes a rule vacuous, so tolerating one means allowing the rule to
    // be empty. With `warn` and one entry the key is written; with `warn` and no entries it is
    // left out, and a rule that matches nothing is still reported.
    if (allow_empty || (f.unmatched_ignores_tolerated && !f.ignore.empty())) {
      m.push_back(pair("allowEmpty", YamlNode::of_bool(true)));
    }
    if (std::optional<YamlNode> graph = build_rule_graph_block(f, reachable)) {
      m.push_back(pair("graph", std::move(*graph)));
    }
    return build_yaml_map(std::move(m));
  }

  // Has no severity of its own, because `run` writes one `allowedSeverity` for the whole list. It
  // may be empty, since an exception that no import uses is not a problem.
  static YamlNode allowed_rule(const std::string& name,
                               const ImportLinterContract& c,
                               YamlNode from,
                               YamlNode to) {
    std::vector<YamlPair> m;
    m.push_back(pair("name", str(name)));
    m.push_back(pair("comment", str(fmt::format("import-linter contract: {}", c.name))));
    m.push_back(pair("from", std::move(from)));
    m.push_back(pair("to", std::move(to)));
    m.push_back(pair("allowEmpty", YamlNode::of_bool(true)));
    return build_yaml_map(std::move(m));
  }

  // By default the listed modules stand for their whole packages and chains count as well as
  // direct imports. Either empty list turns the rule into a commented-out placeholder, which keeps
  // the contract visible in the output.
  void forbidden_contract(const ImportLinterContract& c, const ContractFilter& filter) {
    const Descendants d = flag(c, "as_packages", true) ? Descendants::kYes : Descendants::kNo;
    const Lines s = module_patterns(lines(c, "source_modules"), d);
    const Lines f = module_patterns(lines(c, "forbidden_modules"), d);
    const bool reachable = !flag(c, "allow_indirect_imports", false);
    const bool empty = s.empty() || f.empty();
    const ContractFilter none;
    YamlItem item;
    item.node = forbidden_rule(c.id, c, s, f, reachable, false, empty ? none : filter);
    item.comments = contract_comment_lines(c);
    if (empty) {
      item.comments.push_back("source_modules or forbidden_modules is empty: nothing to forbid");
    }
    item.commented_out = empty;
    t_.forbidden.push_back(std::move(item));
  }

  // An allow-list can only be widened, so what other contract types put in a `graph` block becomes
  // extra allowed rules here: ignored imports, importers outside the root packages, not-walked
  // folders and type-only imports. The closing rule added by `run` lets imports of unprotected
  // modules through.
  void protected_contract(const ImportLinterContract& c) {
    const Descendants d = flag(c, "as_packages", true) ? Descendants::kYes : Descendants::kNo;
    const Lines p = module_patterns(lines(c, "protected_modules"), d);
    const Lines a = module_patterns(lines(c, "allowed_importers"), d);
    for (const std::string& pattern : p) {
      t_.protected_patterns.insert(pattern);
    }
    // The protected modules join the permitted importers so that they may import one another. With
    // `app.api` allowed and `app.models` protected, `from` names both and `to` names only
    // `app.models`.
    Lines from = a;
    from.insert(from.end(), p.begin(), p.end());
    YamlItem main;
    main.node = allowed_rule(c.id, c, path_node("path", from), path_node("path", p));
    main.comments = contract_comment_lines(c);
    if (p.empty()) {
      main.comments.push_back("protected_modules is empty: nothing to protect");
    }
    main.commented_out = p.empty();
    t_.allowed.push_back(std::move(main));
    // The companion rules below all target the protected modules, so without any there is nothing
    // for them to allow.
    if (p.empty()) {
      return;
    }
    auto add = [&](std::string name, YamlNode from_node, YamlNode to_node) {
      t_.allowed.push_back(
          YamlItem{{}, allowed_rule(name, c, std::move(from_node), std::move(to_node)), false});
    };
    // Counts the entries that could be read, not the source lines. For the lines `a -> b`, `bad`
    // and `c -> d`, the rules end in `-1` and `-2`.
    std::size_t i = 0;
    for (const IgnoreEntry& e : read_ignore_imports(c)) {
      add(fmt::format("{}:ignore-imports-{}", c.id, ++i), path_node("path", e.importer_patterns),
          path_node("path", e.imported_patterns));
    }
    const Lines roots = root_package_patterns();
    // The guard matters because `pathNot` with no patterns would exclude nothing, and the rule
    // would then no longer be limited to importers outside the root packages.
    if (!roots.empty()) {
      add(fmt::format("{}:outside-the-root-packages", c.id), path_node("pathNot", roots),
          path_node("path", p));
    }
    if (!layout_.not_walked_folders.empty()) {
      Lines folders;
      for (const std::string& f : layout_.not_walked_folders) {
        folders.push_back(convert_path_to_prefix_regex(f));
      }
      add(fmt::format("{}:not-walked", c.id), path_node("path", folders), path_node("path", p));
    }
    if (settings_.exclude_type_checking_imports) {
      YamlNode to = path_node("path", p);
      to.pairs.push_back(pair("dependencyTypes", string_seq({"type-only"})));
      // The empty `from` mapping sets no condition on the importer; the limit lies in `to`, which
      // accepts only type-only imports of the protected modules.
      add(fmt::format("{}:type-checking", c.id), YamlNode::mapping(), std::move(to));
    }
  }

  struct LayerItem {
    std::string name;
    bool optional = false;
  };
  struct LayerEntry {
    std::vector<LayerItem> items;
    bool independent = false;
  };

  // One bar anywhere makes the whole line independent, even if colons appear too. `(web) | cli :
  // jobs` gives three items, `web` optional and the others not, with `independent` true.
  static LayerEntry read_layer_line(std::string_view line) {
    LayerEntry entry;
    entry.independent = line.find('|') != std::string_view::npos;
    std::size_t start = 0;
    // The last piece ends at the line's size and moves `start` one past it, which ends the loop. A
    // trailing separator leaves `start` equal to the size, giving one more empty piece that is
    // dropped below.
    while (start <= line.size()) {
      std::size_t end = line.find_first_of("|:", start);
      if (end == std::string_view::npos) {
        end = line.size();
      }
      std::string_view piece = base::trim_ascii_white_space(line.substr(start, end - start));
      start = end + 1;
      if (piece.empty()) {
        continue;
      }
      // The length test keeps a lone parenthesis from matching as both the opening and the closing
      // one. The inner text is trimmed again, so `( web )` and `(web)` name the same layer.
      if (piece.size() >= 2 && piece.front() == '(' && piece.back() == ')') {
        entry.items.push_back(LayerItem{
            std::string(base::trim_ascii_white_space(piece.substr(1, piece.size() - 2))), true});
      } else {
        entry.items.push_back(LayerItem{std::string(piece), false});
      }
    }
    return entry;
  }

  // Module patterns joined into one that matches what any of them matches: each without its
  // leading "^" and the descendants ending (a name pattern keeps its own ending), as the
  // alternatives of one group. One pattern of many modules is compiled once, where a list of
  // them would be held and tried one by one.
  static std::string one_pattern_of_modules(const Lines& patterns) {
    const std::string_view end = kModuleWithDescendantsEnd;
    std::string joined;
    // A first pass over all patterns is needed, since the shared ending can move outside the group
    // only if every pattern has it. One name pattern in the list is enough to keep each ending
    // inside its own alternative.
    bool all_end = true;
    for (const std::string& p : patterns) {
      all_end = all_end && p.size() >= end.size() &&
                p.compare(p.size() - end.size(), end.size(), end) == 0;
    }
    for (const std::string& p : patterns) {
      std::string_view body = p;
      while (!body.empty() && body.front() == '^') {
        body.remove_prefix(1);
      }
      if (all_end) {
        body.remove_suffix(end.size());
      }
      if (!joined.empty()) {
        joined += '|';
      }
      joined += body;
    }
    // With E as the shared ending, `^src/a` E and `^src/b` E become `^(?:src/a|src/b)` E. The
    // group keeps the anchor and the ending applied to every alternative instead of just the first
    // and the last, and it captures nothing.
    return "^(?:" + joined + ")" + (all_end ? std::string(end) : std::string());
  }

  // Works once per container and forbids each layer from reaching the layers above it, and its
  // siblings on an independent line. Lines run from highest to lowest, so a layer's index decides
  // what counts as higher.
  void layers_contract(const ImportLinterContract& c, const ContractFilter& filter) {
    std::vector<LayerEntry> entries;
    for (const std::string& line : lines(c, "layers")) {
      entries.push_back(read_layer_line(line));
    }
    // Without containers the layer names are already full module names. The single empty container
    // added here makes the loop below run once for that case.
    Lines containers = lines(c, "containers");
    const bool no_container = containers.empty();
    if (no_container) {
      containers.push_back("");
    }
    Lines comments = contract_comment_lines(c);
    std::vector<YamlItem> rules;
    for (const std::string& container : containers) {
      // Layer names repeat from container to container, so with two or more the container goes
      // into the rule name to keep the names apart.
      const std::string prefix = containers.size() >= 2 ? container + ":" : "";
      auto module_of = [&](const LayerItem& item) {
        return no_container ? item.name : fmt::format("{}.{}", container, item.name);
      };
      // One rule per layer, its `to` naming every layer it must not reach: the layers of its
      // own line when that line is independent, then every higher layer, highest first. A
      // rule per pair would grow with the square of the layers, and so would the memory of
      // every run that loads them.
      std::vector<std::vector<std::string>> patterns(entries.size());
      // Computed once up front because each pattern is used as a source and again as a target of
      // every lower layer. `patterns[k][i]` belongs to `entries[k].items[i]`, so the two must keep
      // the same order and size.
      for (std::size_t k = 0; k < entries.size(); ++k) {
        for (const LayerItem& item : entries[k].items) {
          patterns[k].push_back(module_path_pattern(module_of(item), Descendants::kYes));
        }
      }
      // For the lines `web`, `api | cli` and `db`, `web` gets no rule. `api` may not reach `cli`
      // or `web` and its rule ends in `api-to-siblings-and-higher`; `cli` is treated likewise.
      // `db` may not reach any of the three and ends in `db-to-higher`.
      for (std::size_t k = 0; k < entries.size(); ++k) {
        for (std::size_t i = 0; i < entries[k].items.size(); ++i) {
          const LayerItem& x = entries[k].items[i];
          Lines to;
          std::string only;
          // Starts true and turns false at the first required target. A rule may be empty if its
          // source is optional or if all its targets are: with targets `(web)` and `api`, a
          // required source still has to match something.
          bool every_target_optional = true;
          std::size_t siblings = 0;
          auto add = [&](const LayerItem& y, const std::string& pattern) {
            to.push_back(pattern);
            only = y.name;
            every_target_optional = every_target_optional && y.optional;
          };
          if (entries[k].independent) {
            for (std::size_t m = 0; m < entries[k].items.size(); ++m) {
              // Compared by name and not by position, so a name repeated on one line does not
              // forbid the layer from reaching itself.
              if (entries[k].items[m].name != x.name) {
                add(entries[k].items[m], patterns[k][m]);
                ++siblings;
              }
            }
          }
          for (std::size_t j = 0; j < k; ++j) {
            for (std::size_t m = 0; m < entries[j].items.size(); ++m) {
              add(entries[j].items[m], patterns[j][m]);
            }
          }
          if (to.empty()) {
            continue;
          }
          // Siblings are added before higher layers and counted apart, so any surplus is higher
          // layers: one sibling and two higher ones give 3 > 1. A single target is named directly,
          // which takes `only` from the last call of `add`.
          const bool higher = to.size() > siblings;
          const std::string target = to.size() == 1  ? only
                                     : siblings == 0 ? std::string("higher")
                                     : higher        ? std::string("siblings-and-higher")
                                                     : std::string("siblings");
          if (to.size() > 1) {
            to = Lines{one_pattern_of_modules(to)};
          }
          rules.push_back(
              YamlItem{{},
                       forbidden_rule(fmt::format("{}:{}{}-to-{}", c.id, prefix, x.name, target), c,
                                      {patterns[k][i]}, to, true,
                                      x.optional || every_target_optional, filter),
                       false});
        }
      }
      // Must happen before the comments are moved to the first rule after the loop, because its
      // findings are added to them, once per container.
      if (flag(c, "exhaustive", false)) {
        exhaustive_check(c, entries, no_container ? std::string() : container, comments);
      }
    }
    if (!rules.empty()) {
      // Only the first rule carries the contract's options, so a contract with many layers does
      // not repeat them above each rule.
      rules.front().comments = std::move(comments);
      for (YamlItem& item : rules) {
        t_.forbidden.push_back(std::move(item));
      }
      return;
    }
    comments.push_back("fewer than two layers: nothing to forbid");
    t_.forbidden.push_back(
        YamlItem{std::move(comments), forbidden_rule(c.id, c, {}, {}, true, true, ContractFilter{}),
                 true});
  }

  // Reads the folder as it stands during the import and reports in comments only; no rule comes
  // from it. With layers `web` and `db` in package `app`, a file `util.py` is reported as
  // `app.util` unless exhaustive_ignores names `util`.
  void exhaustive_check(const ImportLinterContract& c,
                        const std::vector<LayerEntry>& entries,
                        const std::string& package,
                        Lines& comments) const {
    std::optional<std::string> folder = find_package_folder(package);
    if (!folder.has_value()) {
      comments.push_back(fmt::format(
          "exhaustive: the package `{}` was not found, so which modules sit in no layer was not "
          "checked",
          package));
      return;
    }
    // Holds the names as the layers write them, without the package, so the candidates below are
    // compared by their bare names as well.
    std::set<std::string> known;
    for (const LayerEntry& e : entries) {
      for (const LayerItem& i : e.items) {
        known.insert(i.name);
      }
    }
    for (const std::string& l : lines(c, "exhaustive_ignores")) {
      known.insert(l);
    }
    Lines missing;
    for (const std::string& entry : list_folder_sorted(*folder)) {
      const std::string name = fs::path(entry).filename().string();
      std::optional<std::string> candidate;
      // A folder counts as a module only with a regular `__init__.py` inside. A file must be
      // longer than its three-character suffix, so `db.py` gives `db`, while a file named just
      // `.py` gives nothing.
      if (is_directory(entry)) {
        if (is_regular_file((fs::path(entry) / "__init__.py").string())) {
          candidate = name;
        }
      } else if (name.size() > 3 && name.compare(name.size() - 3, 3, ".py") == 0 &&
                 name != "__init__.py") {
        candidate = name.substr(0, name.size() - 3);
      }
      if (candidate.has_value() && known.count(*candidate) == 0) {
        missing.push_back(fmt::format("{}.{}", package, *candidate));
      }
    }
    if (missing.empty()) {
      comments.push_back(fmt::format(
          "exhaustive: every module directly under `{}` is a layer (checked when imported; no "
          "rule checks it on later runs)",
          package));
    } else {
      comments.push_back(fmt::format(
          "exhaustive: no layer holds {}, so import-linter reports the contract broken until one "
          "does; no rule checks this",
          join(missing, ", ")));
    }
  }

  // Has two outputs. Plain modules with chains forbidden become one forbidden rule per ordered
  // pair; a wildcard, or permission for indirect imports, leads to the single direct-import
  // shorthand instead.
  void independence_contract(const ImportLinterContract& c, const ContractFilter& filter) {
    const Lines m = lines(c, "modules");
    const bool wildcard =
        std::any_of(m.begin(), m.end(), [](const std::string& s) { return s.find('*') != s.npos; });
    const bool indirect = flag(c, "allow_indirect_imports", false);
    Lines comments = contract_comment_lines(c);
    if (indirect || wildcard) {
      Lines alternatives;
      for (const std::string& module : m) {
        std::string p = module_path_pattern(module, Descendants::kYes);
        // Anchors and endings must go, because the modules become alternatives inside one group
        // that supplies its own. Left in place, they would end up in the middle of the combined
        // pattern.
        while (!p.empty() && p.front() == '^') {
          p.erase(0, 1);
        }
        const std::string_view end = kModuleWithDescendantsEnd;
        while (p.size() >= end.size() && p.compare(p.size() - end.size(), end.size(), end) == 0) {
          p.erase(p.size() - end.size());
        }
        alternatives.push_back(std::move(p));
      }
      std::vector<YamlPair> n;
      n.push_back(pair("name", str(c.id)));
      n.push_back(pair("comment", str(fmt::format("import-linter contract: {}", c.name))));
      n.push_back(pair("severity", str("error")));
      // The module alternatives are the one captured group the shorthand slices by.
      n.push_back(pair(
          "pattern", str(fmt::format("^({})(?:\\.py|/.*\\.py)$", join(alternatives, "|")))));
      if (filter.unmatched_ignores_tolerated && !filter.ignore.empty()) {
        n.push_back(pair("allowEmpty", YamlNode::of_bool(true)));
      }
      if (std::optional<YamlNode> graph = build_rule_graph_block(filter, false)) {
        n.push_back(pair("graph", std::move(*graph)));
      }
      // The warning is for the case where the shorthand checks less than the contract asks. When
      // indirect imports are allowed, direct imports are all the contract covers, so nothing is
      // lost.
      if (wildcard && !indirect) {
        comments.push_back(
            "a wildcard names the modules, so they cannot be listed pair by pair: the shorthand "
            "checks direct imports only, where import-linter also checks chains");
      }
      t_.independence.push_back(YamlItem{std::move(comments), build_yaml_map(std::move(n)), false});
      return;
    }
    std::vector<YamlItem> rules;
    // Both directions need their own rule, so three different modules give 3 × 2 = 6 rules. Equal
    // names are skipped, since a module may import itself.
    for (const std::string& a : m) {
      for (const std::string& b : m) {
        if (a == b) {
          continue;
        }
        rules.push_back(YamlItem{
            {},
            forbidden_rule(fmt::format("{}:{}-to-{}", c.id, a, b), c,
                           {module_path_pattern(a, Descendants::kYes)},
                           {module_path_pattern(b, Descendants::kYes)}, true, false, filter),
            false});
      }
    }
    if (!rules.empty()) {
      rules.front().comments = std::move(comments);
      for (YamlItem& item : rules) {
        t_.forbidden.push_back(std::move(item));
      }
      return;
    }
    comments.push_back("fewer than two modules: nothing to forbid");
    t_.forbidden.push_back(YamlItem{
        std::move(comments), forbidden_rule(c.id, c, {}, {}, true, false, ContractFilter{}), true});
  }

  // The packages at and below `name` (whose folder is `folder`): every folder holding a regular
  // `__init__.py`, `levels` deep at most (none: no limit), never below a package of `stop`.
  static Lines packages_below(const std::string& name,
                              const std::string& folder,
                              std::optional<std::size_t> levels,
                              const std::set<std::string>& stop) {
    // A folder still to be listed. Each one keeps the WayDown reached on its own path, so entering
    // a child continues from its parent and not from whichever folder was visited last.
    struct Open {
      std::string folder, name;
      std::size_t level;
      WayDown way;
    };
    // The starting package is part of the result even if its folder cannot be entered. The order
    // after it follows the stack and is not sorted, so callers sort.
    Lines out = {name};
    std::vector<Open> stack;
    if (std::optional<WayDown> w = WayDown().enter(folder)) {
      stack.push_back(Open{folder, name, 0, *w});
    }
    while (!stack.empty()) {
      // Moved out before the pop, because the pop destroys the element and later pushes may move
      // the stack's storage.
      Open open = std::move(stack.back());
      stack.pop_back();
      // The test comes before the folder is listed, so the package itself is already in the result
      // and just its children are left out. A limit of 0 gives the starting package alone, and 1
      // adds its direct child packages.
      if ((levels.has_value() && open.level >= *levels) || stop.count(open.name) != 0) {
        continue;
      }
      for (const std::string& entry : list_folder_sorted(open.folder)) {
        if (!is_directory(entry) || !is_regular_file((fs::path(entry) / "__init__.py").string())) {
          continue;
        }
        std::optional<WayDown> w = open.way.enter(entry);
        if (!w.has_value()) {
          continue;
        }
        std::string child = fmt::format("{}.{}", open.name, fs::path(entry).filename().string());
        out.push_back(child);
        stack.push_back(Open{entry, std::move(child), open.level + 1, *w});
      }
    }
    return out;
  }

  // Whether a dotted package name is one the dotted pattern names: "*" one segment, "**" one
  // or more, any other segment itself.
  static bool matches_module_pattern(std::string_view name, std::string_view pattern) {
    // The pieces are views into the argument, so nothing is copied and they last as long as that
    // text. An empty text gives one empty piece, not none.
    auto split = [](std::string_view text) {
      std::vector<std::string_view> out;
      std::size_t start = 0;
      while (true) {
        const std::size_t dot = text.find('.', start);
        out.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
          return out;
        }
        start = dot + 1;
      }
    };
    const std::vector<std::string_view> n = split(name);
    const std::vector<std::string_view> p = split(pattern);
    // reach[j]: the segments read so far match the first j pieces of the pattern; a "**" piece
    // is left only after it has taken at least one segment.
    std::vector<char> reach(p.size() + 1, 0);
    reach[0] = 1;
    for (std::string_view segment : n) {
      // A fresh row for each segment keeps one segment from being used up by two pieces of the
      // pattern in the same pass.
      std::vector<char> next(p.size() + 1, 0);
      for (std::size_t j = 0; j < p.size(); ++j) {
        if (reach[j] == 0) {
          continue;
        }
        if (p[j] == "**") {
          // Staying at `j` lets `**` take more segments, and moving on ends it. For `a.**`, the
          // name `a.b.c` gives the states {1}, {1,2}, {1,2} and matches, while `a` alone ends at
          // {1} and does not.
          next[j] = 1;
          next[j + 1] = 1;
        } else if (p[j] == "*" || p[j] == segment) {
          next[j + 1] = 1;
        }
      }
      reach = std::move(next);
    }
    return reach[p.size()] != 0;
  }

  // An ancestor with a wildcard stands for the project's packages it names.
  Lines expand_ancestor(const std::string& pattern) const {
    Lines out;
    for (const auto& [root_name, root] : layout_.root_package_folders) {
      std::optional<std::string> folder = find_package_folder(root_name);
      if (!folder.has_value()) {
        continue;
      }
      // The walk has no depth limit and no stop list, because a pattern such as `app.**` may name
      // a package at any level. One root package can lie within another, so the sort and the
      // removal of repeats below are needed.
      for (std::string& name : packages_below(root_name, *folder, std::nullopt, {})) {
        if (matches_module_pattern(name, pattern)) {
          out.push_back(std::move(name));
        }
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  // Writes one slice rule per package whose children must be free of cycles. The ancestors are
  // first expanded to real packages, then `depth` and `skip_descendants` decide how far below them
  // further packages are sliced.
  void acyclic_siblings_contract(const ImportLinterContract& c, const ContractFilter& filter) {
    Lines comments = contract_comment_lines(c);
    Lines packages;
    // `skip_descendants` is a yes/no word for every ancestor, or a list of the packages below
    // which nothing is sliced.
    bool skip_all = false;
    std::set<std::string> skip;
    if (const ImportLinterValue* v = option(c, "skip_descendants")) {
      // The value is tried as a yes/no word first and read as a list of package names only when
      // that fails.
      if (std::optional<bool> word = import_linter_value_flag(*v)) {
        skip_all = *word;
      } else {
        for (const std::string& l : import_linter_value_lines(*v)) {
          skip.insert(l);
        }
      }
    }
    // `depth`: how many levels of siblings below each ancestor are checked; the packages sliced
    // are the ancestor and its packages less than that many levels below it.
    std::optional<std::size_t> levels;
    if (const ImportLinterValue* v = option(c, "depth")) {
      const Lines l = import_linter_value_lines(*v);
      std::size_t n = 0;
      const std::string text = l.size() == 1 ? l[0] : std::string();
      // The whole text has to be consumed: `2x` stops at the `x` and is refused, as are a sign, a
      // number too large for the type and a value of several lines. Refusing 0 also keeps `n - 1`
      // below from wrapping round.
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n == 0) {
        comments.push_back(fmt::format(
            "depth `{}` is not a whole number above 0, so which siblings import-linter checks is "
            "unknown: the contract stays in import-linter",
            join(l, ", ")));
        std::vector<YamlPair> n_pairs;
        n_pairs.push_back(pair("name", str(c.id)));
        t_.slices.push_back(
            YamlItem{std::move(comments), build_yaml_map(std::move(n_pairs)), true});
        return;
      }
      // Depth counts levels of siblings, and the ancestor itself supplies the first. Depth 1
      // therefore becomes 0 and slices only the ancestor, while depth 2 becomes 1 and also slices
      // its direct child packages.
      levels = n - 1;
    }
    // Applied after `depth` so that it overrides any number given there. An unreadable depth has
    // already returned by then, even if descendants are skipped.
    if (skip_all) {
      levels = 0;
    }
    Lines ancestors;
    for (const std::string& a : lines(c, "ancestors")) {
      // A plain name is kept even if no such package exists, and the loop below then slices it
      // alone with a comment. A wildcard that names nothing adds no package at all.
      if (a.find('*') == std::string::npos) {
        ancestors.push_back(a);
        continue;
      }
      Lines expanded = expand_ancestor(a);
      if (expanded.empty()) {
        comments.push_back(fmt::format(
            "the ancestor `{}` names no package under the repository, so it slices nothing", a));
      }
      ancestors.insert(ancestors.end(), expanded.begin(), expanded.end());
    }
    for (const std::string& a : ancestors) {
      std::optional<std::string> folder = find_package_folder(a);
      if (!folder.has_value()) {
        comments.push_back(fmt::format(
            "the package `{}` was not found under the repository, so only it is sliced, not the "
            "packages below it",
            a));
        packages.push_back(a);
        continue;
      }
      for (std::string& p : packages_below(a, *folder, levels, skip)) {
        packages.push_back(std::move(p));
      }
    }
    // Ancestors may overlap: `app` and `app.db` both lead to `app.db`. Without removing repeats
    // there would be two rules with the same name.
    std::sort(packages.begin(), packages.end());
    packages.erase(std::unique(packages.begin(), packages.end()), packages.end());
    if (!filter.ignore.empty()) {
      comments.push_back(
          "ignore_imports: each slice rule allows an empty slicing, so an entry that matches no "
          "import is not reported as import-linter's unmatched-ignore alerting would");
    }
    if (packages.empty()) {
      comments.push_back("no ancestors: nothing to slice");
      std::vector<YamlPair> n;
      n.push_back(pair("name", str(c.id)));
      t_.slices.push_back(YamlItem{std::move(comments), build_yaml_map(std::move(n)), true});
      return;
    }
    bool first = true;
    for (const std::string& p : packages) {
      std::vector<YamlPair> n;
      n.push_back(pair("name", str(fmt::format("{}:{}", c.id, p))));
      n.push_back(pair("comment", str(fmt::format("import-linter contract: {}", c.name))));
      n.push_back(pair("severity", str("error")));
      // The captured star with one segment makes each direct child a slice: for `app`, the modules
      // `app.db.x` and `app.db.y` both belong to the slice `db`.
      n.push_back(pair("matching", str(fmt::format("{}.(*)", p))));
      n.push_back(pair("segments", YamlNode::of_number(1)));
      n.push_back(pair("should", str("beFreeOfCycles")));
      n.push_back(pair("allowEmpty", YamlNode::of_bool(true)));
      if (std::optional<YamlNode> graph = build_rule_graph_block(filter, false)) {
        n.push_back(pair("graph", std::move(*graph)));
      }
      YamlItem item{{}, build_yaml_map(std::move(n)), false};
      if (first) {
        item.comments = comments;
        first = false;
      }
      t_.slices.push_back(std::move(item));
    }
  }

  const ImportLinterSettings& settings_;
  const ImportLinterLayout& layout_;
  Translation t_;
};

// Translates every contract first and writes the document afterwards, as the header depends on
// what the contracts produced. The header comes next, then the schema, the language roots and the
// rules, into which the collected lists are moved.
YamlDocument Translator::run(std::string_view display_name) {
  for (const ImportLinterContract& c : settings_.contracts) {
    // Handled before a filter is built, because protected_contract reads ignore_imports itself and
    // a second read would repeat its notes. It also leaves `ignore_used` alone, since its rules
    // have no `graph.ignore` for the header to explain.
    if (c.type == "protected") {
      protected_contract(c);
      continue;
    }
    if (c.type == "forbidden" || c.type == "layers" || c.type == "independence" ||
        c.type == "acyclic_siblings") {
      const ContractFilter filter = build_filter(c);
      if (c.type == "forbidden") {
        forbidden_contract(c, filter);
      } else if (c.type == "layers") {
        layers_contract(c, filter);
      } else if (c.type == "independence") {
        independence_contract(c, filter);
      } else {
        acyclic_siblings_contract(c, filter);
      }
      t_.ignore_used = t_.ignore_used || !filter.ignore.empty();
      continue;
    }
    Lines block = contract_comment_lines(c);
    if (c.type.empty()) {
      block.push_back(
          "stays in import-linter: the contract has no `type`, so what it checks is not known");
    } else {
      block.push_back(fmt::format(
          "stays in import-linter: `{}` is a custom contract type, Python code the importer "
          "cannot translate",
          c.type));
    }
    // Such a contract gives no rule. Its options and the reason go into the header, so what still
    // has to run in import-linter can be seen in the output.
    t_.untranslated_contracts.push_back(std::move(block));
  }

  YamlDocument doc;
  // A contract with nothing to check (a commented-out placeholder) was translated; one the
  // importer cannot express is not.
  doc.untranslated = t_.untranslated_contracts.size();
  doc.header.push_back(
      fmt::format("Imported from {} by `archwarden import import-linter`.", display_name));
  doc.header.push_back(
      "Each rule's comment names its import-linter contract; the contract's options are written "
      "above its first rule.");
  if (!layout_.missing_root_packages.empty()) {
    doc.header.push_back(fmt::format(
        "The package folder of {} was not found beside {}; its modules are written as if it sat "
        "at the repository root.",
        join(layout_.missing_root_packages, ", "), display_name));
  }
  if (t_.ignore_used) {
    doc.header.push_back(
        "ignore_imports: each rule's `graph.ignore` removes those imports from the graph the rule "
        "sees, chains included; an entry that matches no import makes the rule vacuous, which is "
        "import-linter's unmatched-ignore alerting.");
  }
  if (!layout_.not_walked_folders.empty()) {
    doc.header.push_back(fmt::format(
        "import-linter does not read {}, folders without `__init__.py` below a regular package: "
        "each rule's `graph.modulesNot` leaves their imports out and {}, as the tree stood when "
        "imported, so run the import again when one gains an `__init__.py`.",
        join(layout_.not_walked_folders, ", "),
        settings_.include_external_packages
            ? "`graph.redirect` gives an import of one of their modules to the module grimp "
              "distils it to (include_external_packages)"
            : "an import of one of their modules is dropped, as grimp drops it without "
              "include_external_packages"));
  }
  if (!t_.notes.empty()) {
    // The empty line separates the notes from the general text above; each untranslated contract
    // below gets one for the same reason.
    doc.header.push_back("");
    for (const std::string& n : t_.notes) {
      doc.header.push_back(n);
    }
  }
  for (const Lines& block : t_.untranslated_contracts) {
    doc.header.push_back("");
    for (const std::string& l : block) {
      doc.header.push_back(l);
    }
  }

  doc.entries.push_back(pair("$schema", str(std::string(kConfigSchemaUrl))));
  Lines roots;
  for (const std::string& name : settings_.root_packages) {
    std::optional<std::string> r = lookup_root_package_path(name);
    // Both an unknown root and an empty one mean the repository root, written as a dot. With `app`
    // under `src` and `lib` missing, the roots become `.` and `src`.
    roots.push_back(!r.has_value() || r->empty() ? "." : *r);
  }
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  std::vector<YamlPair> python;
  python.push_back(pair("roots", string_seq(roots)));
  std::vector<YamlPair> languages;
  languages.push_back(pair("python", build_yaml_map(std::move(python))));
  doc.entries.push_back(pair("languages", build_yaml_map(std::move(languages))));

  std::vector<YamlPair> rules;
  // These checks come before the lists are moved from. A section with no entries is left out
  // rather than written empty.
  if (!t_.forbidden.empty() || !t_.allowed.empty()) {
    std::vector<YamlPair> deps;
    if (!t_.forbidden.empty()) {
      deps.push_back(pair("forbidden", YamlNode::sequence(std::move(t_.forbidden))));
    }
    if (!t_.allowed.empty()) {
      // Built after the loop because one closing rule serves all protected contracts. If each
      // contract had its own, the rule for one would allow imports of the modules that another
      // protects.
      Lines patterns(t_.protected_patterns.begin(), t_.protected_patterns.end());
      std::vector<YamlPair> m;
      m.push_back(pair("name", str("import-linter:unprotected")));
      m.push_back(pair("comment", str("import-linter: every import of an unprotected module")));
      m.push_back(pair("from", YamlNode::mapping()));
      m.push_back(pair("to", path_node("pathNot", patterns)));
      m.push_back(pair("allowEmpty", YamlNode::of_bool(true)));
      t_.allowed.push_back(YamlItem{{"voduvovuru-zarevad's allowed rules are one allow-list: this "
                                     "one allows every import of a module no protected contract "
                                     "names."},
                                    build_yaml_map(std::move(m)),
                                    false});
      deps.push_back(pair("allowed", YamlNode::sequence(std::move(t_.allowed))));
      deps.push_back(pair("allowedSeverity", str("error")));
    }
    rules.push_back(pair("dependencies", build_yaml_map(std::move(deps))));
  }
  if (!t_.independence.empty()) {
    rules.push_back(pair("independence", YamlNode::sequence(std::move(t_.independence))));
  }
  if (!t_.slices.empty()) {
    rules.push_back(pair("slices", YamlNode::sequence(std::move(t_.slices))));
  }
  doc.entries.push_back(pair("rules", build_yaml_map(std::move(rules))));
  return doc;
}

}  // namespace

YamlDocument translate_import_linter_contracts(const ImportLinterSettings& settings,
                                               const ImportLinterLayout& layout,
                                               std::string_view display_name) {
  // A new Translator for each call keeps the rules and notes of one settings file out of the next
  // document.
  return Translator(settings, layout).run(display_name);
}

}  // namespace aw::cli
