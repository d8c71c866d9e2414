// The code layer of the result document: types, members, attributes and calls with their
// inline source positions, and the merge and canonical order of layers.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "model/box.h"
#include "model/compact_list.h"
#include "model/compact_optional.h"
#include "model/element_dependency.h"
#include "model/json_value.h"
#include "model/record.h"
#include "model/shared_text.h"
#include "model/vocab.h"

namespace aw::model {

// Where a code element stands. Written inline as the element's own `language`, `file`, `line`,
// `column` keys, never as a nested object. The file is shared by the copies of a location, so
// the elements of one file hold its path once. Made as {language, file, line, column}.
//
// Declared with the file first and the language last, so that the place ends in a byte of
// padding: an element that holds its place as [[no_unique_address]] keeps a one-byte field
// there rather than in room of its own.
struct Location {
  SharedText file;
  OptionalPosition line;
  OptionalPosition column;
  Language language = Language::kTypeScript;

  Location() = default;
  Location(Language language_in,
           SharedText file_in,
           OptionalPosition line_in = std::nullopt,
           OptionalPosition column_in = std::nullopt)
      : file(std::move(file_in)), line(line_in), column(column_in), language(language_in) {}

  static constexpr std::string_view kName = "Location";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("language", self.language);
    v.optional("file", self.file);
    v.optional("line", self.line);
    v.optional("column", self.column);
  }

  friend bool operator==(const Location&, const Location&) = default;
};

// An accessor of a property (get, set or init).
struct Accessor {
  std::string visibility;

  static constexpr std::string_view kName = "Accessor";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("visibility", self.visibility);
  }

  friend bool operator==(const Accessor&, const Accessor&) = default;
};

// The accessors of a property, held together out of line: most members have none.
struct Accessors {
  std::optional<Accessor> getter;
  std::optional<Accessor> setter;
  std::optional<Accessor> init_setter;

  bool empty() const { return !getter && !setter && !init_setter; }
  friend bool operator==(const Accessors&, const Accessors&) = default;
};

// Sets an optional field's slot to the value, or clears it.
template <class Slot, class T>
void set_or_reset(Slot& slot, std::optional<T> value) {
  if (value) {
    slot = std::move(*value);
  } else {
    slot.reset();
  }
}

// Sets one text field of a group held out of line in a box: the box is made when the text holds
// something (is not `T{}`) and dropped when the group's last field is left empty. `Group` has
// `empty()`.
template <class Group, class T>
void put_in_box(Box<Group>& box, T Group::*field, T value) {
  if (value == T{}) {
    if (box) {
      (*box).*field = T{};
      if (box->empty()) {
        box.reset();
      }
    }
    return;
  }
  if (!box) {
    box.emplace();
  }
  (*box).*field = std::move(value);
}

// A slot whose reader reads a text (`Text`: a text or an optional one) and sets the slot to it.
template <class Slot, class Text>
struct SetFromTextCodec {
  static bool read(JsonReader& in, Slot& out) {
    Text text;
    if (!JsonCodec<Text>::read(in, text)) {
      return false;
    }
    out.set(text);
    return true;
  }
  static bool read(JsonValueReader& in, JsonValue& v, Slot& out) {
    Text text;
    if (!JsonCodec<Text>::read(in, v, text)) {
      return false;
    }
    out.set(text);
    return true;
  }
};

// One optional field of a group held out of line in a box, as the readers of its record see
// it: an optional value whose room is the box, made when a value is read into the field and
// dropped when the group's last field goes. `Group` has `empty()`.
template <class Group, class T>
class BoxedSlot {
 public:
  using value_type = T;

  BoxedSlot(Box<Group>& box, std::optional<T> Group::*which) : box_(box), which_(which) {}

  bool has_value() const { return box_ && ((*box_).*which_).has_value(); }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *((*box_).*which_); }
  const T& operator*() const { return *((*box_).*which_); }
  T* operator->() { return &**this; }
  const T* operator->() const { return &**this; }
  T& emplace() {
    if (!box_) {
      box_.emplace();
    }
    return ((*box_).*which_).emplace();
  }
  void reset() {
    if (box_) {
      ((*box_).*which_).reset();
      if (box_->empty()) {
        box_.reset();
      }
    }
  }
  BoxedSlot& operator=(T value) {
    emplace() = std::move(value);
    return *this;
  }

  // The field of `box`; absent when the box is.
  static const std::optional<T>& of(const Box<Group>& box, std::optional<T> Group::*which) {
    static const std::optional<T> kNone;
    return box ? (*box).*which : kNone;
  }
  // Sets the field of `box`, or clears it.
  static void set(Box<Group>& box, std::optional<T> Group::*which, std::optional<T> value) {
    BoxedSlot slot(box, which);
    set_or_reset(slot, std::move(value));
  }

 private:
  Box<Group>& box_;
  std::optional<T> Group::*which_;
};

template <class Group, class T>
struct JsonCodec<BoxedSlot<Group, T>> : OptionalCodec<BoxedSlot<Group, T>, T> {};

// The fields of a member that few members have, held together out of line: its accessors (only
// properties have any, in a box of their own), its kind and visibility when they are not among
// the fixed words, and its full name's text of its own when it has one.
struct MemberRest {
  Box<Accessors> accessors;
  SharedString kind;
  SharedText visibility;
  SharedString full_name_tail;  // the full name's text past the declaring type's, or all of it

  bool empty() const {
    return !accessors && kind.empty() && !visibility && full_name_tail.empty();
  }
  friend bool operator==(const MemberRest&, const MemberRest&) = default;
};

// One accessor of a member, in the box of accessors in the member's box: read and written as
// the optional it stands for.
class AccessorSlot {
 public:
  using value_type = Accessor;
  using Which = std::optional<Accessor> Accessors::*;

  AccessorSlot(Box<MemberRest>& rest, Which which) : rest_(rest), which_(which) {}

  bool has_value() const { return of(rest_, which_).has_value(); }
  explicit operator bool() const { return has_value(); }
  Accessor& operator*() { return *((*(*rest_).accessors).*which_); }
  const Accessor& operator*() const { return *of(rest_, which_); }
  Accessor* operator->() { return &**this; }
  const Accessor* operator->() const { return &**this; }
  Accessor& emplace() {
    if (!rest_) {
      rest_.emplace();
    }
    return BoxedSlot<Accessors, Accessor>((*rest_).accessors, which_).emplace();
  }
  void reset() {
    if (rest_) {
      BoxedSlot<Accessors, Accessor>((*rest_).accessors, which_).reset();
      if (rest_->empty()) {
        rest_.reset();
      }
    }
  }
  AccessorSlot& operator=(Accessor value) {
    emplace() = std::move(value);
    return *this;
  }

  static const std::optional<Accessor>& of(const Box<MemberRest>& rest, Which which) {
    static const std::optional<Accessor> kNone;
    return rest ? BoxedSlot<Accessors, Accessor>::of((*rest).accessors, which) : kNone;
  }
  static void set(Box<MemberRest>& rest, Which which, std::optional<Accessor> value) {
    AccessorSlot slot(rest, which);
    set_or_reset(slot, std::move(value));
  }

 private:
  Box<MemberRest>& rest_;
  Which which_;
};

template <>
struct JsonCodec<AccessorSlot> : OptionalCodec<AccessorSlot, Accessor> {};

// A text that is mostly one of the fixed words (see fixed_word_number), held in a byte of its
// record: 0 when the text is absent (or empty, for a text that is always there), the fixed word's
// number, or kWordApart when it is another text, which then lies in a field of the record's box.
inline constexpr std::uint8_t kWordApart = 0xFF;

template <class Group, class Text>
class WordSlot {
 public:
  using value_type = std::string;

  WordSlot(std::uint8_t& word, Box<Group>& box, Text Group::*apart)
      : word_(word), box_(box), apart_(apart) {}

  bool has_value() const { return word_ != 0; }
  explicit operator bool() const { return has_value(); }
  std::string_view operator*() const { return *of(word_, box_, apart_); }
  void set(std::optional<std::string_view> text) { set(word_, box_, apart_, text); }
  void reset() { set(std::nullopt); }
  WordSlot& operator=(std::string_view text) {
    set(text);
    return *this;
  }

  // The text; absent when the byte is 0.
  static std::optional<std::string_view> of(std::uint8_t word,
                                            const Box<Group>& box,
                                            Text Group::*apart) {
    if (word == 0) {
      return std::nullopt;
    }
    if (word != kWordApart) {
      return fixed_word(word);
    }
    const Text& text = (*box).*apart;
    if constexpr (std::is_same_v<Text, SharedString>) {
      return text.view();
    } else {
      return *text;
    }
  }
  // Sets the byte, and the box's field to the text when it is not a fixed word. An empty text
  // of a kind that is always there is held as the byte 0.
  static void set(std::uint8_t& word,
                  Box<Group>& box,
                  Text Group::*apart_field,
                  std::optional<std::string_view> text) {
    constexpr bool kAlwaysThere = std::is_same_v<Text, SharedString>;
    const std::uint8_t number = text ? fixed_word_number(*text) : 0;
    const bool apart = number == 0 && text && !(kAlwaysThere && text->empty());
    put_in_box(box, apart_field, apart ? Text(*text) : Text());
    word = apart ? kWordApart : number;
  }

 private:
  std::uint8_t& word_;
  Box<Group>& box_;
  Text Group::*apart_;
};

// Reads and writes as an optional text.
template <class Group, class Text>
struct JsonCodec<WordSlot<Group, Text>>
    : OptionalCodec<WordSlot<Group, Text>, std::string_view>,
      SetFromTextCodec<WordSlot<Group, Text>, std::optional<std::string>> {
  using SetFromTextCodec<WordSlot<Group, Text>, std::optional<std::string>>::read;
};

// A word that is always there: reads and writes as a text.
template <class Group>
class RequiredWordSlot : public WordSlot<Group, SharedString> {
 public:
  using WordSlot<Group, SharedString>::WordSlot;
  using WordSlot<Group, SharedString>::operator=;
};

template <class Group>
struct JsonCodec<RequiredWordSlot<Group>> : SetFromTextCodec<RequiredWordSlot<Group>, std::string> {
  static void write(JsonTextWriter& w, const RequiredWordSlot<Group>& v) {
    w.string(v.has_value() ? *v : std::string_view());
  }
  static JsonValue to_value(const RequiredWordSlot<Group>& v) {
    return JsonValue(v.has_value() ? *v : std::string_view());
  }
};

// The fields of a type that few types have, out of line together: the enclosing type's name,
// which only nested types have; the assembly-qualified name and the assembly's, which only .NET
// types have; and the kind and visibility when they are not among the fixed words.
struct TypeRest {
  std::optional<std::string> nested_in;
  std::optional<std::string> assembly_qualified_name;
  std::optional<std::string> assembly_full_name;
  SharedString kind;
  SharedText visibility;

  bool empty() const {
    return !nested_in && !assembly_qualified_name && !assembly_full_name && kind.empty() &&
           !visibility;
  }
  friend bool operator==(const TypeRest&, const TypeRest&) = default;
};

using TypeNameSlot = BoxedSlot<TypeRest, std::string>;

// One named argument of an attribute application.
struct NamedArgument {
  std::string name;
  std::string value;

  static constexpr std::string_view kName = "NamedArgument";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("name", self.name);
    v.field("value", self.value);
  }

  friend bool operator==(const NamedArgument&, const NamedArgument&) = default;
};

// The lists of the elements: four bytes in their record, nothing on the heap when empty.
using ElementDependencies = CompactList<ElementDependency>;
using TextList = CompactList<SharedString>;

// One type. Optional booleans keep three states (absent, false, true); lists are written
// only when not empty.
struct TypeElement {
  SharedString full_name;  // shared with the type's members as their declaring type
  SharedString name;
  SharedText namespace_name;  // the file's path in TypeScript: shared with the location's file
  [[no_unique_address]] Location location;
  // The one-byte fields together, the first in the last byte of the place.
  OptionalFlag is_sealed;
  std::optional<Attribution> attribution;
  OptionalFlag is_abstract;
  OptionalFlag is_static;
  OptionalFlag is_record;
  OptionalFlag is_nested;
  OptionalFlag is_generic;
  OptionalFlag immutable;
  OptionalFlag value_type;
  OptionalFlag referenced;
  // The kind and visibility as words: a fixed word for every kind and visibility the extractors
  // write; another text lies in the box.
  std::uint8_t kind_word = 0;
  std::uint8_t visibility_word = 0;
  SharedText assembly;   // shared by the types of one assembly
  SharedText base_type;  // shared with the type's name and the other types naming it
  TextList interfaces;
  TextList base_types;
  Box<TypeRest> rest;  // the seldom-set fields: out of line
  TextList files;
  ElementDependencies dependencies;

  std::string_view kind() const {
    return TypeKindSlot::of(kind_word, rest, &TypeRest::kind).value_or(std::string_view());
  }
  std::optional<std::string_view> visibility() const {
    return TypeVisibilitySlot::of(visibility_word, rest, &TypeRest::visibility);
  }
  void set_kind(std::string_view text) { TypeKindSlot::set(kind_word, rest, &TypeRest::kind, text); }
  void set_visibility(std::optional<std::string_view> text) {
    TypeVisibilitySlot::set(visibility_word, rest, &TypeRest::visibility, text);
  }

  // The names out of line; absent when the type has none.
  const std::optional<std::string>& nested_in() const {
    return TypeNameSlot::of(rest, &TypeRest::nested_in);
  }
  const std::optional<std::string>& assembly_qualified_name() const {
    return TypeNameSlot::of(rest, &TypeRest::assembly_qualified_name);
  }
  const std::optional<std::string>& assembly_full_name() const {
    return TypeNameSlot::of(rest, &TypeRest::assembly_full_name);
  }
  void set_nested_in(std::optional<std::string> text) {
    TypeNameSlot::set(rest, &TypeRest::nested_in, std::move(text));
  }
  void set_assembly_qualified_name(std::optional<std::string> text) {
    TypeNameSlot::set(rest, &TypeRest::assembly_qualified_name,
                      std::move(text));
  }
  void set_assembly_full_name(std::optional<std::string> text) {
    TypeNameSlot::set(rest, &TypeRest::assembly_full_name, std::move(text));
  }

  // Undeclared keys are read only for the position and then dropped.
  static constexpr std::string_view kName = "TypeElement";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kKeep;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("fullName", self.full_name);
    v.field("name", self.name);
    v.optional("namespace", self.namespace_name);
    if constexpr (std::is_const_v<Self>) {
      v.field("kind", self.kind());
      v.flatten(self.location);
      v.optional("attribution", self.attribution);
      v.optional("assembly", self.assembly);
      v.optional("visibility", self.visibility());
    } else {
      RequiredWordSlot<TypeRest> kind(self.kind_word, self.rest, &TypeRest::kind);
      TypeVisibilitySlot visibility(self.visibility_word, self.rest, &TypeRest::visibility);
      v.field("kind", kind);
      v.flatten(self.location);
      v.optional("attribution", self.attribution);
      v.optional("assembly", self.assembly);
      v.optional("visibility", visibility);
    }
    v.optional("sealed", self.is_sealed);
    v.optional("abstract", self.is_abstract);
    v.optional("static", self.is_static);
    v.optional("record", self.is_record);
    v.optional("nested", self.is_nested);
    v.optional("generic", self.is_generic);
    v.optional("baseType", self.base_type);
    v.defaulted("interfaces", self.interfaces, kOmitEmpty);
    v.defaulted("baseTypes", self.base_types, kOmitEmpty);
    if constexpr (std::is_const_v<Self>) {
      v.optional("nestedIn", self.nested_in());
      v.optional("immutable", self.immutable);
      v.optional("valueType", self.value_type);
      v.optional("assemblyQualifiedName", self.assembly_qualified_name());
      v.optional("assemblyFullName", self.assembly_full_name());
    } else {
      TypeNameSlot nested_in(self.rest, &TypeRest::nested_in);
      TypeNameSlot qualified(self.rest, &TypeRest::assembly_qualified_name);
      TypeNameSlot assembly(self.rest, &TypeRest::assembly_full_name);
      v.optional("nestedIn", nested_in);
      v.optional("immutable", self.immutable);
      v.optional("valueType", self.value_type);
      v.optional("assemblyQualifiedName", qualified);
      v.optional("assemblyFullName", assembly);
    }
    v.optional("referenced", self.referenced);
    v.defaulted("files", self.files, kOmitEmpty);
    v.defaulted("dependencies", self.dependencies, kOmitEmpty);
  }

  friend bool operator==(const TypeElement&, const TypeElement&) = default;

 private:
  using TypeKindSlot = WordSlot<TypeRest, SharedString>;
  using TypeVisibilitySlot = WordSlot<TypeRest, SharedText>;
};

// How a member holds its full name: not at all; as one text; as its declaring type's name
// followed by a text of its own; or, as nearly every member does, as its declaring type's name,
// "." and its own name, which the record holds already.
enum class FullNameForm : std::uint8_t { kAbsent, kWhole, kJoined, kDotted };

// A member's full name as its record gives it: absent, or a text in one or two parts. Reads
// like an optional text; == and <=> compare texts, absent first.
class FullName {
 public:
  FullName() = default;
  FullName(std::nullopt_t) {}  // NOLINT: an optional
  explicit FullName(JoinedView text) : text_(text), present_(true) {}

  bool has_value() const { return present_; }
  explicit operator bool() const { return present_; }
  const JoinedView& operator*() const { return text_; }
  const JoinedView* operator->() const { return &text_; }
  std::string value_or(std::string_view fallback) const {
    return present_ ? text_.str() : std::string(fallback);
  }

  friend bool operator==(const FullName& a, const FullName& b) {
    return a.present_ == b.present_ && (!a.present_ || a.text_ == b.text_);
  }
  friend bool operator==(const FullName& a, std::string_view b) {
    return a.present_ && a.text_ == b;
  }
  friend bool operator==(const FullName& a, const std::string& b) {
    return a == std::string_view(b);
  }
  friend bool operator==(const FullName& a, const char* b) { return a == std::string_view(b); }
  friend std::strong_ordering operator<=>(const FullName& a, const FullName& b) {
    if (a.present_ != b.present_) {
      return a.present_ ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    return a.present_ ? a.text_ <=> b.text_ : std::strong_ordering::equal;
  }
  friend std::ostream& operator<<(std::ostream& out, const FullName& n) {
    return n ? out << n->str() : out << "(none)";
  }

 private:
  JoinedView text_;
  bool present_ = false;
};

template <>
struct JsonCodec<FullName> : OptionalCodec<FullName, JoinedView> {};

// The full name of a member from the parts its record holds: the form, the declaring type's
// name, the member's name, and the text of its own that the member's box holds.
inline FullName member_full_name(FullNameForm form,
                                 const SharedString& declaring_type,
                                 const SharedString& name,
                                 const Box<MemberRest>& rest) {
  const std::string_view tail = rest ? (*rest).full_name_tail.view() : std::string_view();
  switch (form) {
    case FullNameForm::kAbsent:
      return std::nullopt;
    case FullNameForm::kWhole:
      return FullName(JoinedView{{}, tail});
    case FullNameForm::kJoined:
      return FullName(JoinedView{declaring_type.view(), tail});
    case FullNameForm::kDotted:
      break;
  }
  return FullName(JoinedView{declaring_type.view(), name.view(), '.'});
}

// Sets the text of its own in `rest` to what `text` holds past the declaring type's name, when it
// starts with a name that is not empty and is not that name, "." and the member's name; else to
// the whole text. Gives the form.
inline FullNameForm member_full_name_form(std::optional<std::string_view> text,
                                          const SharedString& declaring_type,
                                          const SharedString& name,
                                          Box<MemberRest>& rest) {
  auto put_tail = [&rest](std::string_view tail) {
    put_in_box(rest, &MemberRest::full_name_tail, SharedString(tail));
  };
  if (!text) {
    put_tail({});
    return FullNameForm::kAbsent;
  }
  const std::string_view head = declaring_type.view();
  if (!head.empty() && text->starts_with(head)) {
    const std::string_view past = text->substr(head.size());
    if (past.size() == name.size() + 1 && past[0] == '.' && past.substr(1) == name.view()) {
      put_tail({});
      return FullNameForm::kDotted;
    }
    put_tail(past);
    return FullNameForm::kJoined;
  }
  put_tail(*text);
  return FullNameForm::kWhole;
}

// A member's full name as the readers of its record see it: an optional text. (A template only
// so that the member's record may follow it.)
template <class Member>
class MemberFullNameSlot {
 public:
  using value_type = std::string;

  explicit MemberFullNameSlot(Member& member) : member_(member) {}

  bool has_value() const { return member_.full_name_form != FullNameForm::kAbsent; }
  explicit operator bool() const { return has_value(); }
  JoinedView operator*() const { return *member_.full_name(); }
  void reset() { member_.set_full_name(std::nullopt); }
  void set(std::optional<std::string_view> text) { member_.set_full_name(text); }
  MemberFullNameSlot& operator=(std::string_view text) {
    set(text);
    return *this;
  }

 private:
  Member& member_;
};

// Reads and writes as an optional text; a read text shares the declaring type's name and the
// member's when it is made of them and they were read first.
template <class Member>
struct JsonCodec<MemberFullNameSlot<Member>>
    : OptionalCodec<MemberFullNameSlot<Member>, JoinedView>,
      SetFromTextCodec<MemberFullNameSlot<Member>, std::optional<std::string>> {
  using SetFromTextCodec<MemberFullNameSlot<Member>, std::optional<std::string>>::read;
};

// One member of a type: a method, constructor, property or field.
struct MemberElement {
  SharedString declaring_type;  // the members of one type share its name, also with the type
  SharedString name;            // the members of one name share it, in every type
  [[no_unique_address]] Location location;
  // The first in the last byte of the place.
  OptionalFlag is_static;
  OptionalFlag is_virtual;
  OptionalFlag is_abstract;
  OptionalFlag is_readonly;
  FullNameForm full_name_form = FullNameForm::kAbsent;
  // The kind and visibility as words: a fixed word for every kind and visibility the extractors
  // write; another text lies in the box.
  std::uint8_t kind_word = 0;
  std::uint8_t visibility_word = 0;
  SharedText return_type;  // the few types that many members return are held once
  TextList parameter_types;
  Box<MemberRest> rest;  // the seldom-set fields: out of line
  ElementDependencies dependencies;

  std::string_view kind() const {
    return KindSlot::of(kind_word, rest, &MemberRest::kind).value_or(std::string_view());
  }
  std::optional<std::string_view> visibility() const {
    return VisibilitySlot::of(visibility_word, rest, &MemberRest::visibility);
  }
  void set_kind(std::string_view text) { KindSlot::set(kind_word, rest, &MemberRest::kind, text); }
  void set_visibility(std::optional<std::string_view> text) {
    VisibilitySlot::set(visibility_word, rest, &MemberRest::visibility, text);
  }

  // The full name, when the member has one.
  FullName full_name() const {
    return member_full_name(full_name_form, declaring_type, name, rest);
  }
  // Shares the declaring type's name and the member's when the text is made of them: set those
  // first.
  void set_full_name(std::optional<std::string_view> text) {
    full_name_form = member_full_name_form(text, declaring_type, name, rest);
  }

  // The accessors; absent when the member has none.
  const std::optional<Accessor>& getter() const { return accessor(&Accessors::getter); }
  const std::optional<Accessor>& setter() const { return accessor(&Accessors::setter); }
  const std::optional<Accessor>& init_setter() const { return accessor(&Accessors::init_setter); }
  void set_getter(std::optional<Accessor> a) { set_accessor(&Accessors::getter, std::move(a)); }
  void set_setter(std::optional<Accessor> a) { set_accessor(&Accessors::setter, std::move(a)); }
  void set_init_setter(std::optional<Accessor> a) {
    set_accessor(&Accessors::init_setter, std::move(a));
  }

  static constexpr std::string_view kName = "MemberElement";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kKeep;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("declaringType", self.declaring_type);
    v.field("name", self.name);
    if constexpr (std::is_const_v<Self>) {
      v.field("kind", self.kind());
      v.flatten(self.location);
      v.optional("visibility", self.visibility());
    } else {
      RequiredWordSlot<MemberRest> kind(self.kind_word, self.rest, &MemberRest::kind);
      VisibilitySlot visibility(self.visibility_word, self.rest, &MemberRest::visibility);
      v.field("kind", kind);
      v.flatten(self.location);
      v.optional("visibility", visibility);
    }
    v.optional("static", self.is_static);
    v.optional("virtual", self.is_virtual);
    v.optional("abstract", self.is_abstract);
    v.optional("readonly", self.is_readonly);
    v.optional("returnType", self.return_type);
    v.defaulted("parameterTypes", self.parameter_types, kOmitEmpty);
    if constexpr (std::is_const_v<Self>) {
      v.optional("fullName", self.full_name());
      v.optional("getter", self.getter());
      v.optional("setter", self.setter());
      v.optional("initSetter", self.init_setter());
    } else {
      MemberFullNameSlot<Self> full_name(self);
      v.optional("fullName", full_name);
      AccessorSlot getter(self.rest, &Accessors::getter);
      AccessorSlot setter(self.rest, &Accessors::setter);
      AccessorSlot init_setter(self.rest, &Accessors::init_setter);
      v.optional("getter", getter);
      v.optional("setter", setter);
      v.optional("initSetter", init_setter);
    }
    v.defaulted("dependencies", self.dependencies, kOmitEmpty);
  }

  // The full names, kinds and visibilities compare as texts, however they are held.
  friend bool operator==(const MemberElement& a, const MemberElement& b) {
    return a.declaring_type == b.declaring_type && a.name == b.name && a.kind() == b.kind() &&
           a.location == b.location && a.is_static == b.is_static && a.is_virtual == b.is_virtual &&
           a.is_abstract == b.is_abstract && a.is_readonly == b.is_readonly &&
           a.visibility() == b.visibility() && a.return_type == b.return_type &&
           a.parameter_types == b.parameter_types && a.full_name() == b.full_name() &&
           a.getter() == b.getter() && a.setter() == b.setter() &&
           a.init_setter() == b.init_setter() && a.dependencies == b.dependencies;
  }

 private:
  using KindSlot = WordSlot<MemberRest, SharedString>;
  using VisibilitySlot = WordSlot<MemberRest, SharedText>;

  const std::optional<Accessor>& accessor(AccessorSlot::Which which) const {
    return AccessorSlot::of(rest, which);
  }
  void set_accessor(AccessorSlot::Which which, std::optional<Accessor> a) {
    AccessorSlot::set(rest, which, std::move(a));
  }
};

// The texts, lists and boxes take four bytes each, and the one-byte fields lie together.
static_assert(sizeof(Location) == 16);
static_assert(sizeof(TypeElement) == 68);
static_assert(sizeof(MemberElement) == 48);

// One application of an attribute to a type or member. `arguments_unknown` is set when the
// extractor could not determine the arguments; it is written only when true.
struct AttributeElement {
  std::string target;
  std::string attribute_type;
  std::vector<std::string> arguments;
  std::vector<NamedArgument> named_arguments;
  bool arguments_unknown = false;
  Location location;

  static constexpr std::string_view kName = "AttributeElement";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kKeep;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("target", self.target);
    v.field("attributeType", self.attribute_type);
    v.defaulted("arguments", self.arguments, kOmitEmpty);
    v.defaulted("namedArguments", self.named_arguments, kOmitEmpty);
    v.defaulted("argumentsUnknown", self.arguments_unknown, kOmitFalse);
    v.flatten(self.location);
  }

  friend bool operator==(const AttributeElement&, const AttributeElement&) = default;
};

// One call from one member to another.
struct CallElement {
  SharedString from;  // member names, shared by the calls of one member and to one member
  SharedString to;
  Location location;

  static constexpr std::string_view kName = "CallElement";
  static constexpr UnknownKeys kUnknownKeys = UnknownKeys::kKeep;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("from", self.from);
    v.field("to", self.to);
    v.flatten(self.location);
  }

  friend bool operator==(const CallElement&, const CallElement&) = default;
};

// The element model of the analysed code. Its four lists are always written, also when empty.
struct CodeLayer {
  std::vector<TypeElement> types;
  std::vector<MemberElement> members;
  std::vector<AttributeElement> attributes;
  std::vector<CallElement> calls;

  // Also read from an array of up to four lists in key order; missing lists are empty.
  static constexpr std::string_view kName = "CodeLayer";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.defaulted("types", self.types);
    v.defaulted("members", self.members);
    v.defaulted("attributes", self.attributes);
    v.defaulted("calls", self.calls);
  }

  friend bool operator==(const CodeLayer&, const CodeLayer&) = default;
};

// Appends the layer as one compact JSON object (the value of a `code` key; the caller writes the
// key). Fails only on a text that is not valid UTF-8.
Status cli_write_code_layer_json(std::string& out, const CodeLayer& layer);

// The layer as an object value with its four keys, every element an object whose keys are
// inserted in written order. Never fails.
JsonValue cli_code_layer_to_value(const CodeLayer& layer);

// Moves every element of `source`'s four lists to the end of the same list of `target`, in
// order. Nothing is sorted or removed.
void append_code_layer(CodeLayer& target, CodeLayer&& source);

// Puts `layer` into canonical byte order (stable sorts) and removes adjacent exact duplicates of
// element dependencies, type files and calls. Idempotent; never fails.
void canonicalize_code_layer(CodeLayer& layer);

}  // namespace aw::model
