// The facts of one C# source file and the kept records that carry them between runs.
//
// Every record lists its keys once in `describe`; the kept-record reader and writer are the
// shared record visitors. Kept records are written as compact JSON and read in map or array
// form: unknown keys are skipped, repeated keys refused, arrays and objects nest at most 127
// levels.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "model/cache_parts.h"
#include "model/record.h"
#include "model/vocabulary.h"

namespace aw::dotnet {

using model::Warning;

// How deep declarations may nest, and how many dotted parts a scope's namespace may have. A
// file beyond these bounds gets a warning instead of facts; a kept record beyond them is none.
inline constexpr std::size_t kMaxNesting = 64;
inline constexpr std::string_view kTooDeepMessage = "declarations nest deeper than 64 levels";

// What kind of type a declaration declares.
enum class DeclarationKind : std::uint8_t { kClass, kStruct, kInterface, kEnum, kDelegate };

// The syntactic role of a referenced name.
enum class ReferenceKind : std::uint8_t {
  kBase,
  kAttribute,
  kField,
  kSignature,
  kTypeOf,
  kGenericArgument,
  kBody,
};

}  // namespace aw::dotnet

namespace aw::model {
template <>
struct Vocabulary<dotnet::DeclarationKind> {
  static constexpr std::string_view kName = "DeclarationKind";
  static constexpr bool kVariantWords = true;
  static constexpr std::array<WordEntry<dotnet::DeclarationKind>, 5> kWords{{
      {dotnet::DeclarationKind::kClass, "class"},
      {dotnet::DeclarationKind::kStruct, "struct"},
      {dotnet::DeclarationKind::kInterface, "interface"},
      {dotnet::DeclarationKind::kEnum, "enum"},
      {dotnet::DeclarationKind::kDelegate, "delegate"},
  }};
};
template <>
struct Vocabulary<dotnet::ReferenceKind> {
  static constexpr std::string_view kName = "ReferenceKind";
  static constexpr bool kVariantWords = true;
  static constexpr std::array<WordEntry<dotnet::ReferenceKind>, 7> kWords{{
      {dotnet::ReferenceKind::kBase, "base"},
      {dotnet::ReferenceKind::kAttribute, "attribute"},
      {dotnet::ReferenceKind::kField, "field"},
      {dotnet::ReferenceKind::kSignature, "signature"},
      {dotnet::ReferenceKind::kTypeOf, "type-of"},
      {dotnet::ReferenceKind::kGenericArgument, "generic-argument"},
      {dotnet::ReferenceKind::kBody, "body"},
  }};
};
}  // namespace aw::model

namespace aw::dotnet {

using model::kElementRequired;
using model::kNullWhenAbsent;
using model::kOmitEmpty;
using model::kOmitFalse;
using model::UnknownKeys;

// One dotted part of a type name: its identifier and the number of type arguments written on
// it. Written as the pair [name, arity].
struct NameSegment {
  std::string name;
  std::uint32_t arity = 0;
  friend auto operator<=>(const NameSegment&, const NameSegment&) = default;
  friend bool operator==(const NameSegment&, const NameSegment&) = default;
};

// One using directive.
struct Using {
  std::vector<std::string> target;
  std::optional<std::string> alias;
  bool is_static = false;
  bool global = false;
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  static constexpr std::string_view kName = "Using";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("target", self.target);
    v.optional("alias", self.alias, kNullWhenAbsent | kElementRequired);
    v.field("is_static", self.is_static);
    v.field("global", self.global);
    v.field("line", self.line);
    v.field("column", self.column);
  }
  friend bool operator==(const Using&, const Using&) = default;
};

// One namespace scope: index 0 of a file is its root scope.
struct Scope {
  std::string namespace_name;
  std::optional<std::uint64_t> parent;
  std::vector<Using> usings;

  static constexpr std::string_view kName = "Scope";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("namespace", self.namespace_name);
    v.optional("parent", self.parent, kNullWhenAbsent | kElementRequired);
    v.field("usings", self.usings);
  }
  static std::string check(const Scope& s);
  friend bool operator==(const Scope&, const Scope&) = default;
};

// One type declared in a file.
struct Declaration {
  std::string namespace_name;
  std::vector<NameSegment> outer;
  std::string name;
  std::uint32_t arity = 0;
  DeclarationKind kind = DeclarationKind::kClass;
  std::uint32_t line = 0;
  bool constructor = false;
  bool bodies = false;
  std::vector<std::string> constants;
  std::vector<std::string> extensions;
  // The simple name of each extension's receiver type, in the order of `extensions`, written
  // as a call's `receiver` is; empty where any receiver fits (a type parameter, object) or it
  // was not read. A record without the list knows no receiver.
  std::vector<std::string> extension_receivers;
  // The fields and properties the body declares, each whose declared type is not its own name
  // (`Color Color` may still mean the type): a simple name written as a value inside the type,
  // a partial part of it or a type derived from it is that member, not a type.
  std::vector<std::string> members;

  static constexpr std::string_view kName = "Declaration";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("namespace", self.namespace_name);
    v.field("outer", self.outer);
    v.field("name", self.name);
    v.field("arity", self.arity);
    v.field("kind", self.kind);
    v.field("line", self.line);
    v.field("constructor", self.constructor);
    v.defaulted("bodies", self.bodies);
    v.defaulted("constants", self.constants, kOmitEmpty);
    v.defaulted("extensions", self.extensions, kOmitEmpty);
    v.defaulted("extension_receivers", self.extension_receivers, kOmitEmpty);
    v.defaulted("members", self.members, kOmitEmpty);
  }
  static std::string check(const Declaration& d);
  friend bool operator==(const Declaration&, const Declaration&) = default;
};

// One use of a name that may denote a type.
struct Reference {
  std::vector<NameSegment> segments;
  std::optional<std::string> qualifier;
  std::uint64_t scope = 0;
  std::optional<std::uint64_t> enclosing;
  ReferenceKind kind = ReferenceKind::kBody;
  bool member = false;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // A simple name written where a value stands, or a name chain in an expression whose first
  // name is such a simple name, that no local, parameter or member of its own file binds: a
  // member of a partial part or a base declared elsewhere may still.
  bool value = false;

  static constexpr std::string_view kName = "Reference";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("segments", self.segments);
    v.optional("qualifier", self.qualifier, kNullWhenAbsent | kElementRequired);
    v.field("scope", self.scope);
    v.optional("enclosing", self.enclosing, kNullWhenAbsent | kElementRequired);
    v.field("kind", self.kind);
    v.defaulted("member", self.member);
    v.field("line", self.line);
    v.field("column", self.column);
    v.defaulted("value", self.value, kOmitFalse);
  }
  // The record order: field by field in key order.
  friend auto operator<=>(const Reference&, const Reference&) = default;
  friend bool operator==(const Reference&, const Reference&) = default;
};

// One member-style invocation.
struct Call {
  std::string name;
  std::uint64_t scope = 0;
  std::optional<std::uint64_t> enclosing;
  bool member = false;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // The simple name of the receiver's type where the file itself says it (a local, parameter,
  // field or property declared with its type, `this`, a literal, `new T(...)`, a cast, a call of
  // a method the enclosing type declares), keywords written as their System names ("String" for
  // string, "Int32[]" for int[]); empty where the file does not say.
  std::string receiver;

  static constexpr std::string_view kName = "Call";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.field("scope", self.scope);
    v.optional("enclosing", self.enclosing, kNullWhenAbsent | kElementRequired);
    v.defaulted("member", self.member);
    v.field("line", self.line);
    v.field("column", self.column);
    v.defaulted("receiver", self.receiver, kOmitEmpty);
  }
  friend auto operator<=>(const Call&, const Call&) = default;
  friend bool operator==(const Call&, const Call&) = default;
};

// The facts of one .cs file.
struct FileFacts {
  std::vector<Declaration> declarations;
  std::vector<Scope> scopes;
  std::vector<Reference> references;
  std::vector<Call> calls;
  bool top_level = false;
  bool syntax_errors = false;

  static constexpr std::string_view kName = "FileFacts";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("declarations", self.declarations);
    v.field("scopes", self.scopes);
    v.field("references", self.references);
    v.defaulted("calls", self.calls, kOmitEmpty);
    v.field("top_level", self.top_level);
    v.field("syntax_errors", self.syntax_errors);
  }
  friend bool operator==(const FileFacts&, const FileFacts&) = default;
};

// One project of the project table.
struct KeptProject {
  std::string path;
  bool is_test = false;
  // Package name and version, ordered by the ASCII-lower-cased name.
  std::vector<std::pair<std::string, std::optional<std::string>>> packages;
  std::vector<std::uint64_t> sees;

  static constexpr std::string_view kName = "KeptProject";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("path", self.path);
    v.field("is_test", self.is_test);
    v.field("packages", self.packages);
    v.defaulted("sees", self.sees, kOmitEmpty);
  }
  friend bool operator==(const KeptProject&, const KeptProject&) = default;
};

// The project table of one source-mode run.
struct Table {
  std::vector<KeptProject> projects;
  std::vector<Warning> warnings;
  std::optional<std::string> solution;

  static constexpr std::string_view kName = "Table";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("projects", self.projects);
    v.field("warnings", self.warnings);
    v.optional("solution", self.solution);
  }
  friend bool operator==(const Table&, const Table&) = default;
};

// The kept record of one parsed .cs file.
struct Kept {
  std::optional<std::uint64_t> project;
  std::optional<Table> table;
  FileFacts facts;

  static constexpr std::string_view kName = "Kept";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("project", self.project);
    v.optional("table", self.table);
    v.field("facts", self.facts);
  }
  friend bool operator==(const Kept&, const Kept&) = default;
};

// The record as compact JSON. Fails only on a warning path that is not valid UTF-8
// ("path contains invalid UTF-8 characters").
Result<std::string> write_kept_record(const Kept& kept);

// The record of a kept text; none for any fault, without a message.
std::optional<Kept> read_kept_text(std::string_view text);

// The record that a kept file state holds as its JSON string `code`; none when there is no
// such string or it does not read as a record.
std::optional<Kept> read_kept_record(const model::FileState& state);

}  // namespace aw::dotnet

namespace aw::model {
// A name segment is the two-element array [name, arity].
template <>
struct JsonCodec<dotnet::NameSegment> {
  using Pair = std::pair<std::string, std::uint32_t>;
  static bool read(JsonReader& in, dotnet::NameSegment& out) {
    Pair p;
    if (!JsonCodec<Pair>::read(in, p)) {
      return false;
    }
    out.name = std::move(p.first);
    out.arity = p.second;
    return true;
  }
  static bool read(JsonValueReader& in, JsonValue& v, dotnet::NameSegment& out) {
    Pair p;
    if (!JsonCodec<Pair>::read(in, v, p)) {
      return false;
    }
    out.name = std::move(p.first);
    out.arity = p.second;
    return true;
  }
  static void write(JsonTextWriter& w, const dotnet::NameSegment& v) {
    w.begin_array();
    w.element();
    w.string(v.name);
    w.element();
    JsonCodec<std::uint32_t>::write(w, v.arity);
    w.end_array();
  }
  static JsonValue to_value(const dotnet::NameSegment& v) {
    return JsonCodec<Pair>::to_value(Pair(v.name, v.arity));
  }
};
}  // namespace aw::model
