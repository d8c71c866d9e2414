// .NET type and assembly names for the C# test importer: the index of every type the sources
// (and a saved result's code layer) declare, the resolution of a type as written in C# to its
// CLR full name, and the forms in which assembly names are written.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "cli/commands/import/cs_expr.h"
#include "cli/commands/import/cs_model.h"

namespace aw::cli {

// One resolved .NET type. Records order by full name, name, namespace, then assembly (an absent
// assembly first), texts by their bytes.
struct CsTypeName {
  std::string full_name;  // CLR form: "Ns.Outer+Inner`1"
  std::string name;       // "Inner`1"
  std::string namespace_;
  std::optional<std::string> assembly;
  friend auto operator<=>(const CsTypeName&, const CsTypeName&) = default;
  friend bool operator==(const CsTypeName&, const CsTypeName&) = default;
};

// Orders file paths component by component.
struct CsPathLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::filesystem::path(a) < std::filesystem::path(b);
  }
};

// Dotted name ("Ns.Outer.Inner`1") → the types known under it. A run may know a million types
// of one huge file, so the table is compact: the texts lie packed in one buffer, each namespace
// and assembly name once, a name's records are chained in the order they came, and the first of
// each chain is found through an open-addressed table of record numbers.
class CsTypeTable {
 public:
  // Files the entry under the dotted name. Of two records of one full name the first stays,
  // unless the later one knows its assembly and the first does not.
  void insert(std::string_view dotted_name, const CsTypeName& entry);
  // Room for `count` more records.
  void reserve(std::size_t count);
  // The records filed under the dotted name; empty when there are none.
  std::set<CsTypeName> find(std::string_view dotted_name) const;
  // Every record, in the order they were first filed.
  std::vector<CsTypeName> records() const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // A text of the buffer.
  struct Span {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  struct Record {
    Span key;  // the dotted name, most often the full name's own bytes
    Span full_name;
    Span name;  // most often the full name's end
    std::uint32_t namespace_word = 0;
    std::uint32_t assembly_word = kNone;
    std::uint32_t next = kNone;  // the next record of the same dotted name
  };
  std::string_view text(Span span) const {
    return std::string_view(texts_).substr(span.at, span.size);
  }
  Span keep(std::string_view text);
  std::uint32_t word(std::string_view text);
  CsTypeName record_name(const Record& r) const;
  // The slot of the chain of `key`: the one holding its first record, or the empty one where it
  // goes. The table has at least one empty slot.
  std::size_t slot_of(std::string_view key) const;
  void grow();

  std::string texts_;
  std::vector<std::string> words_;  // namespaces and assemblies
  std::map<std::string, std::uint32_t, std::less<>> word_ids_;
  std::vector<Record> records_;
  std::vector<std::uint32_t> slots_;  // a power of two of them, at most three in four taken
  std::size_t chains_ = 0;
};

// What the importer knows of .NET types and assemblies; filled once per run, then only read.
struct CsTypeIndex {
  CsUsings global_usings;
  CsTypeTable types;
  // Assembly name → its project folder text; the first folder recorded stays.
  std::map<std::string, std::string> assembly_folders;
  // Source file → assembly name of the project above it; a later record replaces.
  std::map<std::string, std::string, CsPathLess> project_assemblies;
};

// The C# keywords that name framework types, in table order: ("int", "System.Int32"), ...
const std::vector<std::pair<std::string_view, std::string_view>>& cs_keyword_types();

// "Ns.Outer+Inner`1": the namespace, then the enclosing types and the type, the first joined
// with "." and every further one with "+".
std::string cs_type_full_name(const CsTypeDecl& declaration);
// "Ns.Outer.Inner`1": as the full name with every name joined with ".".
std::string cs_type_dotted_name(const CsTypeDecl& declaration);
// The dotted names of the enclosing types and of the type itself, outermost first.
std::vector<std::string> collect_enclosing_names(const CsTypeDecl& declaration);

// Adds a declared type with the assembly of the project that builds its file.
void index_declared_type(CsTypeIndex& index,
                         const CsTypeDecl& declaration,
                         const std::optional<std::string>& assembly);
// Adds a type known by its CLR full name (a saved result's code layer).
void index_compiled_type(CsTypeIndex& index,
                         const std::string& full_name,
                         const std::string& namespace_name,
                         const std::optional<std::string>& assembly);
// Files the entry under the dotted name; an entry of the same full name is merged, the record
// that knows its assembly winning.
void insert_type_entry(CsTypeIndex& index, const std::string& dotted_name, CsTypeName entry);
// The source file belongs to the assembly; a later record for the file replaces an earlier one.
void record_project_assembly(CsTypeIndex& index,
                             const std::string& file,
                             const std::string& assembly);

// Resolves a type written inside a declaration of `namespace_name` whose enclosing names (see
// `collect_enclosing_names`) and usings are given: keywords, aliases, enclosing types and
// namespaces, using directives, then qualified System and Microsoft names. Fails with a whole
// sentence naming the written text.
Result<CsTypeName> resolve_dotnet_type_name(const CsTypeIndex& index,
                                            const CsTypeRef& type,
                                            std::string_view namespace_name,
                                            const std::vector<std::string>& enclosing_names,
                                            const CsUsings& usings);
// The single record of a found name, or "`{}` names types in several assemblies ({})".
Result<CsTypeName> pick_single_type_candidate(const std::set<CsTypeName>& candidates,
                                              std::string_view written);

// Every trailing ".dll" removed ("App.dll.dll" gives "App"); case-sensitive.
std::string trim_dll_suffix(std::string_view text);
// The text before the first ",", Unicode white space trimmed, then `trim_dll_suffix`.
std::string normalize_assembly_name(std::string_view text);

}  // namespace aw::cli
