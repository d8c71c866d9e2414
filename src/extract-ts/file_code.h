// The code layer of one JavaScript or TypeScript module: its types, members, attributes and
// calls as far as the module itself knows them, with every name it uses kept in written form
// until the join across modules resolves it. Built in one pass by the walk of the module.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "extract-ts/code_records.h"
#include "extract-ts/declarations.h"
#include "model/code_layer.h"

namespace aw::ts {

// A type with the references that wait for the join.
struct PendingType {
  model::TypeElement element;
  std::optional<NameReference> base;
  std::vector<NameReference> interfaces;
  std::vector<PendingDependency> dependencies;
  friend bool operator==(const PendingType&, const PendingType&) = default;
};

struct PendingMember {
  model::MemberElement element;
  std::vector<PendingDependency> dependencies;
  friend bool operator==(const PendingMember&, const PendingMember&) = default;
};

struct PendingAttribute {
  model::AttributeElement element;
  NameReference attribute;
  friend bool operator==(const PendingAttribute&, const PendingAttribute&) = default;
};

// A call made from a member's body or initializer, placed in the source. (The body walk's own
// record of a call holds a byte offset; this one holds the resolved place.)
struct FileCall {
  std::string from;
  CallReceiver receiver;
  std::string method;
  model::Location location;
  friend bool operator==(const FileCall&, const FileCall&) = default;
};

struct FileCode {
  std::string file;
  std::vector<PendingType> types;
  std::vector<PendingMember> members;
  std::vector<PendingAttribute> attributes;
  std::vector<FileCall> calls;
  std::vector<ExportEntry> exports;
  std::set<std::string> specifiers;
  std::map<std::string, std::string> resolved;
  friend bool operator==(const FileCode&, const FileCode&) = default;
};

// Line starts of a source (at LF only), for 1-based lines and columns counted in characters.
class LineIndex {
 public:
  LineIndex() = default;
  explicit LineIndex(std::string_view source);
  // An offset inside a multi-byte character counts as that character's start; one past the
  // end as the end.
  std::pair<std::uint32_t, std::uint32_t> line_column(std::uint32_t offset) const;
  std::uint32_t line(std::uint32_t offset) const { return line_column(offset).first; }

 private:
  std::string_view source_;
  std::vector<std::uint32_t> starts_;
};

LineIndex build_line_index(std::string_view source);

// Everything the walk of one module reads and writes.
struct ModuleWalkState {
  FileCode code;
  ModuleDeclarations declarations;   // exports, declared and exported names, import bindings
  const LineIndex* lines = nullptr;  // over `source`
  std::string_view source;
  bool typescript = false;
  model::Language language = model::Language::kJavaScript;
  std::vector<std::string> namespace_path;
  std::vector<std::string> type_parameters;
  std::map<std::string, std::size_t, std::less<>> types_by_full_name;
  // The member of each (declaring type, name, static) key, written as the type's length, the
  // static flag, the type and the name.
  std::unordered_map<std::string, std::size_t> members_by_key;
  std::string key_buffer;  // reused for lookups
  // What a body walk can act on in the source, for passing over the rest (`body_marks`).
  std::vector<std::uint32_t> body_marks;
};

// The name at the current position, prefixed by the enclosing namespaces.
std::string qualify_name(const ModuleWalkState& state, std::string_view name);

model::TypeElement new_type_element(const ModuleWalkState& state,
                                    const std::string& qualified_name,
                                    std::string_view name,
                                    std::string_view kind,
                                    std::uint32_t offset,
                                    std::string_view visibility);

// Adds a type; a second declaration of the same full name is merged into the first: its
// interfaces and dependencies are appended, its base taken only when the first has none, its
// element dropped.
void add_pending_type(ModuleWalkState& state, PendingType type);

// "public" when the qualified name is reachable from the module's exports, else "internal".
std::string_view visibility_of(const ModuleWalkState& state, std::string_view qualified_name);

// The place of a byte offset, with the module's language and path.
model::Location location_at(const ModuleWalkState& state, std::uint32_t offset);

}  // namespace aw::ts
