#include "extract-ts/file_code.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "base/result.h"

namespace aw::ts {

namespace {

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

LineIndex::LineIndex(std::string_view source) : source_(source) {
  starts_.push_back(0);
  const char* const begin = source.data();
  const char* const end = begin + source.size();
  for (const char* p = begin; p != end;) {
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (lf == nullptr) {
      break;
    }
    p = static_cast<const char*>(lf) + 1;
    starts_.push_back(static_cast<std::uint32_t>(p - begin));
  }
}

LineIndex::LineIndex(std::string_view source, std::uint32_t first_line) : LineIndex(source) {
  first_line_ = first_line;
}

std::pair<std::uint32_t, std::uint32_t> LineIndex::line_column(std::uint32_t offset) const {
  if (starts_.empty()) {
    return {first_line_, 1};
  }
  std::size_t at = std::min<std::size_t>(offset, source_.size());
  while (at > 0 && at < source_.size() && is_continuation(source_[at])) {
    --at;
  }
  auto it = std::upper_bound(starts_.begin(), starts_.end(), static_cast<std::uint32_t>(at));
  std::size_t line = static_cast<std::size_t>(it - starts_.begin());
  std::uint32_t column = 1;
  for (std::size_t i = starts_[line - 1]; i < at; ++i) {
    if (!is_continuation(source_[i])) {
      ++column;
    }
  }
  return {static_cast<std::uint32_t>(line) + first_line_ - 1, column};
}

LineIndex build_line_index(std::string_view source) {
  return LineIndex(source);
}

std::string qualify_name(const ModuleWalkState& state, std::string_view name) {
  std::string out;
  for (const std::string& part : state.namespace_path) {
    out += part;
    out += '.';
  }
  out += name;
  return out;
}

model::Location location_at(const ModuleWalkState& state, std::uint32_t offset) {
  auto [line, column] = state.lines->line_column(offset);
  // Every place in the module shares one copy of its path.
  if (!state.shared_file || *state.shared_file != state.code.file) {
    state.shared_file = state.code.file;
  }
  return model::Location{state.language, state.shared_file, line, column};
}

model::TypeElement new_type_element(const ModuleWalkState& state,
                                    const std::string& qualified_name,
                                    std::string_view name,
                                    std::string_view kind,
                                    std::uint32_t offset,
                                    std::string_view visibility) {
  model::TypeElement e;
  e.full_name = state.code.file + "#" + qualified_name;
  e.name = std::string(name);
  e.namespace_name = state.code.file;
  e.kind = std::string(kind);
  e.location = location_at(state, offset);
  e.visibility = std::string(visibility);
  e.is_nested = false;
  return e;
}

void add_pending_type(ModuleWalkState& state, PendingType type) {
  auto found = state.types_by_full_name.find(type.element.full_name);
  if (found != state.types_by_full_name.end() && found->second < state.code.types.size()) {
    PendingType& existing = state.code.types[found->second];
    for (NameReference& r : type.interfaces) {
      existing.interfaces.push_back(std::move(r));
    }
    for (PendingDependency& d : type.dependencies) {
      existing.dependencies.push_back(std::move(d));
    }
    if (!existing.base) {
      existing.base = std::move(type.base);
    }
    return;
  }
  state.types_by_full_name[type.element.full_name] = state.code.types.size();
  state.code.types.push_back(std::move(type));
}

std::string_view visibility_of(const ModuleWalkState& state, std::string_view qualified_name) {
  return dotted_name_is_known(state.declarations, qualified_name) ? "public" : "internal";
}

namespace {

PackedFlag pack_flag(const std::optional<bool>& flag) {
  return flag ? (*flag ? 2 : 1) : 0;
}

std::optional<bool> unpack_flag(PackedFlag flag) {
  return flag == 0 ? std::nullopt : std::optional<bool>(flag == 2);
}

std::uint32_t narrow(std::size_t n) {
  AW_CHECK(n < PackedText::kAbsent);
  return static_cast<std::uint32_t>(n);
}

// Builds the text buffer of one record, which starts with the file path. A full name is
// appended as it stands (full names seldom repeat); a declaring type that starts a member's
// full name, or a name that ends it, is viewed there, and the file path at the start. Any other
// text is held once: an equal text met again shares the first one's stretch. The buffer is
// reserved for the longest it can grow to, so the views that key the lookup stay valid.
class TextPacker {
 public:
  TextPacker(std::string& text, std::string_view file, std::size_t longest)
      : text_(text), file_size_(narrow(file.size())) {
    text_.reserve(longest);
    text_.assign(file);
  }

  PackedText add(std::string_view t) {
    if (t.size() == file_size_ && text_.compare(0, file_size_, t) == 0) {
      return PackedText{0, file_size_};
    }
    if (auto it = seen_.find(t); it != seen_.end()) {
      return it->second;
    }
    const PackedText out = append(t);
    seen_.emplace(std::string_view(text_).substr(out.at, out.size), out);
    return out;
  }
  PackedText add_optional(const std::optional<std::string>& t) {
    return t ? add(*t) : PackedText{};
  }
  PackedText add_optional(const model::SharedText& t) { return t ? add(*t) : PackedText{}; }

  // `t` at the end of the buffer, without a lookup.
  PackedText append(std::string_view t) {
    AW_CHECK(text_.size() + t.size() <= text_.capacity());
    const PackedText out{narrow(text_.size()), narrow(t.size())};
    text_.append(t);
    return out;
  }

  // `part` as the start of `whole` when it is, else on its own.
  PackedText add_starting(PackedText whole, std::string_view part) {
    if (whole.present() && view(whole).starts_with(part)) {
      return PackedText{whole.at, narrow(part.size())};
    }
    return add(part);
  }

  // `part` as the end of `whole` when it is, else on its own.
  PackedText add_ending(PackedText whole, std::string_view part) {
    if (whole.present() && view(whole).ends_with(part)) {
      return PackedText{whole.at + whole.size - narrow(part.size()), narrow(part.size())};
    }
    return add(part);
  }

 private:
  std::string_view view(PackedText t) const { return std::string_view(text_).substr(t.at, t.size); }

  std::string& text_;
  std::uint32_t file_size_;
  std::unordered_map<std::string_view, PackedText> seen_;
};

template <class OptionalText>
std::size_t text_size(const OptionalText& t) {
  return t ? (*t).size() : 0;
}

std::size_t location_text_size(const model::Location& l) {
  return l.file ? l.file->size() : 0;
}

std::size_t longest_text(const FileCode& code) {
  std::size_t n = code.file.size();
  for (const PendingType& t : code.types) {
    const model::TypeElement& e = t.element;
    n += e.full_name.size() + e.name.size() + text_size(e.namespace_name) + e.kind.size() +
         text_size(e.visibility) + text_size(e.base_type) + location_text_size(e.location);
  }
  for (const PendingMember& m : code.members) {
    const model::MemberElement& e = m.element;
    n += e.declaring_type.size() + e.name.size() + e.kind.size() + text_size(e.visibility) +
         text_size(e.return_type) + text_size(e.full_name) + location_text_size(e.location);
    for (const std::string& p : e.parameter_types) {
      n += p.size();
    }
  }
  return n;
}

PackedLocation pack_location(TextPacker& texts, const model::Location& l) {
  PackedLocation out;
  out.file = texts.add_optional(l.file);
  out.line = l.line.value_or(0);
  out.column = l.column.value_or(0);
  out.language = l.language;
  out.present = static_cast<std::uint8_t>((l.line ? 1 : 0) | (l.column ? 2 : 0));
  return out;
}

model::Location unpack_location(const PackedFileCode& code, const PackedLocation& l) {
  model::Location out;
  out.language = l.language;
  if (l.file.at == 0 && l.file.size == code.file.size() && code.shared_file) {
    out.file = code.shared_file;
  } else if (l.file.present()) {
    out.file = code.view(l.file);
  }
  if ((l.present & 1) != 0) {
    out.line = l.line;
  }
  if ((l.present & 2) != 0) {
    out.column = l.column;
  }
  return out;
}

// A text equal to the module's path shares its text, as the places do.
void unpack_optional(const PackedFileCode& code, PackedText t, model::SharedText& out) {
  if (!t.present()) {
    out.reset();
  } else if (code.shared_file && code.view(t) == code.file) {
    out = code.shared_file;
  } else {
    out = model::SharedText(code.view(t));
  }
}

template <class T>
PackedRange append_range(std::vector<T>& list, std::vector<T>&& items) {
  PackedRange out{narrow(list.size()), narrow(items.size())};
  for (T& item : items) {
    list.push_back(std::move(item));
  }
  return out;
}

template <class T>
std::vector<T> copy_range(const std::vector<T>& list, PackedRange range) {
  return std::vector<T>(list.begin() + range.begin, list.begin() + range.begin + range.count);
}

// The fields of `e` that the packed form holds, packed; `e` is left with only the others set,
// so that what remains of it is empty for most elements.
PackedType pack_type(TextPacker& texts, model::TypeElement& e) {
  PackedType out;
  out.full_name = texts.append(e.full_name);
  out.name = texts.add_ending(out.full_name, e.name);
  out.namespace_name = texts.add_optional(e.namespace_name);
  out.kind = texts.add(e.kind);
  out.visibility = texts.add_optional(e.visibility);
  out.base_type = texts.add_optional(e.base_type);
  out.location = pack_location(texts, e.location);
  out.is_sealed = pack_flag(e.is_sealed);
  out.is_abstract = pack_flag(e.is_abstract);
  out.is_static = pack_flag(e.is_static);
  out.is_record = pack_flag(e.is_record);
  out.is_nested = pack_flag(e.is_nested);
  out.is_generic = pack_flag(e.is_generic);
  out.immutable = pack_flag(e.immutable);
  out.value_type = pack_flag(e.value_type);
  out.referenced = pack_flag(e.referenced);
  e.full_name.clear();
  e.name.clear();
  e.namespace_name.reset();
  e.kind.clear();
  e.visibility.reset();
  e.base_type.reset();
  e.location = model::Location{};
  e.is_sealed.reset();
  e.is_abstract.reset();
  e.is_static.reset();
  e.is_record.reset();
  e.is_nested.reset();
  e.is_generic.reset();
  e.immutable.reset();
  e.value_type.reset();
  e.referenced.reset();
  return out;
}

// As `pack_type`; the parameter types go to `lists`.
PackedMember pack_member(TextPacker& texts,
                         std::vector<PackedText>& lists,
                         model::MemberElement& e) {
  PackedMember out;
  std::string joined;
  out.full_name = e.full_name ? texts.append((*e.full_name).joined(joined)) : PackedText{};
  out.declaring_type = texts.add_starting(out.full_name, e.declaring_type);
  out.name = texts.add_ending(out.full_name, e.name);
  out.kind = texts.add(e.kind);
  out.visibility = texts.add_optional(e.visibility);
  out.return_type = texts.add_optional(e.return_type);
  out.location = pack_location(texts, e.location);
  out.is_static = pack_flag(e.is_static);
  out.is_virtual = pack_flag(e.is_virtual);
  out.is_abstract = pack_flag(e.is_abstract);
  out.is_readonly = pack_flag(e.is_readonly);
  out.parameter_types = PackedRange{narrow(lists.size()), narrow(e.parameter_types.size())};
  for (const std::string& p : e.parameter_types) {
    lists.push_back(texts.add(p));
  }
  e.declaring_type.clear();
  e.name.clear();
  e.kind.clear();
  e.location = model::Location{};
  e.visibility.reset();
  e.is_static.reset();
  e.is_virtual.reset();
  e.is_abstract.reset();
  e.is_readonly.reset();
  e.return_type.reset();
  e.parameter_types.clear();
  e.full_name.reset();
  return out;
}

// The element: `rest` (the fields kept out of line) with the packed ones put back.
template <class TypeBase>
model::TypeElement build_type(const PackedFileCode& code, const PackedType& t, TypeBase&& rest) {
  model::TypeElement e = std::forward<TypeBase>(rest);
  e.full_name = model::SharedString(code.view(t.full_name));
  e.name = model::SharedString(code.view(t.name));
  unpack_optional(code, t.namespace_name, e.namespace_name);
  e.kind = model::SharedString(code.view(t.kind));
  e.location = unpack_location(code, t.location);
  unpack_optional(code, t.visibility, e.visibility);
  e.is_sealed = unpack_flag(t.is_sealed);
  e.is_abstract = unpack_flag(t.is_abstract);
  e.is_static = unpack_flag(t.is_static);
  e.is_record = unpack_flag(t.is_record);
  e.is_nested = unpack_flag(t.is_nested);
  e.is_generic = unpack_flag(t.is_generic);
  unpack_optional(code, t.base_type, e.base_type);
  e.immutable = unpack_flag(t.immutable);
  e.value_type = unpack_flag(t.value_type);
  e.referenced = unpack_flag(t.referenced);
  return e;
}

template <class MemberBase>
model::MemberElement build_member(const PackedFileCode& code,
                                  const PackedMember& m,
                                  model::SharedString declaring_type,
                                  MemberBase&& rest) {
  model::MemberElement e = std::forward<MemberBase>(rest);
  e.declaring_type = std::move(declaring_type);
  e.name = model::SharedString(code.view(m.name));
  e.kind = model::SharedString(code.view(m.kind));
  e.location = unpack_location(code, m.location);
  unpack_optional(code, m.visibility, e.visibility);
  e.is_static = unpack_flag(m.is_static);
  e.is_virtual = unpack_flag(m.is_virtual);
  e.is_abstract = unpack_flag(m.is_abstract);
  e.is_readonly = unpack_flag(m.is_readonly);
  unpack_optional(code, m.return_type, e.return_type);
  e.parameter_types.reserve(m.parameter_types.count);
  for (std::uint32_t i = 0; i < m.parameter_types.count; ++i) {
    e.parameter_types.emplace_back(code.view(code.texts[m.parameter_types.begin + i]));
  }
  // The full name starts with the declaring type's name, whose text it shares.
  if (m.full_name.present()) {
    e.full_name = model::JoinedText(e.declaring_type, code.view(m.full_name));
  } else {
    e.full_name.reset();
  }
  return e;
}

}  // namespace

PackedFileCode pack_file_code(FileCode code) {
  PackedFileCode out;
  TextPacker texts(out.text, code.file, longest_text(code));
  out.file = std::move(code.file);
  out.shared_file = out.file;
  out.types.reserve(code.types.size());
  for (PendingType& t : code.types) {
    PackedType packed = pack_type(texts, t.element);
    static const model::TypeElement kEmptyType;
    if (!(t.element == kEmptyType)) {
      packed.rest = narrow(out.rare_types.size());
      out.rare_types.push_back(std::move(t.element));
    }
    if (t.base) {
      packed.base = narrow(out.references.size());
      out.references.push_back(std::move(*t.base));
    }
    packed.interfaces = append_range(out.references, std::move(t.interfaces));
    packed.dependencies = append_range(out.dependencies, std::move(t.dependencies));
    out.types.push_back(packed);
  }
  out.members.reserve(code.members.size());
  for (PendingMember& m : code.members) {
    PackedMember packed = pack_member(texts, out.texts, m.element);
    static const model::MemberElement kEmptyMember;
    if (!(m.element == kEmptyMember)) {
      packed.rest = narrow(out.rare_members.size());
      out.rare_members.push_back(std::move(m.element));
    }
    packed.dependencies = append_range(out.dependencies, std::move(m.dependencies));
    out.members.push_back(packed);
  }
  out.text.shrink_to_fit();
  out.texts.shrink_to_fit();
  out.references.shrink_to_fit();
  out.dependencies.shrink_to_fit();
  out.attributes = std::move(code.attributes);
  out.calls = std::move(code.calls);
  out.exports = std::move(code.exports);
  out.specifiers = std::move(code.specifiers);
  out.resolved = std::move(code.resolved);
  return out;
}

model::TypeElement unpack_type_element(const PackedFileCode& code, const PackedType& type) {
  return type.rest == PackedType::kNone ? build_type(code, type, model::TypeElement{})
                                        : build_type(code, type, code.rare_types[type.rest]);
}

model::TypeElement take_type_element(PackedFileCode& code, const PackedType& type) {
  return type.rest == PackedType::kNone
             ? build_type(code, type, model::TypeElement{})
             : build_type(code, type, std::move(code.rare_types[type.rest]));
}

model::MemberElement unpack_member_element(const PackedFileCode& code, const PackedMember& member) {
  model::SharedString type(code.view(member.declaring_type));
  return member.rest == PackedMember::kNone
             ? build_member(code, member, std::move(type), model::MemberElement{})
             : build_member(code, member, std::move(type), code.rare_members[member.rest]);
}

model::MemberElement take_member_element(PackedFileCode& code,
                                         const PackedMember& member,
                                         model::SharedString& declaring_type) {
  if (const std::string_view type = code.view(member.declaring_type); declaring_type != type) {
    declaring_type = model::SharedString(type);
  }
  return member.rest == PackedMember::kNone
             ? build_member(code, member, declaring_type, model::MemberElement{})
             : build_member(code, member, declaring_type,
                            std::move(code.rare_members[member.rest]));
}

FileCode unpack_file_code(const PackedFileCode& code) {
  FileCode out;
  out.file = code.file;
  out.types.reserve(code.types.size());
  for (const PackedType& t : code.types) {
    PendingType p;
    p.element = unpack_type_element(code, t);
    if (t.base != PackedType::kNone) {
      p.base = code.references[t.base];
    }
    p.interfaces = copy_range(code.references, t.interfaces);
    p.dependencies = copy_range(code.dependencies, t.dependencies);
    out.types.push_back(std::move(p));
  }
  out.members.reserve(code.members.size());
  for (const PackedMember& m : code.members) {
    out.members.push_back(PendingMember{unpack_member_element(code, m),
                                        copy_range(code.dependencies, m.dependencies)});
  }
  out.attributes = code.attributes;
  out.calls = code.calls;
  out.exports = code.exports;
  out.specifiers = code.specifiers;
  out.resolved = code.resolved;
  return out;
}

}  // namespace aw::ts
