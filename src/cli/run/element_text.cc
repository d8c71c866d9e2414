// Members and types written from texts of their keys prepared for the array's depth: each key,
// with the line break and indentation before it, is one copy of a fixed size; the room for a
// whole element is checked once; and the texts an element shares with the one before it (a
// type's name, a file) are copied without a second look for bytes to escape. An element that
// holds anything else (a text to escape, a word or name held apart, accessors) is written by its
// record writer.
#include "cli/run/element_text.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "model/record_codec.h"

namespace aw::cli::run {

namespace {

namespace in = model::json_writer_internal;
using model::MemberElement;
using model::TypeElement;

// A piece of fixed text, copied whole in one move of kSlot bytes, of which `size` count.
constexpr std::size_t kSlot = 64;
struct Slot {
  char text[kSlot] = {};
  std::size_t size = 0;
};

// The deepest array whose elements are written from pieces: every piece fits a slot.
constexpr std::uint32_t kMaxArrayDepth = 8;

// The indentation of an array's elements, of their keys and of the elements of their lists.
struct Indents {
  explicit Indents(std::uint32_t depth)
      : outer(static_cast<std::size_t>(depth) * 2, ' '), inner(outer + "  "), item(inner + "  ") {}

  // The object's brace and its first key, after the element's separator.
  std::string open(bool first, std::string_view k) const {
    return (first ? "\n" : ",\n") + outer + "{\n" + inner + "\"" + std::string(k) + "\": \"";
  }
  // The separator before a key and the key; a text's opening quote when `text`.
  std::string key(std::string_view k, bool text) const {
    return ",\n" + inner + "\"" + std::string(k) + "\": " + (text ? "\"" : "");
  }
  // A list's key, its bracket and its first element's opening quote.
  std::string list(std::string_view k) const { return key(k, false) + "[\n" + item + "\""; }
  std::string next_item() const { return ",\n" + item + "\""; }
  std::string close_list() const { return "\n" + inner + "]"; }
  std::string close() const { return "\n" + outer + "}"; }

  std::string outer;
  std::string inner;
  std::string item;
};

Slot slot_of(std::string_view text) {
  AW_CHECK(text.size() <= kSlot);
  Slot slot;
  std::memcpy(slot.text, text.data(), text.size());
  slot.size = text.size();
  return slot;
}

// The fixed words (kinds and visibilities) by number, each with its closing quote, in slots
// copied whole. Number 0 is the empty text; a word that would need escaping is not usable.
constexpr std::size_t kWordSlot = 32;
struct Word {
  char text[kWordSlot] = {};
  std::uint8_t size = 0;
  bool usable = false;
};
using Words = std::array<Word, 256>;

const Words& fixed_words() {
  static const Words kWords = [] {
    Words words{};
    words[0].text[0] = '"';
    words[0].size = 1;
    words[0].usable = true;
    for (std::size_t n = 1; n < model::kWordApart; ++n) {
      const std::string_view word = model::fixed_word(static_cast<std::uint8_t>(n));
      if (word.empty()) {
        break;
      }
      Word& slot = words[n];
      slot.usable = word.size() + 1 <= kWordSlot &&
                    in::copy_if_plain(slot.text, word.data(), word.size());
      slot.text[word.size()] = '"';
      slot.size = static_cast<std::uint8_t>(word.size() + 1);
    }
    return words;
  }();
  return kWords;
}

// The quoted words of a vocabulary, when its table can be used for the value.
template <class E>
using Quoted = model::record_internal::QuotedWords<E>;
template <class E>
bool quotable(E e) {
  return Quoted<E>::kTable.usable && static_cast<std::size_t>(e) < Quoted<E>::kCount;
}

// Room that an element's text never passes beyond its texts' characters and its lists: the
// pieces, the words, the numbers and the slack of the fixed-size copies.
constexpr std::size_t kFixedRoom = 36 * kSlot + 4 * kWordSlot + 2 * 24 + 16 * 8 + kSlot;
// Room taken at a time.
constexpr std::size_t kRunRoom = std::size_t{16} << 10;
// How many elements ahead their texts are asked for.
constexpr std::size_t kAhead = 4;

// Asks for the block of a text to be brought into the cache ahead of writing it.
void prefetch_text(const model::SharedText& s) {
  if (s) {
    // The length lies in the four bytes before the characters, read before them.
    __builtin_prefetch((*s).data() - 4);
  }
}

[[gnu::always_inline]] inline char* put_slot(char* p, const Slot& slot) {
  std::memcpy(p, slot.text, kSlot);
  return p + slot.size;
}
// The characters and the closing quote; nullptr when they need escaping.
[[gnu::always_inline]] inline char* put_text(char* p, std::string_view s) {
  if (!in::copy_if_plain(p, s.data(), s.size())) {
    return nullptr;
  }
  p[s.size()] = '"';
  return p + s.size() + 1;
}
// The same for characters known plain.
[[gnu::always_inline]] inline char* put_plain(char* p, std::string_view s) {
  if (!s.empty()) {
    std::memcpy(p, s.data(), s.size());
  }
  p[s.size()] = '"';
  return p + s.size() + 1;
}
[[gnu::always_inline]] inline char* put_word(char* p, const Word& word) {
  std::memcpy(p, word.text, kWordSlot);
  return p + word.size;
}
template <class E>
[[gnu::always_inline]] inline char* put_quoted(char* p, E e) {
  const auto i = static_cast<std::size_t>(e);
  std::memcpy(p, Quoted<E>::kTable.text[i], Quoted<E>::kSlot);
  return p + Quoted<E>::kTable.size[i];
}
[[gnu::always_inline]] inline char* put_flag(char* p, bool b) {
  // Five bytes either way (the NUL after "true").
  std::memcpy(p, b ? "true" : "false", 5);
  return p + (b ? 4 : 5);
}
// A flag's key and value when it is there.
[[gnu::always_inline]] inline char* put_flag(char* p, model::OptionalFlag flag, const Slot& key) {
  if (flag) {
    p = put_flag(put_slot(p, key), *flag);
  }
  return p;
}
// A list of texts, one to a line, when it is not empty; nullptr when one needs escaping.
[[gnu::always_inline]] inline char* put_list(char* p,
                                             const model::TextList& list,
                                             const Slot& open,
                                             const Slot& next,
                                             const Slot& close) {
  if (list.empty()) {
    return p;
  }
  bool first = true;
  for (const model::SharedString& text : list) {
    p = put_slot(p, first ? open : next);
    first = false;
    if ((p = put_text(p, text.view())) == nullptr) {
      return nullptr;
    }
  }
  return put_slot(p, close);
}
std::size_t list_room(const model::TextList& list) {
  std::size_t n = 0;
  for (const model::SharedString& text : list) {
    n += kSlot + text.size();
  }
  return n;
}

// A text of the element that the one before shares (the same block), copied without a look
// when that one was found plain.
[[gnu::always_inline]] inline char* put_shared(char* p,
                                               std::string_view text,
                                               const model::SharedText& own,
                                               const model::SharedText* before) {
  if (before != nullptr && own.is_same_text(*before)) {
    return put_plain(p, text);
  }
  return put_text(p, text);
}

// Writes the elements with `layout`, which gives each element's texts, its room, and its text
// up to its closing brace (or up to its dependencies' key), or nullptr when the record writer
// is to write it.
template <class Element, class Layout>
void write_with(model::JsonTextWriter& w,
                std::span<const Element> elements,
                bool first,
                const Layout& layout) {
  const std::size_t count = elements.size();
  for (std::size_t i = 0; i < std::min(count, kAhead); ++i) {
    Layout::prefetch(elements[i]);
  }
  char* limit = nullptr;
  char* p = w.begin_run(kRunRoom, limit);
  // The element before, when all its texts were found plain.
  const Element* plain = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) {
      Layout::prefetch(elements[i + kAhead]);
    }
    const Element& e = elements[i];
    const bool first_element = first && i == 0;
    const typename Layout::Texts texts(e);
    const std::size_t room = Layout::room(e, texts);
    if (static_cast<std::size_t>(limit - p) < room) {
      w.end_run(p);
      p = w.begin_run(std::max(room, kRunRoom), limit);
    }
    char* end = layout.put(p, e, texts, plain, first_element);
    if (end == nullptr) {
      // Written over by the record writer, from the element's separator.
      w.end_run(p);
      w.element(first_element);
      model::JsonCodec<Element>::write(w, e);
      p = w.begin_run(kRunRoom, limit);
      plain = nullptr;
      continue;
    }
    p = end;
    if (!e.dependencies.empty()) {
      w.end_run(p);
      w.opened_in_run();
      model::JsonCodec<model::ElementDependencies>::write(w, e.dependencies);
      w.closed_in_run();
      p = w.begin_run(kRunRoom, limit);
    }
    p = put_slot(p, layout.close);
    plain = &e;
  }
  w.end_run(p);
}

// Whether the elements of the array that `w` has open are written from pieces.
bool by_pieces(const model::JsonTextWriter& w) {
  return w.style() == model::JsonStyle::kPretty && w.depth() > 0 && w.depth() <= kMaxArrayDepth;
}

class MemberLayout {
 public:
  explicit MemberLayout(std::uint32_t depth) : words_(fixed_words()) {
    const Indents at(depth);
    open_first_ = slot_of(at.open(true, "declaringType"));
    open_later_ = slot_of(at.open(false, "declaringType"));
    name_ = slot_of(at.key("name", true));
    kind_ = slot_of(at.key("kind", true));
    language_ = slot_of(at.key("language", false));
    file_ = slot_of(at.key("file", true));
    line_ = slot_of(at.key("line", false));
    column_ = slot_of(at.key("column", false));
    visibility_ = slot_of(at.key("visibility", true));
    static_ = slot_of(at.key("static", false));
    virtual_ = slot_of(at.key("virtual", false));
    abstract_ = slot_of(at.key("abstract", false));
    readonly_ = slot_of(at.key("readonly", false));
    return_type_ = slot_of(at.key("returnType", true));
    parameters_ = slot_of(at.list("parameterTypes"));
    next_item_ = slot_of(at.next_item());
    close_list_ = slot_of(at.close_list());
    full_name_ = slot_of(at.key("fullName", true));
    dependencies_ = slot_of(at.key("dependencies", false));
    close = slot_of(at.close());
  }

  // The member's texts, each looked up once.
  struct Texts {
    explicit Texts(const MemberElement& m)
        : type(m.declaring_type.view()),
          name(m.name.view()),
          file(m.location.file ? *m.location.file : std::string_view()),
          return_type(m.return_type ? *m.return_type : std::string_view()) {}
    std::string_view type;
    std::string_view name;
    std::string_view file;
    std::string_view return_type;
  };

  static void prefetch(const MemberElement& m) {
    prefetch_text(m.declaring_type.shared_text());
    prefetch_text(m.name.shared_text());
    prefetch_text(m.location.file);
    prefetch_text(m.return_type);
  }

  static std::size_t room(const MemberElement& m, const Texts& t) {
    return kFixedRoom + 2 * (t.type.size() + t.name.size()) + t.file.size() +
           t.return_type.size() + list_room(m.parameter_types);
  }

  char* put(char* p,
            const MemberElement& m,
            const Texts& t,
            const MemberElement* plain,
            bool first) const {
    const Word& kind = words_[m.kind_word];
    const Word& visibility = words_[m.visibility_word];
    if (m.rest || !kind.usable || !visibility.usable || !quotable(m.location.language) ||
        (m.full_name_form != model::FullNameForm::kAbsent &&
         m.full_name_form != model::FullNameForm::kDotted)) {
      return nullptr;
    }
    p = put_slot(p, first ? open_first_ : open_later_);
    if ((p = put_shared(p, t.type, m.declaring_type.shared_text(),
                        plain != nullptr ? &plain->declaring_type.shared_text() : nullptr)) ==
        nullptr) {
      return nullptr;
    }
    p = put_slot(p, name_);
    if ((p = put_text(p, t.name)) == nullptr) {
      return nullptr;
    }
    p = put_word(put_slot(p, kind_), kind);
    p = put_quoted(put_slot(p, language_), m.location.language);
    if (m.location.file) {
      p = put_slot(p, file_);
      if ((p = put_shared(p, t.file, m.location.file,
                          plain != nullptr ? &plain->location.file : nullptr)) == nullptr) {
        return nullptr;
      }
    }
    if (m.location.line) {
      p = in::put_unsigned(put_slot(p, line_), *m.location.line);
    }
    if (m.location.column) {
      p = in::put_unsigned(put_slot(p, column_), *m.location.column);
    }
    if (m.visibility_word != 0) {
      p = put_word(put_slot(p, visibility_), visibility);
    }
    p = put_flag(p, m.is_static, static_);
    p = put_flag(p, m.is_virtual, virtual_);
    p = put_flag(p, m.is_abstract, abstract_);
    p = put_flag(p, m.is_readonly, readonly_);
    if (m.return_type) {
      if ((p = put_text(put_slot(p, return_type_), t.return_type)) == nullptr) {
        return nullptr;
      }
    }
    if ((p = put_list(p, m.parameter_types, parameters_, next_item_, close_list_)) == nullptr) {
      return nullptr;
    }
    if (m.full_name_form == model::FullNameForm::kDotted) {
      // The type's name, "." and the member's name, both found plain above.
      p = put_slot(p, full_name_);
      if (!t.type.empty()) {
        std::memcpy(p, t.type.data(), t.type.size());
      }
      p += t.type.size();
      *p++ = '.';
      p = put_plain(p, t.name);
    }
    if (!m.dependencies.empty()) {
      p = put_slot(p, dependencies_);
    }
    return p;
  }

  Slot close;

 private:
  const Words& words_;
  Slot open_first_;
  Slot open_later_;
  Slot name_;
  Slot kind_;
  Slot language_;
  Slot file_;
  Slot line_;
  Slot column_;
  Slot visibility_;
  Slot static_;
  Slot virtual_;
  Slot abstract_;
  Slot readonly_;
  Slot return_type_;
  Slot parameters_;
  Slot next_item_;
  Slot close_list_;
  Slot full_name_;
  Slot dependencies_;
};

class TypeLayout {
 public:
  explicit TypeLayout(std::uint32_t depth) : words_(fixed_words()) {
    const Indents at(depth);
    open_first_ = slot_of(at.open(true, "fullName"));
    open_later_ = slot_of(at.open(false, "fullName"));
    name_ = slot_of(at.key("name", true));
    namespace_ = slot_of(at.key("namespace", true));
    kind_ = slot_of(at.key("kind", true));
    language_ = slot_of(at.key("language", false));
    file_ = slot_of(at.key("file", true));
    line_ = slot_of(at.key("line", false));
    column_ = slot_of(at.key("column", false));
    attribution_ = slot_of(at.key("attribution", false));
    assembly_ = slot_of(at.key("assembly", true));
    visibility_ = slot_of(at.key("visibility", true));
    sealed_ = slot_of(at.key("sealed", false));
    abstract_ = slot_of(at.key("abstract", false));
    static_ = slot_of(at.key("static", false));
    record_ = slot_of(at.key("record", false));
    nested_ = slot_of(at.key("nested", false));
    generic_ = slot_of(at.key("generic", false));
    base_type_ = slot_of(at.key("baseType", true));
    interfaces_ = slot_of(at.list("interfaces"));
    base_types_ = slot_of(at.list("baseTypes"));
    immutable_ = slot_of(at.key("immutable", false));
    value_type_ = slot_of(at.key("valueType", false));
    referenced_ = slot_of(at.key("referenced", false));
    files_ = slot_of(at.list("files"));
    next_item_ = slot_of(at.next_item());
    close_list_ = slot_of(at.close_list());
    dependencies_ = slot_of(at.key("dependencies", false));
    close = slot_of(at.close());
  }

  // The type's texts, each looked up once.
  struct Texts {
    explicit Texts(const TypeElement& t)
        : full_name(t.full_name.view()),
          name(t.name.view()),
          namespace_name(t.namespace_name ? *t.namespace_name : std::string_view()),
          file(t.location.file ? *t.location.file : std::string_view()),
          assembly(t.assembly ? *t.assembly : std::string_view()),
          base_type(t.base_type ? *t.base_type : std::string_view()) {}
    std::string_view full_name;
    std::string_view name;
    std::string_view namespace_name;
    std::string_view file;
    std::string_view assembly;
    std::string_view base_type;
  };

  static void prefetch(const TypeElement& t) {
    prefetch_text(t.full_name.shared_text());
    prefetch_text(t.name.shared_text());
    prefetch_text(t.location.file);
  }

  static std::size_t room(const TypeElement& e, const Texts& t) {
    return kFixedRoom + t.full_name.size() + t.name.size() + t.namespace_name.size() +
           t.file.size() + t.assembly.size() + t.base_type.size() + list_room(e.interfaces) +
           list_room(e.base_types) + list_room(e.files);
  }

  char* put(char* p,
            const TypeElement& e,
            const Texts& t,
            const TypeElement* plain,
            bool first) const {
    const Word& kind = words_[e.kind_word];
    const Word& visibility = words_[e.visibility_word];
    if (e.rest || !kind.usable || !visibility.usable || !quotable(e.location.language) ||
        (e.attribution && !quotable(*e.attribution))) {
      return nullptr;
    }
    p = put_slot(p, first ? open_first_ : open_later_);
    if ((p = put_text(p, t.full_name)) == nullptr) {
      return nullptr;
    }
    if ((p = put_text(put_slot(p, name_), t.name)) == nullptr) {
      return nullptr;
    }
    if (e.namespace_name) {
      p = put_slot(p, namespace_);
      if ((p = put_shared(p, t.namespace_name, e.namespace_name,
                          plain != nullptr ? &plain->namespace_name : nullptr)) == nullptr) {
        return nullptr;
      }
    }
    p = put_word(put_slot(p, kind_), kind);
    p = put_quoted(put_slot(p, language_), e.location.language);
    if (e.location.file) {
      p = put_slot(p, file_);
      if ((p = put_shared(p, t.file, e.location.file,
                          plain != nullptr ? &plain->location.file : nullptr)) == nullptr) {
        return nullptr;
      }
    }
    if (e.location.line) {
      p = in::put_unsigned(put_slot(p, line_), *e.location.line);
    }
    if (e.location.column) {
      p = in::put_unsigned(put_slot(p, column_), *e.location.column);
    }
    if (e.attribution) {
      p = put_quoted(put_slot(p, attribution_), *e.attribution);
    }
    if (e.assembly) {
      p = put_slot(p, assembly_);
      if ((p = put_shared(p, t.assembly, e.assembly,
                          plain != nullptr ? &plain->assembly : nullptr)) == nullptr) {
        return nullptr;
      }
    }
    if (e.visibility_word != 0) {
      p = put_word(put_slot(p, visibility_), visibility);
    }
    p = put_flag(p, e.is_sealed, sealed_);
    p = put_flag(p, e.is_abstract, abstract_);
    p = put_flag(p, e.is_static, static_);
    p = put_flag(p, e.is_record, record_);
    p = put_flag(p, e.is_nested, nested_);
    p = put_flag(p, e.is_generic, generic_);
    if (e.base_type) {
      if ((p = put_text(put_slot(p, base_type_), t.base_type)) == nullptr) {
        return nullptr;
      }
    }
    if ((p = put_list(p, e.interfaces, interfaces_, next_item_, close_list_)) == nullptr ||
        (p = put_list(p, e.base_types, base_types_, next_item_, close_list_)) == nullptr) {
      return nullptr;
    }
    // The nested-in and assembly names lie in the box, which a type written here has not.
    p = put_flag(p, e.immutable, immutable_);
    p = put_flag(p, e.value_type, value_type_);
    p = put_flag(p, e.referenced, referenced_);
    if ((p = put_list(p, e.files, files_, next_item_, close_list_)) == nullptr) {
      return nullptr;
    }
    if (!e.dependencies.empty()) {
      p = put_slot(p, dependencies_);
    }
    return p;
  }

  Slot close;

 private:
  const Words& words_;
  Slot open_first_;
  Slot open_later_;
  Slot name_;
  Slot namespace_;
  Slot kind_;
  Slot language_;
  Slot file_;
  Slot line_;
  Slot column_;
  Slot attribution_;
  Slot assembly_;
  Slot visibility_;
  Slot sealed_;
  Slot abstract_;
  Slot static_;
  Slot record_;
  Slot nested_;
  Slot generic_;
  Slot base_type_;
  Slot interfaces_;
  Slot base_types_;
  Slot immutable_;
  Slot value_type_;
  Slot referenced_;
  Slot files_;
  Slot next_item_;
  Slot close_list_;
  Slot dependencies_;
};

// The layout of the elements of an array at each depth from 1 to kMaxArrayDepth, made once for
// the process: the arrays written in blocks on many threads take theirs as they are.
template <class Layout>
const Layout& layout_at(std::uint32_t depth) {
  static const std::array<Layout, kMaxArrayDepth> kLayouts = [] {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<Layout, kMaxArrayDepth>{Layout(static_cast<std::uint32_t>(I + 1))...};
    }(std::make_index_sequence<kMaxArrayDepth>());
  }();
  return kLayouts[depth - 1];
}

// Writes each element with its record writer.
template <class Element>
void write_by_records(model::JsonTextWriter& w, std::span<const Element> elements, bool first) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    w.element(first && i == 0);
    model::JsonCodec<Element>::write(w, elements[i]);
  }
}

}  // namespace

void write_member_elements(model::JsonTextWriter& w,
                           std::span<const model::MemberElement> members,
                           bool first) {
  if (members.empty()) {
    return;
  }
  if (!by_pieces(w)) {
    write_by_records(w, members, first);
    return;
  }
  // A copy of its own, which the writes through the text's room cannot be taken to change.
  const MemberLayout layout = layout_at<MemberLayout>(w.depth());
  write_with(w, members, first, layout);
}

void write_type_elements(model::JsonTextWriter& w,
                         std::span<const model::TypeElement> types,
                         bool first) {
  if (types.empty()) {
    return;
  }
  if (!by_pieces(w)) {
    write_by_records(w, types, first);
    return;
  }
  const TypeLayout layout = layout_at<TypeLayout>(w.depth());
  write_with(w, types, first, layout);
}

}  // namespace aw::cli::run
