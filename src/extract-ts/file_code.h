// The code layer of one JavaScript or TypeScript module: its types, members, attributes and
// calls as far as the module itself knows them, with every name it uses kept in written form
// until the join across modules resolves it. Built in one pass by the walk of the module.
#pragma once

#include <atomic>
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

#include "base/release_arena.h"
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

// The record of one module as it waits for the merge, beside every other module's: the same
// facts as a `FileCode`, with the texts of its types and members held as the shared texts the
// walk made (each text once in the process, whatever records hold it), positions and flags as
// small integers, and the fields that modules seldom fill kept out of line. `pack_file_code`
// and `unpack_file_code` convert exactly both ways; packing is deterministic, so two records are
// equal exactly when their `FileCode`s are.
//
// Packing lists a module's types and members in the merged layer's order (`model::type_order_less`
// and `model::member_order_less`, equal ones as the `FileCode` lists them) when the `FileCode`'s
// order can be found again without a place kept per element: when it is the order of the
// elements' places in the source. The walk lists them so. The merge then never sorts one
// module's elements among themselves; packing does it on the walk's workers.

// How a record lists its types or its members.
enum class PackedOrder : std::uint8_t {
  kWalk,     // as the `FileCode` does, which may not be the merged order
  kMerged,   // as the `FileCode` does, which is the merged order
  kByPlace,  // in the merged order; the `FileCode` lists them by line and then column, all
             // distinct
};

// A stretch of one of the record's out-of-line lists.
struct PackedRange {
  std::uint32_t begin = 0;
  std::uint32_t count = 0;
  friend bool operator==(const PackedRange&, const PackedRange&) = default;
};

struct PackedLocation {
  model::SharedText file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  model::Language language = model::Language::kTypeScript;
  std::uint8_t present = 0;  // bit 0: line, bit 1: column
  friend bool operator==(const PackedLocation&, const PackedLocation&) = default;
};

// An optional flag: 0 absent, 1 false, 2 true.
using PackedFlag = std::uint8_t;

// A record's types keep their references and dependencies in type order: each type's base (when
// it has one) and then its interfaces follow the references of the type before it, and its
// dependencies follow that type's dependencies, the first type's at the start. The merge
// relies on it.
struct PackedType {
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  model::SharedString full_name;
  model::SharedString name;
  model::SharedText namespace_name;
  model::SharedText base_type;
  PackedLocation location;
  PackedFlag is_sealed = 0;
  PackedFlag is_abstract = 0;
  PackedFlag is_static = 0;
  PackedFlag is_record = 0;
  PackedFlag is_nested = 0;
  PackedFlag is_generic = 0;
  PackedFlag immutable = 0;
  PackedFlag value_type = 0;
  PackedFlag referenced = 0;
  // The kind and visibility as the element holds them (a text that is not a fixed word stays in
  // the element's box, so in `rest`).
  std::uint8_t kind_word = 0;
  std::uint8_t visibility_word = 0;
  std::uint32_t rest = kNone;  // in `rare_types`: the other fields, when any is set
  std::uint32_t base = kNone;  // in `references`
  PackedRange interfaces;      // in `references`
  PackedRange dependencies;    // in `dependencies`
  friend bool operator==(const PackedType&, const PackedType&) = default;
};

// A record's members keep their parameter types and dependencies in member order too: each
// member's parameter types follow those of the member before it in `texts`, the first member's
// at the start, and its dependencies follow that member's dependencies, the first member's right
// after the last type's. So a member holds only their numbers, and a reader finds where they
// begin by walking the members in order. The merge relies on it.
struct PackedMember {
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  model::SharedString declaring_type;
  model::SharedString name;
  model::SharedText return_type;
  PackedLocation location;
  // The four flags in one byte, beside the form of the full name and the kind and visibility
  // as the element holds them (a text that is not a fixed word, and the full name's text of its
  // own, stay in the element's box, so in `rest`).
  PackedFlag is_static : 2 = 0;
  PackedFlag is_virtual : 2 = 0;
  PackedFlag is_abstract : 2 = 0;
  PackedFlag is_readonly : 2 = 0;
  model::FullNameForm full_name_form = model::FullNameForm::kAbsent;
  std::uint8_t kind_word = 0;
  std::uint8_t visibility_word = 0;
  std::uint32_t rest = kNone;              // in `rare_members`: the other fields, when any is set
  std::uint32_t parameter_type_count = 0;  // in `texts`
  std::uint32_t dependency_count = 0;      // in `dependencies`
  friend bool operator==(const PackedMember&, const PackedMember&) = default;
};

// A member waits for the merge in 44 bytes: six million of them at once in a large tree.
static_assert(sizeof(PackedMember) == 44);

// The lists of the types and members, which hold most of a record, lie in room that goes back to
// the system as the merge consumes the records, so that the merged lists take its place. The
// merge consumes every record's types before any record's members, so the two lie apart.
template <class T, std::size_t Room>
using PackedList = std::vector<T, base::ReleaseAllocator<T, Room>>;

struct PackedFileCode {
  std::string file;
  PackedList<PackedType, 0> types;
  PackedList<PackedMember, 1> members;
  std::vector<model::SharedString> texts;  // the members' parameter types
  std::vector<NameReference> references;
  std::vector<PendingDependency> dependencies;
  // Elements that hold only the fields the packed forms leave out.
  std::vector<model::TypeElement> rare_types;
  std::vector<model::MemberElement> rare_members;
  std::vector<PendingAttribute> attributes;
  std::vector<FileCall> calls;
  std::vector<ExportEntry> exports;
  std::set<std::string> specifiers;
  std::map<std::string, std::string> resolved;
  PackedOrder type_order = PackedOrder::kWalk;
  PackedOrder member_order = PackedOrder::kWalk;
  // Whether the declaring type of every member starts with `file` and "#", as the full names of
  // the module's own types do: the merge then ranks the members without reading their texts.
  bool members_in_file = false;

  friend bool operator==(const PackedFileCode&, const PackedFileCode&) = default;
};

// A packed member's kind and full name, as its element gives them.
std::string_view packed_member_kind(const PackedFileCode& code, const PackedMember& member);
model::FullName packed_member_full_name(const PackedFileCode& code, const PackedMember& member);

// The record consumed.
PackedFileCode pack_file_code(FileCode code);
FileCode unpack_file_code(const PackedFileCode& code);

// One element of a packed record, built afresh; its references stay in the record. A member's
// parameter types begin at `first_parameter_type` in `texts` (see `PackedMember`).
model::TypeElement unpack_type_element(const PackedFileCode& code, const PackedType& type);
model::MemberElement unpack_member_element(const PackedFileCode& code,
                                           const PackedMember& member,
                                           std::uint32_t first_parameter_type);
// The same, moving out of the record what the element holds, which the record then lacks.
model::TypeElement take_type_element(PackedFileCode& code, PackedType& type);
model::MemberElement take_member_element(PackedFileCode& code,
                                         PackedMember& member,
                                         std::uint32_t first_parameter_type);

// Line starts of a source (at LF only), for 1-based lines and columns counted in characters.
// Queries may come in any order and from several threads at once; those in order of offset,
// as a walk makes them, are the cheap ones.
class LineIndex {
 public:
  LineIndex() = default;
  explicit LineIndex(std::string_view source);
  // Over a piece of a text that starts a line: the piece's first line is `first_line` of the
  // text, and its columns are the text's.
  LineIndex(std::string_view source, std::uint32_t first_line);
  // A copy or move starts with no last query.
  LineIndex(const LineIndex& other)
      : source_(other.source_), starts_(other.starts_), first_line_(other.first_line_) {}
  LineIndex(LineIndex&& other) noexcept
      : source_(other.source_), starts_(std::move(other.starts_)), first_line_(other.first_line_) {}
  LineIndex& operator=(const LineIndex& other) { return *this = LineIndex(other); }
  LineIndex& operator=(LineIndex&& other) noexcept {
    source_ = other.source_;
    starts_ = std::move(other.starts_);
    first_line_ = other.first_line_;
    last_line_.store(0, std::memory_order_relaxed);
    return *this;
  }
  // An offset inside a multi-byte character counts as that character's start; one past the
  // end as the end.
  std::pair<std::uint32_t, std::uint32_t> line_column(std::uint32_t offset) const;
  std::uint32_t line(std::uint32_t offset) const { return line_column(offset).first; }

 private:
  std::string_view source_;
  std::vector<std::uint32_t> starts_;
  std::uint32_t first_line_ = 1;
  // The line (from 0) of the last query: the next one mostly lies on it or soon after it.
  mutable std::atomic<std::uint32_t> last_line_ = 0;
};

LineIndex build_line_index(std::string_view source);

// Numbers by text for the keys of one module, with no block of memory per key: the keys' bytes
// in one buffer, and an open-addressed table of their hashes and places, at most half full.
class KeyNumbers {
 public:
  // The number of `key`; a key not seen before takes `fresh`. Gives whether it was new.
  std::pair<std::size_t, bool> find_or_add(std::string_view key, std::size_t fresh);
  // Gives `key` the number `number` from now on; a key without one stays without.
  void renumber(std::string_view key, std::size_t number);

 private:
  static constexpr std::uint32_t kFree = UINT32_MAX;
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t at = kFree;  // where the key's bytes start, or kFree
    std::uint32_t size = 0;
    std::size_t number = 0;
  };
  // The slot that holds `key`, or the free one where it would go; the table has room.
  Slot& slot_of(std::string_view key, std::uint64_t hash);
  void grow();

  std::string bytes_;
  std::vector<Slot> slots_;  // a power of two of them, or none
  std::size_t count_ = 0;
};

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
  KeyNumbers types_by_full_name;
  // The member of each (declaring type, name, static) key, written as the type's length, the
  // static flag, the type and the name.
  KeyNumbers members_by_key;
  std::string key_buffer;  // reused for lookups
  // The module's path as the places of its elements share it; made by the first place.
  mutable model::SharedText shared_file;
  // What a body walk can act on in the source, for passing over the rest (`body_marks`).
  std::vector<std::uint32_t> body_marks;
};

// The name at the current position, prefixed by the enclosing namespaces.
std::string qualify_name(const ModuleWalkState& state, std::string_view name);

// The shared text of `text`, through this thread's texts made last: names and the types members
// return repeat from element to element, and a text found there is taken without a look-up in
// the process's table (and its lock). The second form takes the text's
// `std::hash<std::string_view>`, where the caller has it already.
model::SharedText recent_text(std::string_view text);
model::SharedText recent_text(std::string_view text, std::size_t hash);

model::TypeElement new_type_element(const ModuleWalkState& state,
                                    const std::string& qualified_name,
                                    std::string_view name,
                                    std::string_view kind,
                                    std::uint32_t offset,
                                    std::string_view visibility);
// Sets the fields of `e`, an element made with no field set, as `new_type_element` makes them:
// for an element that already stands where it is kept.
void fill_type_element(model::TypeElement& e,
                       const ModuleWalkState& state,
                       const std::string& qualified_name,
                       std::string_view name,
                       std::string_view kind,
                       std::uint32_t offset,
                       std::string_view visibility);

// Adds a type; a second declaration of the same full name is merged into the first: its
// interfaces and dependencies are appended, its base taken only when the first has none, its
// element dropped.
void add_pending_type(ModuleWalkState& state, PendingType&& type);

// "public" when the qualified name is reachable from the module's exports, else "internal".
std::string_view visibility_of(const ModuleWalkState& state, std::string_view qualified_name);

// The place of a byte offset, with the module's language and path.
model::Location location_at(const ModuleWalkState& state, std::uint32_t offset);

}  // namespace aw::ts
