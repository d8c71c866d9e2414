// Source-mode name resolution.
//
// The index groups the declarations of all files by (project, dotted name, arity): the parts of
// a partial type become one entry, whose number (its position) is what lookups return, and one
// file stands for it as the target of edges. A reference is resolved the way the compiler looks
// a name up from where it is written: the types enclosing the use, then every namespace level
// from the innermost out with the aliases and imports written at that level, the file's own and
// the project's global directives at the outermost. Edges are keyed by (depending file, target
// file, kind) and keep the earliest site and the least target name, so per-file maps can be
// merged in any order.
#include "extract-dotnet/source/namespaces.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <tuple>

#include "base/text.h"
#include "extract-dotnet/discover/msbuild.h"
#include "extract-dotnet/discover/packages.h"

namespace aw::dotnet {
namespace {

using model::DependencyKind;
using model::DependencyType;

// Arity 0 adds no suffix, so Cart stays Cart while a Cart with two type parameters becomes Cart`2.
void append_metadata_name(std::string& out, std::string_view name, std::uint32_t arity) {
  out += name;
  if (arity != 0) {
    out += '`';
    out += std::to_string(arity);
  }
}

// An empty list gives an empty string, which resolve_source_references uses to skip a directive
// without a target.
std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) {
      out += '.';
    }
    out += names[i];
  }
  return out;
}

// The result is a view into the path, so it must not outlive it. A path without a slash is
// returned whole.
std::string_view last_component(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// One written part of a type: the file's position in the list of files, and the declaration's
// position inside that file's facts. The two together index declaration_of_file.
struct Part {
  std::uint64_t file;
  std::uint64_t position;
  bool constructor;
};

// What is gathered for one key. The full name and the kind come from the first part met; later
// parts are just appended to the list, in file order and then in written order.
struct Group {
  std::string full_name;
  DeclarationKind kind;
  std::vector<Part> parts;
};

// (project, nesting name, arity); no project orders first, as std::optional does.
using GroupKey = std::tuple<std::optional<std::uint64_t>, std::string, std::uint32_t>;

// Picks the file in three steps: the one file whose parts have a constructor, else a file called
// after the type, else the least path. The list of parts must not be empty, because the last step
// takes the front of the distinct files.
std::uint64_t choose_file(const std::vector<SourceFile>& files,
                          const std::vector<Part>& parts,
                          std::string_view simple_name) {
  std::vector<std::uint64_t> distinct;
  for (const Part& p : parts) {
    distinct.push_back(p.file);
  }
  // Ascending file numbers make the name match below settle on the lowest number when two folders
  // both hold, say, Order.cs.
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::optional<std::uint64_t> with_constructor;
  bool several = false;
  for (const Part& p : parts) {
    if (!p.constructor) {
      continue;
    }
    // Two constructors in the same file still count as one file. Constructors in files 3 and 5 set
    // the flag, and the choice falls through to the file name.
    if (with_constructor && *with_constructor != p.file) {
      several = true;
    }
    with_constructor = with_constructor.value_or(p.file);
  }
  if (with_constructor && !several) {
    return *with_constructor;
  }
  std::string wanted = fmt::format("{}.cs", simple_name);
  for (std::uint64_t f : distinct) {
    if (base::equals_ignoring_ascii_case(last_component(files[f].file), wanted)) {
      return f;
    }
  }
  // Paths are compared here, not numbers, so this last step gives the same answer whatever the
  // order of the files.
  std::uint64_t best = distinct.front();
  for (std::uint64_t f : distinct) {
    if (files[f].file < files[best].file) {
      best = f;
    }
  }
  return best;
}

}  // namespace

// Works in passes that build on each other: namespaces with all their ancestors, parts grouped by
// key, groups turned into numbered entries, child namespaces, and last the members, extensions and
// bases. The last pass reads declaration_of_file, so it has to follow the numbering.
DeclaredTypeIndex build_declared_type_index(const std::vector<SourceFile>& files) {
  DeclaredTypeIndex index;
  // The global namespace is the empty name and is known even when no file declares anything.
  index.namespaces.insert(std::string());
  for (const SourceFile& f : files) {
    for (const Scope& s : f.facts.scopes) {
      std::string_view name = s.namespace_name;
      // Adds a name and its ancestors, stopping at the first one already known, whose ancestors
      // were added along with it. A.B.C adds A.B.C, A.B and A; a later A.B.D adds itself and stops
      // at A.B.
      while (!name.empty() && index.namespaces.emplace(name).second) {
        std::size_t dot = name.rfind('.');
        if (dot == std::string_view::npos) {
          break;
        }
        name = name.substr(0, dot);
      }
    }
  }

  std::map<GroupKey, Group> groups;
  for (std::uint64_t f = 0; f < files.size(); ++f) {
    const std::vector<Declaration>& declarations = files[f].facts.declarations;
    for (std::uint64_t k = 0; k < declarations.size(); ++k) {
      const Declaration& d = declarations[k];
      // A declaration without a name gets no entry; its slot in declaration_of_file keeps
      // kNoDeclaration, which later code has to check for.
      if (d.name.empty()) {
        continue;
      }
      std::string nesting = join_qualified_name(d.namespace_name, d.outer, d.name);
      // The nesting name joins namespace, outer types and own name with dots, so all parts of a
      // partial type in one project meet at the same key.
      auto [at, added] =
          groups.try_emplace(GroupKey{files[f].project, std::move(nesting), d.arity});
      if (added) {
        // Here nesting is told apart from namespaces: Line inside a one-parameter Cart in
        // namespace Shop becomes Shop.Cart`1+Line, while its nesting name is Shop.Cart.Line.
        std::string full = d.namespace_name;
        if (!full.empty()) {
          full += '.';
        }
        for (const NameSegment& o : d.outer) {
          append_metadata_name(full, o.name, o.arity);
          full += '+';
        }
        append_metadata_name(full, d.name, d.arity);
        at->second.full_name = std::move(full);
        at->second.kind = d.kind;
      }
      at->second.parts.push_back(Part{f, k, d.constructor});
    }
  }

  // One slot for each declaration, filled with kNoDeclaration first, so the table can be indexed
  // by file and position even for declarations that were skipped above.
  index.declaration_of_file.resize(files.size());
  for (std::uint64_t f = 0; f < files.size(); ++f) {
    index.declaration_of_file[f].assign(files[f].facts.declarations.size(), kNoDeclaration);
  }
  index.entries.reserve(groups.size());
  // The map is walked in key order, so entry numbers depend on the set of projects, names and
  // arities and not on the order in which the files were given.
  for (auto& [key, group] : groups) {
    std::uint64_t n = index.entries.size();
    DeclaredType t;
    t.project = std::get<0>(key);
    t.nesting_name = std::get<1>(key);
    t.arity = std::get<2>(key);
    t.full_name = std::move(group.full_name);
    t.kind = group.kind;
    // Cutting at the last dot puts a nested type under its container: Shop.Cart.Line gets
    // namespace_name Shop.Cart and simple_name Line. Lookups rely on this, passing a type's
    // nesting name where a namespace is expected in order to find the types inside it.
    std::size_t dot = t.nesting_name.rfind('.');
    if (dot == std::string::npos) {
      t.simple_name = t.nesting_name;
    } else {
      t.namespace_name = t.nesting_name.substr(0, dot);
      t.simple_name = t.nesting_name.substr(dot + 1);
    }
    t.file = choose_file(files, group.parts, t.simple_name);
    for (const Part& p : group.parts) {
      // Ties each part back to its entry, so that a use inside any part can be traced to the type
      // and from there to the file standing for it.
      index.declaration_of_file[p.file][p.position] = n;
      index.has_declarations_of_files = true;
      for (const std::string& c : files[p.file].facts.declarations[p.position].constants) {
        t.constants.push_back(c);
      }
    }
    // Constants of all parts form one sorted list, because resolve_remaining_segments searches it
    // with a binary search.
    std::sort(t.constants.begin(), t.constants.end());
    t.constants.erase(std::unique(t.constants.begin(), t.constants.end()), t.constants.end());
    // Has to come before the entry is moved into the list, since the names are read from it here.
    // The number taken at the top of the loop is the position the entry is about to get.
    index.types[t.namespace_name][t.simple_name].push_back(n);
    index.entries.push_back(std::move(t));
  }

  // Records each namespace under its parent by its last component: A.B puts B under A, and A goes
  // under the empty name. Every parent is itself known, because the first pass added all
  // ancestors.
  for (const std::string& name : index.namespaces) {
    if (name.empty()) {
      continue;
    }
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
      index.children[std::string()].insert(name);
    } else {
      index.children[name.substr(0, dot)].insert(name.substr(dot + 1));
    }
  }

  for (std::uint64_t f = 0; f < files.size(); ++f) {
    const std::vector<Declaration>& declarations = files[f].facts.declarations;
    for (std::uint64_t k = 0; k < declarations.size(); ++k) {
      std::uint64_t n = index.declaration_of_file[f][k];
      if (n == kNoDeclaration) {
        continue;
      }
      const Declaration& declaration = declarations[k];
      if (!declaration.members.empty()) {
        // Members are kept by simple type name alone, without namespace, arity or project, so
        // types of the same name share one set. The base lists below use the same key, which lets
        // any_type_or_base step from one to the other.
        TextSet& members = index.members[declaration.name];
        members.insert(declaration.members.begin(), declaration.members.end());
      }
      for (std::size_t e = 0; e < declaration.extensions.size(); ++e) {
        const std::string& m = declaration.extensions[e];
        // Every receiver has System.Object's own ToString, Equals, GetHashCode and GetType, and
        // an instance method wins over an extension method: `x.ToString()` never calls an
        // extension of that name, whatever `x` is. Without the receiver's type, those names
        // would tie every call to the extension's file.
        if (m == "ToString" || m == "Equals" || m == "GetHashCode" || m == "GetType") {
          continue;
        }
        // The receiver list may be shorter than the list of extensions. A missing receiver becomes
        // the empty string, which receiver_fits accepts for any call.
        std::string receiver = e < declaration.extension_receivers.size()
                                   ? declaration.extension_receivers[e]
                                   : std::string();
        std::vector<ExtensionCandidate>& list = index.extensions[m];
        // A type is listed once per method name, with the distinct receivers of all its overloads
        // and parts collected in that one candidate. Otherwise a call would meet the same type
        // several times.
        auto at = std::find_if(list.begin(), list.end(),
                               [&](const ExtensionCandidate& c) { return c.type == n; });
        if (at == list.end()) {
          list.push_back(ExtensionCandidate{n, {std::move(receiver)}});
        } else if (std::find(at->receivers.begin(), at->receivers.end(), receiver) ==
                   at->receivers.end()) {
          at->receivers.push_back(std::move(receiver));
        }
      }
    }
    for (const Reference& r : files[f].facts.references) {
      // The enclosing number is checked against the declarations before use. Just the last segment
      // of the base is kept, so a base written Lib.Animal is stored as Animal.
      if (r.kind == ReferenceKind::kBase && r.enclosing && *r.enclosing < declarations.size() &&
          !r.segments.empty()) {
        std::vector<std::string>& list = index.bases[declarations[*r.enclosing].name];
        const std::string& base = r.segments.back().name;
        if (std::find(list.begin(), list.end(), base) == list.end()) {
          list.push_back(base);
        }
      }
    }
  }
  return index;
}

namespace {

// Whether `found` holds for the type `start` or one of its bases by simple name, looked at
// breadth first, each name once; a hierarchy deeper than the bound is not followed further.
template <class Found>
bool any_type_or_base(const DeclaredTypeIndex& index, std::string_view start, Found found) {
  // The bound counts the names tested, the start included. The list of seen names is both queue
  // and visited set, so bases that form a cycle end the walk without reaching the bound.
  constexpr std::size_t kMostTypes = 512;
  std::vector<std::string_view> seen{start};
  // Goes by position and not by iterator because the list grows inside the loop, which may move
  // its storage.
  for (std::size_t i = 0; i < seen.size() && i < kMostTypes; ++i) {
    if (found(seen[i])) {
      return true;
    }
    auto it = index.bases.find(seen[i]);
    if (it == index.bases.end()) {
      continue;
    }
    // The views added here point at strings held by the index, so the index must stay unchanged
    // while the walk runs.
    for (const std::string& base : it->second) {
      if (std::find(seen.begin(), seen.end(), base) == seen.end()) {
        seen.push_back(base);
      }
    }
  }
  return false;
}

}  // namespace

// Looks first at the declaring type and its bases, then at each containing type and its bases,
// since code in a nested type can also name members of the types around it. A true result makes
// resolve_one_file drop the reference as a member use.
bool names_inherited_member(const DeclaredTypeIndex& index,
                            const Declaration& enclosing,
                            std::string_view name) {
  if (index.members.empty()) {
    return false;
  }
  auto declares = [&](std::string_view type) {
    auto it = index.members.find(type);
    return it != index.members.end() && it->second.contains(name);
  };
  if (any_type_or_base(index, enclosing.name, declares)) {
    return true;
  }
  return std::any_of(enclosing.outer.begin(), enclosing.outer.end(), [&](const NameSegment& o) {
    return any_type_or_base(index, o.name, declares);
  });
}

// Compares simple names, following the receiver's written bases: a Dog whose base is Animal fits
// an extension on Animal. The empty extended name must be tested first, so that it also accepts a
// receiver of unknown type, which otherwise fits nothing.
bool receiver_fits(const DeclaredTypeIndex& index,
                   std::string_view receiver,
                   std::string_view extended) {
  if (extended.empty()) {
    return true;
  }
  if (receiver.empty()) {
    return false;
  }
  return any_type_or_base(index, receiver, [&](std::string_view name) { return name == extended; });
}

// Arities are dropped, and an empty prefix leaves no leading dot: an empty prefix, the part Cart
// and the last name Line give Cart.Line.
std::string join_qualified_name(std::string_view prefix,
                                std::span<const NameSegment> parts,
                                std::string_view last) {
  std::string out(prefix);
  auto add = [&](std::string_view part) {
    if (!out.empty()) {
      out += '.';
    }
    out += part;
  };
  for (const NameSegment& p : parts) {
    add(p.name);
  }
  add(last);
  return out;
}

// Steps A.B to A and A to the empty name, at which the loops over namespace levels stop. The
// result is a view into the argument.
std::string_view parent_namespace(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(0, dot);
}

// Finds the types with exactly this name and arity directly inside a namespace or, given a nesting
// name, inside a type. Several numbers come back when more than one visible project declares the
// type, in ascending order as the index stored them.
std::vector<std::uint64_t> find_declared_types(const TypeLookup& lookup,
                                               std::string_view namespace_name,
                                               std::string_view name,
                                               std::uint32_t arity) {
  std::vector<std::uint64_t> out;
  const DeclaredTypeIndex& index = *lookup.index;
  auto ns = index.types.find(namespace_name);
  if (ns == index.types.end()) {
    return out;
  }
  auto at = ns->second.find(name);
  if (at == ns->second.end()) {
    return out;
  }
  for (std::uint64_t n : at->second) {
    const DeclaredType& t = index.entries[n];
    if (t.arity != arity) {
      continue;
    }
    // A null list means every project is visible, and a type without a project is visible to all.
    // The list must be sorted for the binary search.
    if (lookup.visible != nullptr && t.project &&
        !std::binary_search(lookup.visible->begin(), lookup.visible->end(), *t.project)) {
      continue;
    }
    out.push_back(n);
  }
  return out;
}

// A type wins over a child namespace of the same name, and the namespace is tried just when the
// caller allows it.
NameMatch lookup_name_in_namespace(const TypeLookup& lookup,
                                   std::string_view namespace_name,
                                   const NameSegment& segment,
                                   AllowNamespace allow) {
  NameMatch out;
  out.types = find_declared_types(lookup, namespace_name, segment.name, segment.arity);
  if (!out.types.empty()) {
    out.kind = NameMatch::Kind::kTypes;
    return out;
  }
  // A namespace has no type parameters, so a segment written with type arguments cannot name one.
  if (allow == AllowNamespace::kYes && segment.arity == 0) {
    auto children = lookup.index->children.find(namespace_name);
    if (children != lookup.index->children.end() && children->second.contains(segment.name)) {
      out.kind = NameMatch::Kind::kNamespace;
      out.namespace_name = namespace_name.empty()
                               ? segment.name
                               : fmt::format("{}.{}", namespace_name, segment.name);
    }
  }
  return out;
}

// The first level at which the first name means something decides. From A.B with names C and D, a
// namespace A.B.C without a D gives no result, even if a global C.D exists.
std::optional<std::vector<std::uint64_t>> resolve_name_from_namespace(
    const TypeLookup& lookup, std::string_view namespace_name, std::span<const NameSegment> names) {
  if (names.empty()) {
    return std::nullopt;
  }
  // A name of one segment has to be a type; a namespace may match only as a prefix of more
  // segments.
  AllowNamespace allow = names.size() > 1 ? AllowNamespace::kYes : AllowNamespace::kNo;
  std::string_view current = namespace_name;
  while (true) {
    NameMatch m = lookup_name_in_namespace(lookup, current, names[0], allow);
    if (m.kind != NameMatch::Kind::kNothing) {
      return resolve_remaining_segments(lookup, std::move(m), names.subspan(1));
    }
    if (current.empty()) {
      // Tested after the lookup, so that the global namespace itself is searched before giving up.
      return std::nullopt;
    }
    current = parent_namespace(current);
  }
}

// The result has three cases that callers must keep apart: no value means the name was not
// resolved, an empty list means it was resolved but leaves no edge, and a filled list holds the
// target types.
std::optional<std::vector<std::uint64_t>> resolve_remaining_segments(
    const TypeLookup& lookup, NameMatch start, std::span<const NameSegment> rest) {
  NameMatch current = std::move(start);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const NameSegment& segment = rest[i];
    if (current.kind == NameMatch::Kind::kNamespace) {
      // The last segment must end on a type, so a namespace is accepted just while more segments
      // follow.
      AllowNamespace allow = i + 1 < rest.size() ? AllowNamespace::kYes : AllowNamespace::kNo;
      NameMatch next = lookup_name_in_namespace(lookup, current.namespace_name, segment, allow);
      if (next.kind == NameMatch::Kind::kNothing) {
        return std::nullopt;
      }
      current = std::move(next);
      continue;
    }
    if (current.kind != NameMatch::Kind::kTypes) {
      return std::nullopt;
    }
    // A segment after a type is first taken as a nested type, searched in every type the name
    // stands for so far.
    std::vector<std::uint64_t> nested;
    for (std::uint64_t t : current.types) {
      std::vector<std::uint64_t> found = find_declared_types(
          lookup, lookup.index->entries[t].nesting_name, segment.name, segment.arity);
      nested.insert(nested.end(), found.begin(), found.end());
    }
    if (!nested.empty()) {
      current.types = std::move(nested);
      continue;
    }
    // The segment is no nested type, so it is taken for a member. If it is a constant of every
    // type matched, the use ends in an empty list, since the compiler copies a constant's value
    // into the place of use.
    bool all_constant = true;
    for (std::uint64_t t : current.types) {
      const std::vector<std::string>& constants = lookup.index->entries[t].constants;
      if (!std::binary_search(constants.begin(), constants.end(), segment.name)) {
        all_constant = false;
        break;
      }
    }
    if (all_constant) {
      return std::vector<std::uint64_t>{};
    }
    // For any other member the type holding it is the target and the remaining segments are
    // ignored: Order.Current.Total ends at Order when Current is no nested type.
    return std::move(current.types);
  }
  if (current.kind == NameMatch::Kind::kTypes) {
    return std::move(current.types);
  }
  // The name ended on a namespace, which is no target for an edge.
  return std::nullopt;
}

std::optional<std::string> find_namespace_in_enclosing(const DeclaredTypeIndex& index,
                                                       std::string_view namespace_name,
                                                       const std::vector<std::string>& target) {
  if (index.namespaces.empty()) {
    return std::nullopt;
  }
  std::string x = join_names(target);
  std::string_view current = namespace_name;
  std::string candidate;
  while (true) {
    if (current.empty()) {
      candidate = x;
    } else {
      candidate.assign(current);
      candidate += '.';
      candidate += x;
    }
    if (index.namespaces.contains(candidate)) {
      return candidate;
    }
    if (current.empty()) {
      return std::nullopt;
    }
    current = parent_namespace(current);
  }
}

void record_source_edge(EdgeMap& edges,
                        const DeclaredTypeIndex& index,
                        std::uint64_t from,
                        std::uint64_t target,
                        DependencyKind kind,
                        std::uint32_t line,
                        std::uint32_t column) {
  const DeclaredType& t = index.entries[target];
  // Files are compared, not types, so a use of another type in the same file leaves no edge
  // either.
  if (t.file == from) {
    return;
  }
  InnerEdgeMap& inner = edges[from];
  EdgeKey key{t.file, static_cast<std::uint8_t>(kind)};
  auto at = inner.find(key);
  if (at == inner.end()) {
    inner.emplace(key, EdgeValue{{line, column}, t.full_name});
    return;
  }
  EdgeValue& kept = at->second;
  if (std::pair{line, column} < kept.position) {
    kept.position = {line, column};
  }
  if (t.full_name < kept.text) {
    kept.text = t.full_name;
  }
}

}  // namespace aw::dotnet

// ---- Per-file resolution.

namespace aw::dotnet {
namespace {

// What an alias stands for. The unresolved case is stored too, because an alias that points
// outside the sources still hides outer names in resolve_reference.
struct AliasTarget {
  enum class Kind : std::uint8_t { kTypes, kNamespace, kUnresolved };
  Kind kind = Kind::kUnresolved;
  std::vector<std::uint64_t> types;
  std::string namespace_name;
};

// One namespace level of a scope, its directives already resolved.
struct Level {
  std::string namespace_name;
  std::vector<std::pair<std::string, AliasTarget>> aliases;
  // Holds namespace names and, for static usings, the nesting names of types. Both can be passed
  // as the namespace to find_declared_types.
  std::vector<std::string> imports;

  // Returns a pointer into the alias list, valid until another alias is added; null when the level
  // has no alias of that name.
  const AliasTarget* alias(std::string_view name) const {
    for (const auto& [n, t] : aliases) {
      if (n == name) {
        return &t;
      }
    }
    return nullptr;
  }
  bool imports_name(std::string_view name) const {
    return std::find(imports.begin(), imports.end(), name) != imports.end();
  }
};

// Every segment gets arity 0, so a directive's target matches just types without type parameters.
std::vector<NameSegment> segments_of(const std::vector<std::string>& target) {
  std::vector<NameSegment> out;
  out.reserve(target.size());
  for (const std::string& t : target) {
    out.push_back(NameSegment{t, 0});
  }
  return out;
}

// Resolves a target from the level's namespace outward without looking at the aliases and imports
// already collected there, as C# does not let using directives of one level affect each other.
void resolve_directive(const TypeLookup& lookup, const Using& u, Level& level) {
  std::vector<NameSegment> names = segments_of(u.target);
  if (u.alias) {
    // The first alias of a name stays. As build_levels adds the file's own directives before the
    // project's global ones, the file's alias wins over a global one.
    if (level.alias(*u.alias) != nullptr) {
      return;
    }
    AliasTarget target;
    // A type is tried before a namespace. A target naming a namespace fails here, because the last
    // segment must be a type, and is then found by the second lookup.
    if (auto types = resolve_name_from_namespace(lookup, level.namespace_name, names)) {
      target.kind = AliasTarget::Kind::kTypes;
      target.types = std::move(*types);
    } else if (auto ns =
                   find_namespace_in_enclosing(*lookup.index, level.namespace_name, u.target)) {
      target.kind = AliasTarget::Kind::kNamespace;
      target.namespace_name = std::move(*ns);
    }
    level.aliases.emplace_back(*u.alias, std::move(target));
    return;
  }
  if (u.is_static) {
    if (auto types = resolve_name_from_namespace(lookup, level.namespace_name, names)) {
      for (std::uint64_t t : *types) {
        // A static using brings in what is inside the type, so the type's own nesting name is
        // stored and not its namespace.
        level.imports.push_back(lookup.index->entries[t].nesting_name);
      }
    }
    return;
  }
  if (auto ns = find_namespace_in_enclosing(*lookup.index, level.namespace_name, u.target)) {
    level.imports.push_back(std::move(*ns));
  } else {
    // A namespace that the sources do not declare is kept under its written name.
    level.imports.push_back(join_names(u.target));
  }
}

// The levels of scope `s`, innermost first, the global namespace last. The walk up the scopes
// takes a parent only when it comes before its child, so kept facts with a looping parent chain
// end the walk instead of running for ever.
std::vector<Level> build_levels(const FileFacts& facts,
                                std::size_t s,
                                const std::vector<const Using*>* globals,
                                const TypeLookup& lookup) {
  std::vector<Level> levels;
  const std::vector<Scope>& scopes = facts.scopes;
  // Two cursors move together: the scope being read and the namespace level being built. They can
  // drift apart: a scope for A.B directly under the file yields the levels A.B, A and global, and
  // level A then has no directives.
  std::optional<std::size_t> at = s;
  std::string current = scopes[s].namespace_name;
  std::vector<const Using*> directives;
  while (true) {
    directives.clear();
    // Nested scopes with the same namespace name all add to one level, the innermost first. Scope
    // 0 is left out because its directives belong to the global level and are added below.
    while (at && *at != 0 && scopes[*at].namespace_name == current) {
      for (const Using& u : scopes[*at].usings) {
        directives.push_back(&u);
      }
      const std::optional<std::uint64_t>& parent = scopes[*at].parent;
      if (!parent || *parent >= scopes.size() || *parent >= *at) {
        at.reset();
      } else {
        at = static_cast<std::size_t>(*parent);
      }
    }
    if (current.empty()) {
      // Read directly from scope 0 and not through the parent chain, so the file's own directives
      // are present even when that chain ended early.
      for (const Using& u : scopes[0].usings) {
        directives.push_back(&u);
      }
      // A global using written in this very file arrives twice, once from scope 0 and once from
      // here. The second alias is dropped by resolve_directive, and types found through a repeated
      // import are made unique in resolve_reference.
      if (globals != nullptr) {
        directives.insert(directives.end(), globals->begin(), globals->end());
      }
    }
    Level level;
    level.namespace_name = current;
    for (const Using* u : directives) {
      resolve_directive(lookup, *u, level);
    }
    levels.push_back(std::move(level));
    if (current.empty()) {
      break;
    }
    // The parent is a view into the current name, so it is copied to a new string before the old
    // one is overwritten.
    current = std::string(parent_namespace(current));
  }
  return levels;
}

// The nesting names of a declaration and of each type containing it, its own first.
std::vector<std::string> enclosing_names(const Declaration& d) {
  std::vector<NameSegment> chain = d.outer;
  chain.push_back(NameSegment{d.name, d.arity});
  std::vector<std::string> out;
  out.reserve(chain.size());
  // Counts down from the declaration itself to the outermost type, each name taking the types
  // before it as its containers. Line inside Cart in Shop gives Shop.Cart.Line, then Shop.Cart.
  // The test lowers the counter before use because it is unsigned.
  for (std::size_t m = chain.size(); m-- > 0;) {
    out.push_back(join_qualified_name(d.namespace_name, std::span(chain).first(m), chain[m].name));
  }
  return out;
}

// Just a base reference depends on the target: an interface makes it an implementation, anything
// else an inheritance. Body uses leave the switch and get the kind returned at the end.
DependencyKind kind_of_reference(ReferenceKind kind, const DeclaredType& target) {
  switch (kind) {
    case ReferenceKind::kBase:
      return target.kind == DeclarationKind::kInterface ? DependencyKind::kImplements
                                                        : DependencyKind::kInherits;
    case ReferenceKind::kAttribute:
      return DependencyKind::kAttribute;
    case ReferenceKind::kField:
      return DependencyKind::kField;
    case ReferenceKind::kSignature:
      return DependencyKind::kSignature;
    case ReferenceKind::kTypeOf:
      return DependencyKind::kTypeof;
    case ReferenceKind::kGenericArgument:
      return DependencyKind::kGenericArgument;
    case ReferenceKind::kBody:
      break;
  }
  return DependencyKind::kBody;
}

// The file a use is charged to: a member of a partial type's part is charged to the file that
// stands for the type.
std::uint64_t depending_file(const DeclaredTypeIndex& index,
                             std::uint64_t n,
                             const std::optional<std::uint64_t>& enclosing,
                             bool member) {
  if (!enclosing || !member) {
    return n;
  }
  const std::vector<std::uint64_t>& table = index.declaration_of_file[n];
  // An enclosing number out of range, or one of a declaration without a name, falls back to the
  // file in which the use is written.
  if (*enclosing >= table.size() || table[*enclosing] == kNoDeclaration) {
    return n;
  }
  return index.entries[table[*enclosing]].file;
}

namespace {

// Whether a declared type may be an attribute: its name says so, or a base of it by simple
// name is Attribute or one so named. A base the sources do not declare is known by its name
// only; a class with no base written is none.
bool is_attribute_class(const DeclaredTypeIndex& index, std::uint64_t n) {
  const DeclaredType& t = index.entries[n];
  // Structs, interfaces and other kinds are ruled out before any name is looked at.
  if (t.kind != DeclarationKind::kClass) {
    return false;
  }
  return any_type_or_base(index, t.simple_name,
                          [](std::string_view name) { return name.ends_with("Attribute"); });
}

}  // namespace

// Searches with what the caller prepared: the levels of the reference's scope and, when known, the
// nesting names around it. No value lets the caller retry over all projects; an empty list is a
// final answer without edges.
std::optional<std::vector<std::uint64_t>> resolve_reference(
    const TypeLookup& lookup,
    const Reference& r,
    const std::vector<Level>& levels,
    const std::vector<std::string>* enclosing) {
  std::span<const NameSegment> segments = r.segments;
  if (r.qualifier) {
    // A global qualifier starts at the root namespace and passes over enclosing types, aliases and
    // imports. A reference with any other qualifier stays unresolved.
    if (*r.qualifier != "global" || segments.empty()) {
      return std::nullopt;
    }
    AllowNamespace allow = segments.size() > 1 ? AllowNamespace::kYes : AllowNamespace::kNo;
    NameMatch m = lookup_name_in_namespace(lookup, "", segments[0], allow);
    if (m.kind == NameMatch::Kind::kNothing) {
      return std::nullopt;
    }
    return resolve_remaining_segments(lookup, std::move(m), segments.subspan(1));
  }
  if (segments.empty()) {
    return std::nullopt;
  }
  std::vector<NameSegment> candidates;
  const NameSegment& first = segments[0];
  // C# lets the suffix be left out, so for Audit the name AuditAttribute is tried first and Audit
  // as written second.
  if (r.kind == ReferenceKind::kAttribute && segments.size() == 1 &&
      !std::string_view(first.name).ends_with("Attribute")) {
    candidates.push_back(NameSegment{first.name + "Attribute", first.arity});
  }
  candidates.push_back(first);
  AllowNamespace allow = segments.size() > 1 ? AllowNamespace::kYes : AllowNamespace::kNo;
  std::span<const NameSegment> rest = segments.subspan(1);
  for (const NameSegment& candidate : candidates) {
    std::optional<NameMatch> match;
    // Types nested in the enclosing types come before any namespace level, the innermost container
    // first.
    if (enclosing != nullptr) {
      for (const std::string& name : *enclosing) {
        std::vector<std::uint64_t> types =
            find_declared_types(lookup, name, candidate.name, candidate.arity);
        if (!types.empty()) {
          match = NameMatch{NameMatch::Kind::kTypes, std::move(types), {}};
          break;
        }
      }
    }
    if (!match) {
      // Within a level the order is the namespace's own types and child namespaces, then aliases,
      // then imports. The first level that yields something ends the search, so an inner import
      // wins over a type declared further out.
      for (const Level& level : levels) {
        NameMatch m = lookup_name_in_namespace(lookup, level.namespace_name, candidate, allow);
        if (m.kind != NameMatch::Kind::kNothing) {
          match = std::move(m);
          break;
        }
        if (candidate.arity == 0) {
          if (const AliasTarget* a = level.alias(candidate.name)) {
            if (a->kind == AliasTarget::Kind::kNamespace) {
              match = NameMatch{NameMatch::Kind::kNamespace, {}, a->namespace_name};
            } else if (a->kind == AliasTarget::Kind::kTypes) {
              match = NameMatch{NameMatch::Kind::kTypes, a->types, {}};
            }
            // Stops even if the alias is unresolved: the name then means something outside the
            // sources, and a type of that name at an outer level must not be taken for it.
            break;
          }
        }
        // All imports of the level count equally, so their matches are gathered together and each
        // type kept once, even when the same namespace is imported twice.
        std::vector<std::uint64_t> imported;
        for (const std::string& import : level.imports) {
          std::vector<std::uint64_t> types =
              find_declared_types(lookup, import, candidate.name, candidate.arity);
          imported.insert(imported.end(), types.begin(), types.end());
        }
        if (!imported.empty()) {
          std::sort(imported.begin(), imported.end());
          imported.erase(std::unique(imported.begin(), imported.end()), imported.end());
          match = NameMatch{NameMatch::Kind::kTypes, std::move(imported), {}};
          break;
        }
      }
    }
    if (match && r.kind == ReferenceKind::kAttribute && rest.empty() &&
        match->kind == NameMatch::Kind::kTypes) {
      // Only an attribute class can be applied: `[MemberData]` is xunit's MemberDataAttribute
      // even where a plain class MemberData is in scope.
      std::erase_if(match->types,
                    [&](std::uint64_t t) { return !is_attribute_class(*lookup.index, t); });
      // With nothing left the match is withdrawn, so the next spelling is tried.
      if (match->types.empty()) {
        match.reset();
      }
    }
    if (!match) {
      continue;
    }
    if (auto targets = resolve_remaining_segments(lookup, std::move(*match), rest)) {
      return targets;
    }
  }
  return std::nullopt;
}

// Links calls of extension methods to the type declaring them. Candidates are found by method
// name, narrowed by receiver and visible project, and then kept only if a level of the call's
// scope brings the declaring type into reach. The lookup from resolve_one_file is limited to
// visible projects, and calls get no second try over all projects as references do.
void resolve_calls(const TypeLookup& lookup,
                   std::uint64_t n,
                   const FileFacts& facts,
                   const std::vector<std::vector<Level>>& levels,
                   EdgeMap& edges) {
  const DeclaredTypeIndex& index = *lookup.index;
  if (index.extensions.empty()) {
    return;
  }
  for (const Call& c : facts.calls) {
    // The levels are indexed by scope, so a scope number out of range has to be skipped before
    // that access.
    if (c.scope >= facts.scopes.size()) {
      continue;
    }
    auto entry = index.extensions.find(c.name);
    if (entry == index.extensions.end()) {
      continue;
    }
    std::vector<std::uint64_t> candidates;
    for (const ExtensionCandidate& candidate : entry->second) {
      const DeclaredType& d = index.entries[candidate.type];
      // An extension is called only on a receiver whose type fits it; a call on a receiver of
      // a type the file does not say is taken for some other method of the name.
      if (std::none_of(candidate.receivers.begin(), candidate.receivers.end(),
                       [&](const std::string& extended) {
                         return receiver_fits(index, c.receiver, extended);
                       })) {
        continue;
      }
      // The same visibility rule as in find_declared_types: no list, or a type without a project,
      // counts as visible.
      if (lookup.visible == nullptr || !d.project ||
          std::binary_search(lookup.visible->begin(), lookup.visible->end(), *d.project)) {
        candidates.push_back(candidate.type);
      }
    }
    if (candidates.empty()) {
      continue;
    }
    std::uint64_t from = depending_file(index, n, c.enclosing, c.member);
    // An extension is in reach if its namespace is the level's own or imported there, or if its
    // type is imported by a static using. All candidates of the first level with a match are
    // recorded; outer levels are then left alone.
    for (const Level& level : levels[c.scope]) {
      bool any = false;
      for (std::uint64_t t : candidates) {
        const DeclaredType& d = index.entries[t];
        if (d.namespace_name == level.namespace_name || level.imports_name(d.namespace_name) ||
            level.imports_name(d.nesting_name)) {
          record_source_edge(edges, index, from, t, DependencyKind::kBody, c.line, c.column);
          any = true;
        }
      }
      if (any) {
        break;
      }
    }
  }
}

void resolve_one_file(const std::vector<SourceFile>& files,
                      std::uint64_t n,
                      const GlobalUsings& globals,
                      const DeclaredTypeIndex& index,
                      const std::vector<KeptProject>& projects,
                      EdgeMap& edges) {
  const SourceFile& file = files[n];
  const FileFacts& facts = file.facts;
  TypeLookup lookup{&index, nullptr};
  // A project with an empty list of seen projects, like a file without a project, leaves the
  // pointer null, and lookups then cover all projects.
  if (file.project && *file.project < projects.size() && !projects[*file.project].sees.empty()) {
    lookup.visible = &projects[*file.project].sees;
  }
  const std::vector<const Using*>* g = nullptr;
  if (auto at = globals.find(file.project); at != globals.end()) {
    g = &at->second;
  }

  if (index.has_declarations_of_files) {
    const std::vector<std::uint64_t>& table = index.declaration_of_file[n];
    for (std::size_t k = 0; k < facts.declarations.size(); ++k) {
      // A part with bodies is tied to the file standing for its type, so Order.Tax.cs gets an edge
      // to Order.cs. For the standing file itself record_source_edge drops the edge.
      if (table[k] != kNoDeclaration && facts.declarations[k].bodies) {
        record_source_edge(edges, index, n, table[k], DependencyKind::kBody,
                           facts.declarations[k].line, 1);
      }
    }
  }

  // Directives are resolved once for each scope and shared by all references and calls in it,
  // which find their levels by scope number.
  std::vector<std::vector<Level>> levels(facts.scopes.size());
  for (std::size_t s = 0; s < facts.scopes.size(); ++s) {
    levels[s] = build_levels(facts, s, g, lookup);
  }
  std::vector<std::vector<std::string>> enclosing(facts.declarations.size());
  for (std::size_t k = 0; k < facts.declarations.size(); ++k) {
    enclosing[k] = enclosing_names(facts.declarations[k]);
  }
  // The lookup over every project, and its levels, made for the first name that needs them.
  const TypeLookup everywhere{&index, nullptr};
  std::vector<std::vector<Level>> levels_everywhere;

  for (const Reference& r : facts.references) {
    if (r.scope >= facts.scopes.size()) {
      continue;
    }
    std::uint64_t from = depending_file(index, n, r.enclosing, r.member);
    const std::vector<std::string>* names = nullptr;
    if (r.enclosing && *r.enclosing < enclosing.size()) {
      names = &enclosing[*r.enclosing];
      // A member of another partial part or of a base comes before a type of its name.
      if (r.value && !r.segments.empty() &&
          names_inherited_member(index, facts.declarations[*r.enclosing], r.segments[0].name)) {
        continue;
      }
    }
    std::optional<std::vector<std::uint64_t>> targets =
        resolve_reference(lookup, r, levels[r.scope], names);
    // Retried just when there is no value. An empty list, as for a constant, is a result and stays
    // as it is.
    if (!targets && lookup.visible != nullptr) {
      // A name that no project this one references declares may be a type of another project
      // of the run: a using of a project that is not referenced, and a use of its type, is the
      // leak there is to see before any build exists (the build would refuse it).
      if (levels_everywhere.empty()) {
        // The levels are built again and not reused, because aliases and static usings were
        // resolved under the narrower visibility. The enclosing names do not depend on the lookup
        // and serve both tries.
        levels_everywhere.resize(facts.scopes.size());
        for (std::size_t s = 0; s < facts.scopes.size(); ++s) {
          levels_everywhere[s] = build_levels(facts, s, g, everywhere);
        }
      }
      targets = resolve_reference(everywhere, r, levels_everywhere[r.scope], names);
    }
    if (!targets) {
      continue;
    }
    for (std::uint64_t t : *targets) {
      record_source_edge(edges, index, from, t, kind_of_reference(r.kind, index.entries[t]), r.line,
                         r.column);
    }
  }
  resolve_calls(lookup, n, facts, levels, edges);
}

}  // namespace

// Handles the files from first up to but not including last, with the end also cut at the number
// of files. The inputs are just read and the result is its own map, so stretches can run side by
// side.
EdgeMap resolve_file_references(const std::vector<SourceFile>& files,
                                std::size_t first,
                                std::size_t last,
                                const GlobalUsings& globals,
                                const DeclaredTypeIndex& index,
                                const std::vector<KeptProject>& projects) {
  EdgeMap out;
  // Recording into one map keeps the same edges as merging per-file maps: both follow the rule
  // of record_source_edge.
  for (std::size_t n = first; n < last && n < files.size(); ++n) {
    resolve_one_file(files, n, globals, index, projects, out);
  }
  return out;
}

}  // namespace aw::dotnet

// ---- Modules of the parsed files and of the external names.

namespace aw::dotnet {
namespace {

// The reverse of join_names for a non-empty list; an empty name gives one empty component, not an
// empty list.
std::vector<std::string> split_dotted(std::string_view name) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) {
      out.emplace_back(name.substr(start));
      return out;
    }
    out.emplace_back(name.substr(start, dot - start));
    start = dot + 1;
  }
}

// The values shared by all dependencies made from source, whether they lead to a file or to an
// external name.
model::Dependency new_dependency() {
  model::Dependency d;
  d.module_system = model::ModuleSystem::kClr;
  d.valid = true;
  d.approximate = true;
  return d;
}

struct Position {
  std::uint32_t line;
  std::uint32_t column;
};

}  // namespace

// The packages are asked first, so a name that also passes the framework test still counts as a
// package when the project references one for it.
model::DependencyType classify_external_name(std::string_view name,
                                             const std::vector<PackageRef>& packages) {
  if (find_package_ignoring_case(name, packages) != nullptr) {
    return DependencyType::kPackage;
  }
  if (is_framework_reference(name)) {
    return DependencyType::kFramework;
  }
  return DependencyType::kUndetermined;
}

// A static using or an alias may name a type, so its last component is cut: a static using of
// System.Math gives System. A plain using, or a name of one component, is returned whole.
std::string using_external_name(const Using& directive) {
  std::string joined = join_names(directive.target);
  if (directive.is_static || directive.alias) {
    std::size_t dot = joined.rfind('.');
    if (dot != std::string::npos) {
      joined.resize(dot);
    }
  }
  return joined;
}

// Indexes all declarations, collects global usings by project, resolves files in parallel, and
// then builds one module for each file with code and one for each external name. The index and the
// global usings must be complete before the parallel part, which reads them from several threads.
std::vector<model::Module> resolve_source_references(const std::vector<SourceFile>& files,
                                                     const std::vector<KeptProject>& projects) {
  DeclaredTypeIndex index = build_declared_type_index(files);

  GlobalUsings globals;
  for (const SourceFile& f : files) {
    if (f.facts.scopes.empty()) {
      continue;
    }
    for (const Using& u : f.facts.scopes[0].usings) {
      if (u.global) {
        // Stores pointers into the files' facts, so the list of files must not change while they
        // are in use. Files without a project share one group.
        globals[f.project].push_back(&u);
      }
    }
  }

  // Per-file resolution in stretches; each stretch fills its own map, met only by merging.
  std::vector<EdgeMap> stretches(files.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size()),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      stretches[r.begin()] = resolve_file_references(files, r.begin(), r.end(),
                                                                     globals, index, projects);
                    });
  EdgeMap edges;
  for (EdgeMap& e : stretches) {
    if (!e.empty()) {
      edges = merge_partial_edge_maps(std::move(edges), std::move(e));
    }
  }
  stretches.clear();
  globals.clear();

  // Converted once per project and kept at the project's position, so files can share the lists.
  std::vector<std::vector<PackageRef>> packages(projects.size());
  for (std::size_t p = 0; p < projects.size(); ++p) {
    for (const auto& [name, version] : projects[p].packages) {
      packages[p].push_back(PackageRef{name, version});
    }
  }
  static const std::vector<PackageRef> kNoPackages;

  std::vector<model::Module> modules;
  std::map<std::string, DependencyType> external_names;
  for (std::uint64_t n = 0; n < files.size(); ++n) {
    const SourceFile& file = files[n];
    const FileFacts& facts = file.facts;
    // A file holding nothing but directives, for example, gets no module. No edge can point at
    // such a file, because targets are files with declarations.
    if (facts.declarations.empty() && !facts.top_level) {
      continue;
    }
    const KeptProject* record = nullptr;
    if (file.project && *file.project < projects.size()) {
      record = &projects[*file.project];
    }
    bool test = record != nullptr && record->is_test;
    model::Module m;
    m.source = file.file;
    m.valid = true;
    m.followable = true;
    m.language = model::Language::kDotnet;
    m.attribution = model::Attribution::kSource;
    if (record != nullptr) {
      m.project = record->path;
    }
    if (!facts.declarations.empty()) {
      // Sorted and without repeats; the empty name stands for the global namespace. A file with
      // just top-level code leaves the field unset.
      std::vector<std::string> namespaces;
      for (const Declaration& d : facts.declarations) {
        namespaces.push_back(d.namespace_name);
      }
      std::sort(namespaces.begin(), namespaces.end());
      namespaces.erase(std::unique(namespaces.begin(), namespaces.end()), namespaces.end());
      m.namespaces = std::move(namespaces);
    }

    if (auto at = edges.find(n); at != edges.end()) {
      const InnerEdgeMap& inner = at->second;
      // Takes all edges to one target as a group, which needs the map ordered by target first and
      // kind second. The group is read once to learn whether signatures are its only kind and
      // again to write it out, as the first dependency already needs the answer. A field use
      // beside a signature use leaves both unmarked.
      for (auto it = inner.begin(); it != inner.end();) {
        std::uint64_t target = it->first.first;
        auto end = it;
        bool only_signatures = true;
        for (; end != inner.end() && end->first.first == target; ++end) {
          if (end->first.second != static_cast<std::uint8_t>(DependencyKind::kSignature)) {
            only_signatures = false;
          }
        }
        for (; it != end; ++it) {
          model::Dependency d = new_dependency();
          d.module = it->second.text;
          d.resolved = files[target].file;
          // Two files without a project compare equal and count as local.
          d.dependency_types.push_back(file.project == files[target].project
                                           ? DependencyType::kLocal
                                           : DependencyType::kProject);
          if (test) {
            d.dependency_types.push_back(DependencyType::kTestOnly);
          }
          if (only_signatures) {
            d.dependency_types.push_back(DependencyType::kSignatureOnly);
          }
          d.dependency_kind = static_cast<DependencyKind>(it->first.second);
          d.line = it->second.position.first;
          d.column = it->second.position.second;
          d.followable = true;
          m.dependencies.push_back(std::move(d));
        }
      }
      edges.erase(at);
    }

    std::map<std::string, Position> names;
    for (const Scope& scope : facts.scopes) {
      for (const Using& u : scope.usings) {
        if (join_names(u.target).empty()) {
          continue;
        }
        // A target that is a namespace of the sources, seen from the scope of the directive, is
        // not external.
        if (find_namespace_in_enclosing(index, scope.namespace_name, u.target)) {
          continue;
        }
        std::string name = using_external_name(u);
        if (name.empty()) {
          continue;
        }
        // The cut name is tested as well: a static using of Shop.Prices is no namespace as a
        // whole, but Shop is, so it is not reported as external. For a plain using this repeats
        // the test above.
        if (find_namespace_in_enclosing(index, scope.namespace_name, split_dotted(name))) {
          continue;
        }
        // Each name is reported once per file, at the first directive met in scope order.
        names.try_emplace(std::move(name), Position{u.line, u.column});
      }
    }
    // A record is set just when the file's project number is present and in range, so the access
    // is valid here. The shared empty list serves all other files.
    const std::vector<PackageRef>& own = record != nullptr ? packages[*file.project] : kNoPackages;
    for (auto& [name, at] : names) {
      DependencyType word = classify_external_name(name, own);
      // The first file to import a name decides the word of its module, while each dependency
      // keeps the word found with its own project's packages. A name can thus be a package in one
      // project and undetermined in another.
      external_names.try_emplace(name, word);
      model::Dependency d = new_dependency();
      d.module = name;
      // The same name becomes the source of the external module made below, which is how the
      // dependency finds its end.
      d.resolved = name;
      d.dependency_types.push_back(word);
      if (test) {
        d.dependency_types.push_back(DependencyType::kTestOnly);
      }
      d.dependency_kind = DependencyKind::kImport;
      d.line = at.line;
      d.column = at.column;
      d.core_module = word == DependencyType::kFramework;
      m.dependencies.push_back(std::move(d));
    }
    // File edges and external names were added separately and are put in one order here: by
    // target, then kind, then type or import name.
    std::stable_sort(m.dependencies.begin(), m.dependencies.end(),
                     [](const model::Dependency& a, const model::Dependency& b) {
                       if (a.resolved != b.resolved) {
                         return a.resolved < b.resolved;
                       }
                       if (a.dependency_kind != b.dependency_kind) {
                         return a.dependency_kind < b.dependency_kind;
                       }
                       return a.module < b.module;
                     });
    modules.push_back(std::move(m));
  }

  TextSet sources;
  for (const model::Module& m : modules) {
    sources.insert(m.source);
  }
  for (const auto& [name, word] : external_names) {
    // If a file's source equals the external name, the file's module stands and no second one with
    // that source is added.
    if (sources.contains(name)) {
      continue;
    }
    model::Module m;
    m.source = name;
    m.valid = true;
    m.dependency_types = std::vector<DependencyType>{word};
    m.followable = false;
    m.core_module = word == DependencyType::kFramework;
    m.could_not_resolve = false;
    m.language = model::Language::kDotnet;
    modules.push_back(std::move(m));
  }
  // Brings the modules of files and of external names into one order by source, so the output does
  // not follow the order of the files.
  std::stable_sort(
      modules.begin(), modules.end(),
      [](const model::Module& a, const model::Module& b) { return a.source < b.source; });
  return modules;
}

}  // namespace aw::dotnet
