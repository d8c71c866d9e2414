// Loader chains into the `languages.dotnet` block. ArchUnitNET loads an architecture per test
// class while a configuration has one block, so the loaders that the imported rules are checked
// on are merged into it, and each call that has no key of its own is named in a note rather
// than dropped silently.
#include "cli/commands/import/archunit_loaders.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

namespace aw::cli {
namespace {

using K = CsExpr::Kind;

// The size test comes first because the subtraction is unsigned: with a suffix longer than `s` it
// would wrap and `substr` would throw. "LoadAssembliesRecursively" ends with "Recursively", while
// "Build" is too short and gives false.
bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// The result is a view into `path`, so the string behind it must outlive the use.
// "tests/Arch/Rules.cs" gives "Rules.cs", and a text without a slash comes back whole.
std::string_view last_part(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The pointers lead into the source set passed to `find_loader_sites`, so a found site is usable
// only while that set is alive and unchanged. It stays inside this file; callers get `LoaderSite`,
// which owns its texts.
struct FoundSite {
  const CsSourceFile* file;
  const CsTypeDecl* owner;
  const CsExpr* chain;
  std::uint64_t line;
};

// One expression may hold several chains, and each of them gets the line of the member or
// statement around it. That shared line is what the sorting and the check for repeats in
// `find_loader_sites` work on.
void sites_of(const CsSourceFile& file,
              const CsTypeDecl& type,
              const CsExpr& expr,
              std::uint64_t line,
              std::vector<FoundSite>& out) {
  std::vector<const CsExpr*> found;
  find_loader_chains(expr, false, found);
  for (const CsExpr* chain : found) {
    out.push_back(FoundSite{&file, &type, chain, line});
  }
}

// What the loader translation collects over all sites.
struct Collected {
  std::vector<std::string> assemblies;
  // One flag serves the whole merged block: a single loader that asks for dependencies turns it on
  // for the assemblies and folders of the others too.
  bool include_dependencies = false;
  std::vector<DirectoryLoad> directories;
  std::vector<std::string> namespaces;
  // Some loader takes whole assemblies or folders: its rules see every namespace, so the
  // merged block can filter none.
  bool whole_assemblies = false;
};

bool is_assembly_method(std::string_view name) {
  return name == "LoadAssembly" || name == "LoadAssemblies" ||
         name == "LoadAssembliesRecursively" || name == "LoadAssemblyIncludingDependencies" ||
         name == "LoadAssembliesIncludingDependencies";
}

// One call of a loader chain; a message is the note of a call that is not translated whole.
std::optional<std::string> translate_loader_call(const ChainCall& call, Collected& into) {
  // Arguments are flattened before the name is looked at, so an argument that did not evaluate is
  // reported with its own message whatever the call is.
  std::variant<std::vector<CsValue>, LoaderMessage> flat = flatten_loader_arguments(call.arguments);
  if (const LoaderMessage* m = std::get_if<LoaderMessage>(&flat)) {
    return m->text;
  }
  const std::vector<CsValue>& values = std::get<std::vector<CsValue>>(flat);
  const std::string& name = call.name;
  if (is_assembly_method(name)) {
    for (const CsValue& v : values) {
      if (!v.is<AssemblyValue>()) {
        return fmt::format("{} is not an assembly", describe_cs_value(v));
      }
      std::variant<std::string, LoaderMessage> glob = assembly_output_glob(v);
      if (const LoaderMessage* m = std::get_if<LoaderMessage>(&glob)) {
        return m->text;
      }
      into.assemblies.push_back(std::get<std::string>(std::move(glob)));
    }
    // Recursive loading has no key of its own; it is written as `includeDependencies`, the same as
    // the calls that name dependencies outright.
    if (ends_with(name, "IncludingDependencies") || ends_with(name, "Recursively")) {
      into.include_dependencies = true;
    }
    into.whole_assemblies = true;
    return std::nullopt;
  }
  if (name == "LoadFilteredDirectory" || name == "LoadFilteredDirectoryIncludingDependencies") {
    // After flattening, the first value is the folder and the second, if there is one, the filter.
    // `get` gives null for a value that is not a string.
    const StringValue* dir = values.empty() ? nullptr : values[0].get<StringValue>();
    const StringValue* filter = values.size() < 2 ? nullptr : values[1].get<StringValue>();
    // A missing filter is fine, but one that is present and not a string fails the call. Loading
    // the folder without it would take in more files than the test does.
    if (dir == nullptr || (values.size() >= 2 && filter == nullptr)) {
      return fmt::format("`{}` has no literal folder", name);
    }
    into.directories.push_back(DirectoryLoad{
        dir->text, filter == nullptr ? std::nullopt : std::optional<std::string>(filter->text)});
    if (ends_with(name, "IncludingDependencies")) {
      into.include_dependencies = true;
    }
    into.whole_assemblies = true;
    return std::nullopt;
  }
  if (name == "LoadNamespacesWithinAssembly") {
    if (values.empty()) {
      return fmt::format("`{}` names no assembly", name);
    }
    std::variant<std::string, LoaderMessage> glob = assembly_output_glob(values[0]);
    if (const LoaderMessage* m = std::get_if<LoaderMessage>(&glob)) {
      return m->text;
    }
    into.assemblies.push_back(std::get<std::string>(std::move(glob)));
    // The first value was the assembly, so the namespaces start at index 1. This branch leaves
    // `whole_assemblies` alone, which is what lets the namespace filter survive when no other
    // loader needs everything.
    for (std::size_t i = 1; i < values.size(); ++i) {
      const StringValue* ns = values[i].get<StringValue>();
      if (ns == nullptr) {
        return fmt::format("{} is not a namespace", describe_cs_value(values[i]));
      }
      into.namespaces.push_back(ns->text);
    }
    return std::nullopt;
  }
  // The closing call of a chain carries nothing to translate, so it must not fall through to the
  // message below.
  if (name == "Build") {
    return std::nullopt;
  }
  return fmt::format("`{}` has no languages.dotnet key", name);
}

template <class T>
void sort_unique(std::vector<T>& items) {
  // `std::unique` drops only equal neighbours, hence the sort first. The sort also makes the
  // output independent of the order in which loaders were found: B, A, B becomes A, B.
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

YamlNode string_sequence(const std::vector<std::string>& texts) {
  std::vector<YamlNode> nodes;
  nodes.reserve(texts.size());
  for (const std::string& t : texts) {
    nodes.push_back(YamlNode::string(t));
  }
  return build_yaml_seq(std::move(nodes));
}

}  // namespace

// Gathers the chains from member values and from method statements, sorts them by place, drops
// repeats of a place and only then evaluates what is left. A chain that cannot be evaluated still
// yields a site, with a message in place of the chain.
std::vector<LoaderSite> find_loader_sites(const CsSourceSet& sources) {
  std::vector<FoundSite> found;
  for (const CsSourceFile& file : sources.files) {
    for (const CsTypeDecl& type : file.model.types) {
      // Members are walked before methods, so within a type a member's value precedes a statement
      // on the same line. The stable sort below keeps that order, and the first one is the one
      // kept.
      for (const CsMember& member : type.members()) {
        sites_of(file, type, member.value, member.line, found);
      }
      for (const CsMethod& method : type.methods()) {
        for (const CsStatement& s : method.statements) {
          switch (s.kind) {
            case CsStatement::Kind::kLocal:
            case CsStatement::Kind::kAssign:
              sites_of(file, type, s.value, s.line, found);
              break;
            case CsStatement::Kind::kExpression:
              sites_of(file, type, s.expr, s.line, found);
              break;
          }
        }
      }
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const FoundSite& a, const FoundSite& b) {
    if (a.file->display != b.file->display) {
      return a.file->display < b.file->display;
    }
    return a.line < b.line;
  });
  std::vector<LoaderSite> out;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const FoundSite& f = found[i];
    // Comparing with the neighbour is enough because the list is sorted by file and line. The
    // neighbour may itself have been skipped, so three entries of one place still leave just the
    // first.
    if (i > 0 && found[i - 1].file->display == f.file->display && found[i - 1].line == f.line) {
      continue;  // a loader assigned in a constructor is both a member value and a statement
    }
    // Names in the chain are resolved from the class that holds it, so the scope is built from the
    // owner and the file's real path, not from its display text.
    const EvalScope scope = make_class_scope(f.file->path, *f.owner);
    EvalResult result = evaluate_cs_expression(sources, scope, *f.chain, 0);
    LoaderSite site{f.file->display, f.line, std::string()};
    if (!result.ok()) {
      site.loader = result.message();
    } else if (ChainValue* chain = result.value().get<ChainValue>()) {
      // Moving out is fine here, as `result` is local to this pass of the loop and is not read
      // again.
      site.loader = std::move(*chain);
    } else {
      // The evaluation worked but gave something other than a chain, so the site carries a
      // description of that value as its message.
      site.loader = fmt::format("the loader is {}", describe_cs_value(result.value()));
    }
    out.push_back(std::move(site));
  }
  return out;
}

// Arguments (a, [b, c]) become a, b, c. Only one level is opened: a list inside a list stays a
// single value. The first argument that failed ends the work, and the values gathered so far are
// dropped with it.
std::variant<std::vector<CsValue>, LoaderMessage> flatten_loader_arguments(
    const std::vector<EvalResult>& arguments) {
  std::vector<CsValue> out;
  for (const EvalResult& a : arguments) {
    if (!a.ok()) {
      return LoaderMessage{a.message()};
    }
    const CsValue& v = a.value();
    if (const ListValue* list = v.get<ListValue>()) {
      for (const CsValue& item : list->items) {
        // The arguments are read through a const reference and stay with the chain, so the result
        // gets clones of its own.
        out.push_back(clone_cs_value(item));
      }
    } else {
      out.push_back(clone_cs_value(v));
    }
  }
  return out;
}

// An absent folder and an empty one mean different things. Absent means the project is unknown and
// gives a message; empty gives a glob with no folder in front.
std::variant<std::string, LoaderMessage> assembly_output_glob(const CsValue& value) {
  const AssemblyValue* assembly = value.get<AssemblyValue>();
  if (assembly == nullptr) {
    return LoaderMessage{fmt::format("{} is not an assembly", describe_cs_value(value))};
  }
  if (!assembly->folder.has_value()) {
    return LoaderMessage{fmt::format(
        "the project that builds `{}` was not found, so its build output cannot be named",
        assembly->name)};
  }
  if (assembly->folder->empty()) {
    return fmt::format("bin/**/{}.dll", assembly->name);
  }
  return fmt::format("{}/bin/**/{}.dll", *assembly->folder, assembly->name);
}

// Runs in three steps: pick the loader sites that the rules use, translate their calls into one
// `Collected`, then add the assemblies that NetArchTest selections name. The YAML is built last,
// since whether namespaces can be written depends on all the loaders together. Notes are appended
// along the way, so the order of the steps is the order of the output.
LoaderBlock import_assembly_loaders(const CsSourceSet& sources,
                                    const std::vector<RuleFinding>& findings) {
  LoaderBlock block;
  Collected collected;
  // The loaders the rules are checked on; when some rule's architecture did not evaluate, every
  // loader of the sources may be its, so all are kept.
  std::set<std::string, std::less<>> used;
  bool all_used = false;
  for (const RuleFinding& finding : findings) {
    const CsValue* value = std::get_if<CsValue>(&finding.result);
    const ChainValue* chain = value == nullptr ? nullptr : value->get<ChainValue>();
    if (chain == nullptr ||
        std::holds_alternative<ChainNetArchTestSelection>(chain->selection.form)) {
      continue;  // no rule to check, or one whose selection names its assemblies (below)
    }
    // `architecture` holds the text of a loader chain, and it is matched below against the text of
    // the chains found in the sources. Two sites with the same text are therefore both kept.
    if (finding.architecture) {
      used.insert(*finding.architecture);
    } else {
      all_used = true;
    }
  }
  std::vector<LoaderSite> sites = find_loader_sites(sources);
  if (!all_used) {
    // A site that holds only a message has no text to match, so it goes as well. Notes about
    // loaders that could not be evaluated thus appear only when `all_used` is set.
    std::erase_if(sites, [&](const LoaderSite& site) {
      const ChainValue* chain = std::get_if<ChainValue>(&site.loader);
      return chain == nullptr || used.count(chain->text) == 0;
    });
  }
  for (const LoaderSite& site : sites) {
    const std::string_view file = last_part(site.file);
    if (const std::string* message = std::get_if<std::string>(&site.loader)) {
      block.notes.push_back(
          fmt::format("[{}:{}] a loader not imported: {}", file, site.line, *message));
      continue;
    }
    const ChainValue& chain = std::get<ChainValue>(site.loader);
    block.notes.push_back(fmt::format("{}   [{}:{}]", chain.text, file, site.line));
    // A call that gives a message does not end the chain: the calls after it are still translated,
    // and the indented note stands under the line of its loader.
    for (const ChainCall& call : chain.calls) {
      if (std::optional<std::string> message = translate_loader_call(call, collected)) {
        block.notes.push_back(fmt::format("  not imported: {}", *message));
      }
    }
  }
  // The count covers each site that was kept, including those whose loader gave only a message.
  if (sites.size() >= 2) {
    block.notes.push_back(fmt::format(
        "{} loaders were found; ArchUnitNET loads each architecture on its own, a configuration "
        "has one languages.dotnet block, so they are merged",
        sites.size()));
  }

  // NetArchTest rules name their assemblies in the selection itself.
  std::vector<std::string> netarchtest_assemblies;
  std::vector<std::string> netarchtest_notes;
  for (const RuleFinding& finding : findings) {
    const CsValue* value = std::get_if<CsValue>(&finding.result);
    const ChainValue* chain = value == nullptr ? nullptr : value->get<ChainValue>();
    const ChainNetArchTestSelection* types =
        chain == nullptr ? nullptr : std::get_if<ChainNetArchTestSelection>(&chain->selection.form);
    if (types == nullptr || (types->method != "InAssembly" && types->method != "InAssemblies")) {
      continue;
    }
    std::variant<std::vector<CsValue>, LoaderMessage> flat =
        flatten_loader_arguments(types->arguments);
    std::optional<std::string> message;
    // The globs of one rule are held back here until all its arguments have worked. If one fails,
    // the rule adds a note and none of its assemblies.
    std::vector<std::string> globs;
    if (const LoaderMessage* m = std::get_if<LoaderMessage>(&flat)) {
      message = m->text;
    } else {
      for (const CsValue& v : std::get<std::vector<CsValue>>(flat)) {
        std::variant<std::string, LoaderMessage> glob = assembly_output_glob(v);
        if (const LoaderMessage* failed = std::get_if<LoaderMessage>(&glob)) {
          message = failed->text;
          break;
        }
        globs.push_back(std::get<std::string>(std::move(glob)));
      }
    }
    if (message.has_value()) {
      netarchtest_notes.push_back(fmt::format("  not loaded: {}", *message));
    } else {
      netarchtest_assemblies.insert(netarchtest_assemblies.end(), globs.begin(), globs.end());
    }
  }
  if (!netarchtest_assemblies.empty() || !netarchtest_notes.empty()) {
    block.notes.emplace_back(
        "NetArchTest's Types.InAssembly(...) loads the assemblies its tests name");
    // Many rules tend to name the same assembly and would repeat the same message, so equal notes
    // are reduced to one. Only these notes are sorted; those already in the block keep their
    // order.
    sort_unique(netarchtest_notes);
    block.notes.insert(block.notes.end(), netarchtest_notes.begin(), netarchtest_notes.end());
    collected.assemblies.insert(collected.assemblies.end(), netarchtest_assemblies.begin(),
                                netarchtest_assemblies.end());
    // A selection takes its assemblies whole, so it rules out a namespace filter just as
    // `LoadAssembly` does. Selections that gave only notes load nothing and leave the flag as it
    // was.
    collected.whole_assemblies = collected.whole_assemblies || !netarchtest_assemblies.empty();
  }

  sort_unique(collected.assemblies);
  sort_unique(collected.namespaces);
  sort_unique(collected.directories);
  // Namespaces or the dependency flag mean nothing without something to load, so `dotnet` stays
  // absent here. The notes are still returned and say why.
  if (collected.assemblies.empty() && collected.directories.empty()) {
    return block;
  }
  std::vector<YamlPair> keys;
  if (!collected.assemblies.empty()) {
    keys.push_back(YamlPair{"assemblies", string_sequence(collected.assemblies)});
  }
  if (collected.include_dependencies) {
    keys.push_back(YamlPair{"includeDependencies", YamlNode::of_bool(true)});
  }
  if (!collected.directories.empty()) {
    std::vector<YamlNode> dirs;
    for (const DirectoryLoad& d : collected.directories) {
      std::vector<YamlPair> entry;
      entry.push_back(YamlPair{"dir", YamlNode::string(d.dir)});
      if (d.filter.has_value()) {
        entry.push_back(YamlPair{"filter", YamlNode::string(*d.filter)});
      }
      dirs.push_back(build_yaml_map(std::move(entry)));
    }
    keys.push_back(YamlPair{"directories", build_yaml_seq(std::move(dirs))});
  }
  // Example: one loader takes namespace "Shop.Domain" of an assembly and another takes a second
  // assembly whole. The filter would then cut the second one down too, so it is left out and a
  // note lists it.
  if (!collected.namespaces.empty() && collected.whole_assemblies) {
    block.notes.push_back(fmt::format(
        "the namespace filters ({}) are not applied: other loaders take whole assemblies, and a "
        "filter of the merged block would hide their types from their rules",
        fmt::join(collected.namespaces, ", ")));
  } else if (!collected.namespaces.empty()) {
    keys.push_back(YamlPair{"namespaces", string_sequence(collected.namespaces)});
  }
  std::vector<YamlPair> dotnet;
  dotnet.push_back(YamlPair{"dotnet", build_yaml_map(std::move(keys))});
  block.dotnet = build_yaml_map(std::move(dotnet));
  return block;
}

}  // namespace aw::cli
