// Resolution of the names a C# file writes to the files of the solution that declare them: the
// index of declared types, the lookups through namespaces, nested types and usings, the
// per-file resolution of references and extension-method calls, and the modules it gives.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extract-dotnet/discover/merge.h"
#include "extract-dotnet/discover/msbuild.h"
#include "extract-dotnet/source/facts.h"
#include "extract-dotnet/source/mod.h"
#include "model/module.h"
#include "model/vocab.h"

namespace aw::dotnet {

// The parsed files of one run; a file's number is its position.
using SourceFile = ParsedFile;

// FNV-1a over a text's bytes and a final 0xff byte; transparent, so lookups take views.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
      h = (h ^ c) * 0x100000001b3ull;
    }
    return static_cast<std::size_t>((h ^ 0xffu) * 0x100000001b3ull);
  }
};
struct TextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, TextEqual>;
using TextSet = std::unordered_set<std::string, TextHash, TextEqual>;

// One type the solution declares, all its partial parts of one project merged.
struct DeclaredType {
  std::optional<std::uint64_t> project;
  std::string full_name;     // N.Outer`1+Inner
  std::string nesting_name;  // N.Outer.Inner
  std::string namespace_name;
  std::string simple_name;
  std::vector<std::string> constants;  // sorted, each once
  std::uint64_t file = 0;
  std::uint32_t arity = 0;
  DeclarationKind kind = DeclarationKind::kClass;
};

inline constexpr std::uint64_t kNoDeclaration = ~std::uint64_t{0};

struct ExtensionCandidate {
  std::uint64_t type = 0;  // declaration number
  // The receiver keys of the type's extensions of the name (a call's `receiver` form); an
  // empty key fits every receiver.
  std::vector<std::string> receivers;
};

// The declared types of a run and the tables names are looked up through. Built once, then
// only read, by any number of threads.
struct DeclaredTypeIndex {
  std::vector<DeclaredType> entries;
  // namespace -> simple name -> declaration numbers of every arity, ascending.
  TextMap<TextMap<std::vector<std::uint64_t>>> types;
  TextSet namespaces;
  // file -> declaration position -> declaration number, or kNoDeclaration.
  std::vector<std::vector<std::uint64_t>> declaration_of_file;
  bool has_declarations_of_files = false;
  TextMap<TextSet> children;
  // Extension method name -> the declaring types, each with the receiver types of its
  // methods of that name.
  TextMap<std::vector<ExtensionCandidate>> extensions;
  // Simple type name -> the simple names its declarations write as base types, for the types
  // a receiver fits as far as the sources say.
  TextMap<std::vector<std::string>> bases;
  // Simple type name -> the fields and properties its declarations (every partial part) declare.
  TextMap<TextSet> members;
};

// Whether `name` is a field or property of the type `enclosing` declares (any partial part of
// it), of a type around it, or of one of their bases by simple name as far as the sources
// declare them; the bases are walked breadth first, each once, to a fixed bound.
bool names_inherited_member(const DeclaredTypeIndex& index,
                            const Declaration& enclosing,
                            std::string_view name);

// Whether a call on a receiver whose type has the key `receiver` (a `Call`'s, empty when not
// known) can call an extension of the type keyed `extended`: the same type, a type it derives
// from or implements as the sources declare them, or an extension that fits every receiver.
bool receiver_fits(const DeclaredTypeIndex& index,
                   std::string_view receiver,
                   std::string_view extended);

DeclaredTypeIndex build_declared_type_index(const std::vector<SourceFile>& files);

// What a type lookup reads: the index, and the projects a file sees (none: every project).
struct TypeLookup {
  const DeclaredTypeIndex* index = nullptr;
  const std::vector<std::uint64_t>* visible = nullptr;  // ascending
};

struct NameMatch {
  enum class Kind : std::uint8_t { kNothing, kTypes, kNamespace };
  Kind kind = Kind::kNothing;
  std::vector<std::uint64_t> types;
  std::string namespace_name;
};

enum class AllowNamespace : std::uint8_t { kNo, kYes };

// The prefix, the parts' names and `last`, joined with "." (no leading dot for an empty prefix).
std::string join_qualified_name(std::string_view prefix,
                                std::span<const NameSegment> parts,
                                std::string_view last);
// The parent namespace: the text before the last "."; the global one for a text without a dot.
std::string_view parent_namespace(std::string_view name);

std::vector<std::uint64_t> find_declared_types(const TypeLookup& lookup,
                                               std::string_view namespace_name,
                                               std::string_view name,
                                               std::uint32_t arity);
NameMatch lookup_name_in_namespace(const TypeLookup& lookup,
                                   std::string_view namespace_name,
                                   const NameSegment& segment,
                                   AllowNamespace allow);
// Absent: unresolved; empty: resolved to nothing that gives an edge (a constant).
std::optional<std::vector<std::uint64_t>> resolve_name_from_namespace(
    const TypeLookup& lookup, std::string_view namespace_name, std::span<const NameSegment> names);
std::optional<std::vector<std::uint64_t>> resolve_remaining_segments(
    const TypeLookup& lookup, NameMatch start, std::span<const NameSegment> rest);
// The namespace of the solution that a using directive written in `namespace_name` names.
std::optional<std::string> find_namespace_in_enclosing(const DeclaredTypeIndex& index,
                                                       std::string_view namespace_name,
                                                       const std::vector<std::string>& target);

// Records one edge: the earliest site and the least target name are kept, each on its own; a
// file never depends on itself.
void record_source_edge(EdgeMap& edges,
                        const DeclaredTypeIndex& index,
                        std::uint64_t from,
                        std::uint64_t target,
                        model::DependencyKind kind,
                        std::uint32_t line,
                        std::uint32_t column);

// The global using directives of each project (none: files outside every project).
using GlobalUsings = std::map<std::optional<std::uint64_t>, std::vector<const Using*>>;

// The edges of files [first, last) of `files`.
EdgeMap resolve_file_references(const std::vector<SourceFile>& files,
                                std::size_t first,
                                std::size_t last,
                                const GlobalUsings& globals,
                                const DeclaredTypeIndex& index,
                                const std::vector<KeptProject>& projects);

// The classification word of an external name for a file of a project with `packages`.
model::DependencyType classify_external_name(std::string_view name,
                                             const std::vector<PackageRef>& packages);
// The name a using directive contributes as an external name.
std::string using_external_name(const Using& directive);

// The modules of the parsed files and of the external names they import, ordered by source.
// Per-file work runs on the shared pool; the result does not depend on the thread count.
std::vector<model::Module> resolve_source_references(const std::vector<SourceFile>& files,
                                                     const std::vector<KeptProject>& projects);

}  // namespace aw::dotnet
