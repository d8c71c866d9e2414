// Which predicates mean something for which language and selected kind, in words.
#include <initializer_list>

#include "config/elements.h"

namespace aw::config {

namespace {

using model::Language;

struct Note {
  std::initializer_list<std::string_view> predicates;
  int note_class;
  std::string_view text;
};

// Both language tables and the module column of `kind_reasons` are filled from this array, so a
// name added here gets a note in all three places.
constexpr std::string_view kAssemblyForms[] = {
    "haveAssemblyQualifiedName",           "haveAssemblyQualifiedNameMatching",
    "haveAssemblyQualifiedNameStartingWith", "haveAssemblyQualifiedNameEndingWith",
    "haveAssemblyQualifiedNameContaining", "resideInAssembly",
    "resideInAssemblyMatching"};
constexpr std::string_view kAttributeArguments[] = {
    "haveAttributeWithArguments", "haveAttributeWithNamedArguments",
    "haveAnyAttributesWithArguments", "haveAnyAttributesWithNamedArguments"};
// `python_notes` and `kind_reasons` take all twelve names at once. `script_notes` doesn't use this
// array: it lists the same twelve by hand, because six of them mean something there and six don't.
// A change here has to be repeated there.
constexpr std::string_view kAccessLevelAccessors[] = {
    "havePublicGetter",    "haveProtectedGetter",         "haveInternalGetter",
    "haveProtectedInternalGetter", "havePrivateGetter",   "havePrivateProtectedGetter",
    "havePublicSetter",    "haveProtectedSetter",         "haveInternalSetter",
    "haveProtectedInternalSetter", "havePrivateSetter",   "havePrivateProtectedSetter"};

using NoteTable = std::array<std::optional<LanguageNote>, kPredicateCount>;

// `name` must be an exact table name: the lookup result is dereferenced unchecked, so a
// misspelling is undefined behaviour when the table is first built, not a compile error. A second
// call for the same name replaces the first note.
void put(NoteTable& t, std::string_view name, int note_class, std::string_view text) {
  t[*find_predicate(name)] = LanguageNote{note_class, text};
}
// Counterpart of `put_list` for the shared arrays above, which don't convert to an
// `initializer_list`; N is deduced from the array.
template <std::size_t N>
void put_all(NoteTable& t, const std::string_view (&names)[N], int c, std::string_view text) {
  for (std::string_view n : names) {
    put(t, n, c, text);
  }
}
void put_list(NoteTable& t, std::initializer_list<std::string_view> names, int c,
              std::string_view text) {
  for (std::string_view n : names) {
    put(t, n, c, text);
  }
}

NoteTable script_notes() {
  // All 77 slots start empty, and a slot that no call below fills stays empty, which callers
  // receive as "no remark". `enums` and `abstract`, for example, get no note in this table.
  NoteTable t{};
  put_list(t, {"public", "internal"}, 1,
           "reads `export`: an exported declaration is public, any other internal to its module");
  put_list(t, {"private", "protected"}, 1,
           "reads the `private` and `protected` modifiers and `#private` names on class members");
  put_list(t, {"protectedInternal", "privateProtected"}, 2, "the language has no such access level");
  put_all(t, kAssemblyForms, 2, "the language has no assemblies");
  put_list(t, {"resideInNamespace", "resideInNamespaceMatching"}, 1,
           "the namespace is the module's path");
  put_list(t, {"haveAnyAttributes", "onlyHaveAttributes"}, 1, "reads decorators");
  put_all(t, kAttributeArguments, 1, "reads decorator arguments");
  put_list(t, {"assignableTo", "implementInterface", "implementAnyInterfaces"}, 1,
           "reads `extends` and `implements`");
  put_list(t, {"structs", "valueTypes"}, 2, "the language has no value types");
  put(t, "sealed", 2, "the language cannot forbid subclassing");
  put(t, "record", 2, "the language has no record types");
  put_list(t, {"immutable", "readOnly"}, 1, "reads `readonly` fields and get-only accessors");
  put(t, "virtual", 2, "every method can be overridden");
  put(t, "haveReturnType", 1, "reads the return type annotation");
  put(t, "haveDependencyInMethodBodyTo", 1, "reads `new` expressions in method bodies");
  // Accessors are split by access level: public, protected and private can be answered from the
  // source, so they are class 1 here, while the levels involving `internal` get class 2 below.
  put_list(t,
           {"haveGetter", "haveSetter", "havePublicGetter", "haveProtectedGetter",
            "havePrivateGetter", "havePublicSetter", "haveProtectedSetter", "havePrivateSetter"},
           1, "reads `get` and `set` accessors");
  put(t, "haveInitOnlySetter", 2, "the language has no init-only setters");
  put_list(t,
           {"haveInternalGetter", "haveProtectedInternalGetter", "havePrivateProtectedGetter",
            "haveInternalSetter", "haveProtectedInternalSetter", "havePrivateProtectedSetter"},
           2, "the language has no such access level");
  return t;
}

NoteTable python_notes() {
  NoteTable t{};
  put_list(t, {"public", "private"}, 1,
           "reads the leading underscore: `_name` is private, any other name public");
  // Unlike in the script table, `protected` and `internal` are class 2 here, since one underscore
  // convention can only tell private from public.
  put_list(t, {"protected", "internal", "protectedInternal", "privateProtected"}, 2,
           "the language has only the leading-underscore convention");
  put_all(t, kAssemblyForms, 2, "the language has no assemblies");
  put_list(t, {"resideInNamespace", "resideInNamespaceMatching"}, 1,
           "the namespace is the dotted module path");
  put_list(t, {"callAny", "haveDependencyInMethodBodyTo", "calledBy"}, 2,
           "method bodies are not analysed");
  put_list(t, {"haveAnyAttributes", "onlyHaveAttributes"}, 1, "reads decorators");
  put_all(t, kAttributeArguments, 1, "reads decorator arguments");
  put_list(t, {"assignableTo", "implementInterface", "implementAnyInterfaces"}, 1,
           "reads base classes");
  put(t, "enums", 2, "enumerations are ordinary classes");
  put_list(t, {"structs", "valueTypes"}, 2, "the language has no value types");
  put(t, "abstract", 1, "an `ABC` base or an `@abstractmethod`");
  put(t, "sealed", 2, "the language cannot forbid subclassing");
  put(t, "record", 2, "the language has no record types");
  put(t, "immutable", 1, "`@dataclass(frozen=True)`");
  put(t, "generic", 2, "generic parameters are not recorded");
  put(t, "static", 1, "`@staticmethod` and `@classmethod`");
  put(t, "readOnly", 1, "a `@property` without a setter");
  put(t, "constructor", 1, "`__init__`");
  put(t, "virtual", 2, "every method can be overridden");
  put(t, "haveReturnType", 2, "return annotations are not recorded");
  // Whether a getter or setter exists can be answered, so these two are class 1; asking for the
  // access level of either is class 2 for all twelve names in the shared array.
  put_list(t, {"haveGetter", "haveSetter"}, 1, "`@property` and `@name.setter`");
  put(t, "haveInitOnlySetter", 2, "accessors have no access level of their own");
  put_all(t, kAccessLevelAccessors, 2, "accessors have no access level of their own");
  return t;
}

// Has to equal the number of `SelectKind` enumerators, because the enumerator's value is used
// directly as the column: `kType` is column 0 and `kModule` column 9. A new kind needs a larger
// value here.
constexpr std::size_t kKinds = 10;
using KindTable = std::array<std::array<std::optional<std::string_view>, kKinds>, kPredicateCount>;

// Fills the cross product of names and kinds: `sealed` and `record` with the four member kinds
// sets eight cells. A later call for the same cell overwrites the earlier text. The names carry
// the same precondition as in `put`.
void reason(KindTable& t,
            std::initializer_list<std::string_view> names,
            std::initializer_list<SelectKind> kinds,
            std::string_view text) {
  for (std::string_view n : names) {
    for (SelectKind k : kinds) {
      t[*find_predicate(n)][static_cast<std::size_t>(k)] = text;
    }
  }
}
template <std::size_t N>
void reason_all(KindTable& t,
                const std::string_view (&names)[N],
                std::initializer_list<SelectKind> kinds,
                std::string_view text) {
  for (std::string_view n : names) {
    reason(t, {n}, kinds, text);
  }
}

// A filled cell says why the predicate makes no sense for that kind; an empty one means there is
// no objection. The calls below target separate cells, so their order doesn't matter as long as
// that stays true.
KindTable kind_reasons() {
  using K = SelectKind;
  KindTable t{};
  // `auto` deduces an `initializer_list` here, whose elements live only as long as this variable.
  // It can be passed down to `reason` but must not be stored or returned.
  const auto kMembers = {K::kMember, K::kField, K::kMethod, K::kProperty};
  // Together with `kMembers` this covers the ten kinds with no overlap, so a new kind has to be
  // put in one of the two lists.
  const auto kNotMember = {K::kType,      K::kClass,  K::kInterface, K::kAttribute,
                           K::kFunction,  K::kModule};
  reason(t, {"public", "private", "protected", "internal", "protectedInternal", "privateProtected"},
         {K::kModule}, "a module has no visibility of its own");
  reason_all(t, kAssemblyForms, {K::kModule}, "a module is not in an assembly; its types are");
  reason(t, {"callAny"}, {K::kModule}, "a module makes no calls; its members do");
  reason(t, {"haveAnyAttributes", "onlyHaveAttributes"}, {K::kModule},
         "a module carries no attributes; its declarations do");
  reason_all(t, kAttributeArguments, {K::kModule},
             "a module carries no attributes; its declarations do");
  // The same thirteen names are used three times, with a text for members, functions and modules
  // in turn. `abstract`, `static` and the like are kept out because they can apply to some members
  // and need narrower calls.
  const std::initializer_list<std::string_view> type_only = {"assignableTo",      "implementInterface",      "implementAnyInterfaces",
                          "enums",             "structs",                 "valueTypes",
                          "nested",            "nestedIn",                "haveMemberWithName",
                          "haveFieldMemberWithName", "haveMethodMemberWithName",
                          "havePropertyMemberWithName", "generic"};
  reason(t, type_only, kMembers, "a member is not a type");
  reason(t, type_only, {K::kFunction}, "a function is not a type");
  reason(t, {"abstract", "sealed", "record", "immutable", "static"}, {K::kFunction},
         "a function is not a type");
  reason(t, type_only, {K::kModule}, "a module is not a type");
  reason(t, {"abstract", "sealed", "record", "immutable", "static"}, {K::kModule},
         "a module is not a type");
  reason(t, {"abstract"}, {K::kField}, "a field cannot be abstract");
  reason(t, {"sealed", "record"}, {K::kInterface}, "an interface is neither sealed nor a record");
  reason(t, {"sealed", "record"}, kMembers, "a member is not a type");
  reason(t, {"declaredIn"}, kNotMember, "only a member is declared in a type");
  // With the next call this leaves only `kMember`, `kField` and `kProperty` empty. `kMember` gets
  // no reason because a selection of members may contain fields and properties.
  reason(t, {"readOnly"}, kNotMember, "only a field or property is read-only");
  reason(t, {"readOnly"}, {K::kMethod}, "a method is never read-only; a field or property is");
  // `kMethod` and `kMember` are the two kinds left out: a selection of members can include
  // methods, so the predicate may still match something.
  reason(t, {"constructor", "haveReturnType", "haveDependencyInMethodBodyTo", "calledBy"},
         {K::kType, K::kClass, K::kInterface, K::kAttribute, K::kField, K::kProperty,
          K::kFunction, K::kModule},
         "only a method has this");
  reason(t, {"virtual"}, kNotMember, "only a method or property is virtual");
  reason(t, {"virtual"}, {K::kField}, "a field cannot be virtual");
  // Leaves out `kProperty` and also `kMember`, since selected members may include properties.
  const auto every_but_member_property = {K::kType,   K::kClass,    K::kInterface, K::kAttribute,
                                          K::kField,  K::kMethod,   K::kFunction,  K::kModule};
  reason(t, {"haveGetter", "haveSetter", "haveInitOnlySetter"}, every_but_member_property,
         "only a property has accessors");
  reason_all(t, kAccessLevelAccessors, every_but_member_property, "only a property has accessors");
  // `kMember` is listed here, unlike in the accessor calls, because no member of any sort is a
  // type. The five kinds named in the text are the ones left empty.
  reason(t, {"adhereToPlantUmlDiagram"},
         {K::kMember, K::kField, K::kMethod, K::kProperty, K::kModule},
         "a diagram's components hold types; select `type`, `class`, `interface`, `attribute` or "
         "`function`");
  return t;
}

}  // namespace

std::optional<LanguageNote> explain_predicate_for_language(std::size_t entry, Language language) {
  // Both tables are built on the first call, whatever the language, and are then shared;
  // initialisation of function-local statics is thread-safe. The texts are views of string
  // literals, so a returned note stays valid for the whole run.
  static const NoteTable kScript = script_notes();
  static const NoteTable kPython = python_notes();
  // Has to come before the indexing below, as `std::array::operator[]` does no bounds check.
  // Position 76 is the last valid one.
  if (entry >= kPredicateCount) {
    return std::nullopt;
  }
  switch (language) {
    case Language::kTypeScript:
    case Language::kJavaScript:
      return kScript[entry];
    case Language::kPython:
      return kPython[entry];
    case Language::kDotnet:
      return std::nullopt;
  }
  // Reached only for a value that matches no case. Leaving out `default` lets the compiler warn
  // when an enumerator is not handled.
  return std::nullopt;
}

std::optional<std::string_view> explain_predicate_for_kind(std::size_t entry, SelectKind kind) {
  static const KindTable kReasons = kind_reasons();
  if (entry >= kPredicateCount) {
    return std::nullopt;
  }
  // Only `entry` is range-checked; `kind` must be one of the ten enumerators, since its value
  // picks the column.
  return kReasons[entry][static_cast<std::size_t>(kind)];
}

}  // namespace aw::config
