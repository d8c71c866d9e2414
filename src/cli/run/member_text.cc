// Members written from texts of their keys prepared for the array's depth: each key, with the
// line break and indentation before it, is one copy of a fixed size; the room for a whole member
// is checked once; and the texts a member shares with the one before it (its type's name, its
// file) are copied without a second look for bytes to escape. A member that holds anything else
// (a text to escape, a word or full name held apart, accessors) is written by its record writer.
#include "cli/run/member_text.h"

#include <array>
#include <cstring>
#include <string_view>

#include "model/record_codec.h"

namespace aw::cli::run {

namespace {

namespace in = model::json_writer_internal;
using model::MemberElement;

// A piece of fixed text, copied whole in one move of kSlot bytes, of which `size` count.
constexpr std::size_t kSlot = 64;
struct Slot {
  char text[kSlot] = {};
  std::size_t size = 0;
};

// The pieces before each field; a field whose value is a text ends its piece with the opening
// quote.
enum Piece : std::size_t {
  kOpenFirst,  // the array's first element: line break, the object's brace, the first key
  kOpenLater,  // the same after a comma
  kName,
  kKind,
  kLanguage,
  kFile,
  kLine,
  kColumn,
  kVisibility,
  kStatic,
  kVirtual,
  kAbstract,
  kReadonly,
  kReturnType,
  kParametersOpen,  // the key, the bracket and the first element's break
  kParameterNext,
  kParametersClose,
  kFullName,
  kDependencies,
  kClose,
  kPieces
};

// The deepest array whose members are written from pieces: every piece fits a slot.
constexpr std::uint32_t kMaxArrayDepth = 8;

using Pieces = std::array<Slot, kPieces>;

Pieces make_pieces(std::uint32_t depth) {
  const std::string outer(static_cast<std::size_t>(depth) * 2, ' ');
  const std::string inner = outer + "  ";
  const std::string item = inner + "  ";
  auto key = [&](std::string_view k, bool text) {
    return ",\n" + inner + "\"" + std::string(k) + "\": " + (text ? "\"" : "");
  };
  const std::string open = "\n" + outer + "{\n" + inner + "\"declaringType\": \"";
  const std::string texts[kPieces] = {
      open,
      "," + open,
      key("name", true),
      key("kind", true),
      key("language", false),
      key("file", true),
      key("line", false),
      key("column", false),
      key("visibility", true),
      key("static", false),
      key("virtual", false),
      key("abstract", false),
      key("readonly", false),
      key("returnType", true),
      key("parameterTypes", false) + "[\n" + item + "\"",
      ",\n" + item + "\"",
      "\n" + inner + "]",
      key("fullName", true),
      key("dependencies", false),
      "\n" + outer + "}",
  };
  Pieces pieces;
  for (std::size_t i = 0; i < kPieces; ++i) {
    AW_CHECK(texts[i].size() <= kSlot);
    std::memcpy(pieces[i].text, texts[i].data(), texts[i].size());
    pieces[i].size = texts[i].size();
  }
  return pieces;
}

// The fixed words (kinds and visibilities) by number, each with its closing quote, in slots
// copied whole. Number 0 is the empty text; a word that would need escaping is not usable.
constexpr std::size_t kWordSlot = 32;
struct Word {
  char text[kWordSlot] = {};
  std::uint8_t size = 0;
  bool usable = false;
};

const std::array<Word, 256>& fixed_words() {
  static const std::array<Word, 256> kWords = [] {
    std::array<Word, 256> words{};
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

// Room that a member's text never passes beyond its texts' characters: the pieces, the words,
// the numbers and the slack of the fixed-size copies.
constexpr std::size_t kFixedRoom = kPieces * kSlot + 2 * kWordSlot + 2 * 24 + 4 * 8 + kSlot;
// Room taken at a time.
constexpr std::size_t kRunRoom = std::size_t{16} << 10;
// How many members ahead their texts are asked for.
constexpr std::size_t kAhead = 4;

// Asks for the blocks of a member's texts to be brought into the cache ahead of writing it: the
// members lie in order, but their texts are spread over the heap.
void prefetch_member(const MemberElement& m) {
  auto text = [](const model::SharedText& s) {
    if (s) {
      // The length lies in the four bytes before the characters, read before them.
      __builtin_prefetch((*s).data() - 4);
    }
  };
  text(m.declaring_type.shared_text());
  text(m.name.shared_text());
  text(m.location.file);
  text(m.return_type);
}

class MemberWriter {
 public:
  MemberWriter(model::JsonTextWriter& w, std::uint32_t depth)
      : w_(w), pieces_(make_pieces(depth)), words_(fixed_words()) {}

  void write(std::span<const MemberElement> members, bool first) {
    const std::size_t count = members.size();
    for (std::size_t i = 0; i < std::min(count, kAhead); ++i) {
      prefetch_member(members[i]);
    }
    char* limit = nullptr;
    char* p = w_.begin_run(kRunRoom, limit);
    // The member before, when all its texts were found plain.
    const MemberElement* plain = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kAhead < count) {
        prefetch_member(members[i + kAhead]);
      }
      const MemberElement& m = members[i];
      const bool first_element = first && i == 0;
      const Texts texts = texts_of(m);
      const std::size_t room = room_for(m, texts);
      if (static_cast<std::size_t>(limit - p) < room) {
        w_.end_run(p);
        p = w_.begin_run(std::max(room, kRunRoom), limit);
      }
      char* end = put_member(p, m, texts, plain, first_element);
      if (end == nullptr) {
        // Written over by the record writer, from the element's separator.
        w_.end_run(p);
        w_.element(first_element);
        model::JsonCodec<MemberElement>::write(w_, m);
        p = w_.begin_run(kRunRoom, limit);
        plain = nullptr;
        continue;
      }
      p = end;
      if (!m.dependencies.empty()) {
        w_.end_run(p);
        w_.opened_in_run();
        model::JsonCodec<model::ElementDependencies>::write(w_, m.dependencies);
        w_.closed_in_run();
        p = w_.begin_run(kRunRoom, limit);
      }
      p = put_piece(p, kClose);
      plain = &m;
    }
    w_.end_run(p);
  }

 private:
  // The member's texts, each looked up once.
  struct Texts {
    std::string_view type;
    std::string_view name;
    std::string_view file;
    std::string_view return_type;
  };

  static Texts texts_of(const MemberElement& m) {
    Texts t;
    t.type = m.declaring_type.view();
    t.name = m.name.view();
    if (m.location.file) {
      t.file = *m.location.file;
    }
    if (m.return_type) {
      t.return_type = *m.return_type;
    }
    return t;
  }

  static std::size_t room_for(const MemberElement& m, const Texts& t) {
    std::size_t n = kFixedRoom + 2 * (t.type.size() + t.name.size()) + t.file.size() +
                    t.return_type.size();
    for (const model::SharedString& parameter : m.parameter_types) {
      n += kSlot + parameter.size();
    }
    return n;
  }

  [[gnu::always_inline]] char* put_piece(char* p, Piece piece) const {
    std::memcpy(p, pieces_[piece].text, kSlot);
    return p + pieces_[piece].size;
  }
  // The characters and the closing quote; nullptr when they need escaping.
  [[gnu::always_inline]] static char* put_text(char* p, std::string_view s) {
    if (!in::copy_if_plain(p, s.data(), s.size())) {
      return nullptr;
    }
    p[s.size()] = '"';
    return p + s.size() + 1;
  }
  // The same for characters known plain.
  [[gnu::always_inline]] static char* put_plain(char* p, std::string_view s) {
    if (!s.empty()) {
      std::memcpy(p, s.data(), s.size());
    }
    p[s.size()] = '"';
    return p + s.size() + 1;
  }
  [[gnu::always_inline]] static char* put_flag(char* p, bool b) {
    // Five bytes either way (the NUL after "true").
    std::memcpy(p, b ? "true" : "false", 5);
    return p + (b ? 4 : 5);
  }

  // Writes the member from its separator up to its closing brace, or up to the dependencies'
  // key when it has dependencies. nullptr when the record writer is to write it.
  char* put_member(char* p,
                   const MemberElement& m,
                   const Texts& t,
                   const MemberElement* plain,
                   bool first) const {
    using Languages = model::record_internal::QuotedWords<model::Language>;
    const Word& kind = words_[m.kind_word];
    const auto language = static_cast<std::size_t>(m.location.language);
    if (m.rest || !kind.usable || !words_[m.visibility_word].usable ||
        !Languages::kTable.usable || language >= Languages::kCount ||
        (m.full_name_form != model::FullNameForm::kAbsent &&
         m.full_name_form != model::FullNameForm::kDotted)) {
      return nullptr;
    }
    p = put_piece(p, first ? kOpenFirst : kOpenLater);
    if (plain != nullptr &&
        m.declaring_type.shared_text().is_same_text(plain->declaring_type.shared_text())) {
      p = put_plain(p, t.type);
    } else if ((p = put_text(p, t.type)) == nullptr) {
      return nullptr;
    }
    p = put_piece(p, kName);
    if ((p = put_text(p, t.name)) == nullptr) {
      return nullptr;
    }
    p = put_piece(p, kKind);
    std::memcpy(p, kind.text, kWordSlot);
    p += kind.size;
    p = put_piece(p, kLanguage);
    std::memcpy(p, Languages::kTable.text[language], Languages::kSlot);
    p += Languages::kTable.size[language];
    if (m.location.file) {
      p = put_piece(p, kFile);
      if (plain != nullptr && m.location.file.is_same_text(plain->location.file)) {
        p = put_plain(p, t.file);
      } else if ((p = put_text(p, t.file)) == nullptr) {
        return nullptr;
      }
    }
    if (m.location.line) {
      p = put_piece(p, kLine);
      p = in::put_unsigned(p, *m.location.line);
    }
    if (m.location.column) {
      p = put_piece(p, kColumn);
      p = in::put_unsigned(p, *m.location.column);
    }
    if (m.visibility_word != 0) {
      const Word& visibility = words_[m.visibility_word];
      p = put_piece(p, kVisibility);
      std::memcpy(p, visibility.text, kWordSlot);
      p += visibility.size;
    }
    const std::pair<model::OptionalFlag, Piece> flags[] = {{m.is_static, kStatic},
                                                           {m.is_virtual, kVirtual},
                                                           {m.is_abstract, kAbstract},
                                                           {m.is_readonly, kReadonly}};
    for (const auto& [flag, piece] : flags) {
      if (flag) {
        p = put_piece(p, piece);
        p = put_flag(p, *flag);
      }
    }
    if (m.return_type) {
      p = put_piece(p, kReturnType);
      if ((p = put_text(p, t.return_type)) == nullptr) {
        return nullptr;
      }
    }
    if (!m.parameter_types.empty()) {
      bool first_parameter = true;
      for (const model::SharedString& parameter : m.parameter_types) {
        p = put_piece(p, first_parameter ? kParametersOpen : kParameterNext);
        first_parameter = false;
        if ((p = put_text(p, parameter.view())) == nullptr) {
          return nullptr;
        }
      }
      p = put_piece(p, kParametersClose);
    }
    if (m.full_name_form == model::FullNameForm::kDotted) {
      // The type's name, "." and the member's name, both found plain above.
      p = put_piece(p, kFullName);
      if (!t.type.empty()) {
        std::memcpy(p, t.type.data(), t.type.size());
      }
      p += t.type.size();
      *p++ = '.';
      p = put_plain(p, t.name);
    }
    if (!m.dependencies.empty()) {
      p = put_piece(p, kDependencies);
    }
    return p;
  }

  model::JsonTextWriter& w_;
  const Pieces pieces_;
  const std::array<Word, 256>& words_;
};

}  // namespace

void write_member_elements(model::JsonTextWriter& w,
                           std::span<const model::MemberElement> members,
                           bool first) {
  if (members.empty()) {
    return;
  }
  const std::uint32_t depth = w.depth();
  if (w.style() != model::JsonStyle::kPretty || depth == 0 || depth > kMaxArrayDepth) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      w.element(first && i == 0);
      model::JsonCodec<model::MemberElement>::write(w, members[i]);
    }
    return;
  }
  MemberWriter(w, depth).write(members, first);
}

}  // namespace aw::cli::run
