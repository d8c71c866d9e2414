// .NET type names: the index, the C# look-up order over it, and assembly-name forms.
#include "cli/commands/import/dotnet_names.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

namespace aw::cli {
namespace {

// Arity 0 leaves the name bare, and a generic one gets a backtick and its count, so ("List", 1)
// gives "List`1". Declared names and names looked up both pass through here, so `List` and
// `List<T>` never share a key.
std::string with_arity(std::string_view name, std::uint64_t arity) {
  return arity == 0 ? std::string(name) : fmt::format("{}`{}", name, arity);
}

// Yields at least one part: text without a dot comes back whole, and empty text gives one empty
// part.
std::vector<std::string> split_dots(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    out.emplace_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) {
      return out;
    }
    start = dot + 1;
  }
}

// Joins the first `count` parts; a count beyond the end is cut to what is there. A count of size -
// 1 drops the last part, which leaves the namespace of a qualified name.
std::string join(const std::vector<std::string>& parts,
                 std::string_view separator,
                 std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i > 0) {
      out += separator;
    }
    out += parts[i];
  }
  return out;
}

// The scopes a name is looked up in: the declaration and its enclosing types, innermost first,
// then the namespace and each of its parents, then the global namespace (the empty text).
std::vector<std::string> scope_candidates(std::string_view namespace_name,
                                          const std::vector<std::string>& enclosing_names) {
  // The enclosing names come outermost first, so they are reversed to let the innermost type win.
  std::vector<std::string> out(enclosing_names.rbegin(), enclosing_names.rend());
  std::string_view ns = namespace_name;
  // "A.B.C" adds "A.B.C", "A.B" and "A"; the text without a dot ends the loop.
  while (!ns.empty()) {
    out.emplace_back(ns);
    const std::size_t dot = ns.rfind('.');
    ns = dot == std::string_view::npos ? std::string_view() : ns.substr(0, dot);
  }
  out.emplace_back();
  return out;
}

}  // namespace

// Appends the text to the shared buffer and returns its offset and length. Offsets stay right when
// the buffer reallocates, where a stored view would dangle. The check keeps them within 32 bits.
CsTypeTable::Span CsTypeTable::keep(std::string_view text) {
  AW_CHECK(texts_.size() + text.size() < kNone);
  const Span span{static_cast<std::uint32_t>(texts_.size()),
                  static_cast<std::uint32_t>(text.size())};
  texts_ += text;
  return span;
}

// Gives equal texts one number, adding the text on first sight. Numbers are positions in `words_`,
// so entries there must not be moved or removed.
std::uint32_t CsTypeTable::word(std::string_view text) {
  auto it = word_ids_.find(text);
  if (it != word_ids_.end()) {
    return it->second;
  }
  words_.emplace_back(text);
  const auto id = static_cast<std::uint32_t>(words_.size() - 1);
  word_ids_.emplace(std::string(text), id);
  return id;
}

// Copies the record out into strings of its own, so the result does not depend on the buffer,
// which later inserts may move.
CsTypeName CsTypeTable::record_name(const Record& r) const {
  CsTypeName out;
  out.full_name = std::string(text(r.full_name));
  out.name = std::string(text(r.name));
  out.namespace_ = words_[r.namespace_word];
  if (r.assembly_word != kNone) {
    out.assembly = words_[r.assembly_word];
  }
  return out;
}

void CsTypeTable::reserve(std::size_t count) {
  // Exact for the first file, whose records may be a huge file's million; by doubling after.
  const std::size_t needed = records_.size() + count;
  if (needed > records_.capacity()) {
    // Taking at least twice the old capacity keeps a run of small calls from moving all the
    // records each time.
    records_.reserve(std::max(needed, records_.capacity() * 2));
  }
}

// Linear probing: starts at the hash and steps on, wrapping round, until it meets the key or an
// empty slot. The mask works only for a power-of-two size, and the loop ends only because a slot
// is free. It must not run on a table without slots. Comparing with the chain's first record is
// enough, since all records of a chain share one key.
std::size_t CsTypeTable::slot_of(std::string_view key) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = std::hash<std::string_view>()(key) & mask;; at = (at + 1) & mask) {
    const std::uint32_t record = slots_[at];
    if (record == kNone || text(records_[record].key) == key) {
      return at;
    }
  }
}

// Doubles the slots, starting from 16, and places each chain's first record again, because its
// position depends on the table size. The links inside a chain are record numbers and stay as they
// are.
void CsTypeTable::grow() {
  std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, kNone);
  for (std::uint32_t record : old) {
    if (record != kNone) {
      slots_[slot_of(text(records_[record].key))] = record;
    }
  }
}

void CsTypeTable::insert(std::string_view dotted_name, const CsTypeName& entry) {
  auto fill = [&](Record& r) {
    r.full_name = keep(entry.full_name);
    // When the full name ends with the short name, the span points into it and no bytes are added:
    // in "Ns.Outer+Inner`1" (16 bytes) the name "Inner`1" (7 bytes) starts 9 bytes in.
    r.name = entry.full_name.ends_with(entry.name)
                 ? Span{r.full_name.at + r.full_name.size -
                            static_cast<std::uint32_t>(entry.name.size()),
                        static_cast<std::uint32_t>(entry.name.size())}
                 : keep(entry.name);
    // Equal for a type that is not nested; a nested one has "+" in its full name, so its dotted
    // key is stored separately.
    r.key = entry.full_name == dotted_name ? r.full_name : keep(dotted_name);
    r.namespace_word = word(entry.namespace_);
    r.assembly_word = entry.assembly ? word(*entry.assembly) : kNone;
  };
  // Grows before the slot is looked up, since growing moves slots. With 16 slots, 12 chains fit
  // (12 * 4 = 48) and the next insert doubles the table. The first insert always grows, as there
  // are no slots yet.
  if ((chains_ + 1) * 4 > slots_.size() * 3) {
    grow();
  }
  const std::size_t slot = slot_of(dotted_name);
  std::uint32_t last = kNone;
  for (std::uint32_t at = slots_[slot]; at != kNone; at = records_[at].next) {
    Record& r = records_[at];
    // One chain can hold different full names: type B in namespace "Ns.A" and type B nested in
    // "Ns.A" are "Ns.A.B" and "Ns.A+B", both filed under "Ns.A.B".
    if (text(r.full_name) == entry.full_name) {
      // The record is rewritten in place, so its number and its position in the chain hold. Once
      // an assembly is known, later entries of that full name change nothing.
      if (r.assembly_word == kNone && entry.assembly.has_value()) {
        const std::uint32_t next = r.next;
        fill(r);
        r.next = next;
      }
      return;
    }
    last = at;
  }
  Record r;
  fill(r);
  records_.push_back(r);
  const auto id = static_cast<std::uint32_t>(records_.size() - 1);
  // The tail is remembered as a number, not a reference, because the push_back above may move the
  // records.
  if (last != kNone) {
    records_[last].next = id;
  } else {
    slots_[slot] = id;
    // Only a new dotted name takes a slot, so records added to an existing chain do not count
    // towards the load.
    ++chains_;
  }
}

std::vector<CsTypeName> CsTypeTable::records() const {
  std::vector<CsTypeName> out;
  out.reserve(records_.size());
  for (const Record& r : records_) {
    out.push_back(record_name(r));
  }
  return out;
}

std::set<CsTypeName> CsTypeTable::find(std::string_view dotted_name) const {
  std::set<CsTypeName> out;
  // Nothing has been inserted yet, and `slot_of` needs at least one empty slot to stop at.
  if (slots_.empty()) {
    return out;
  }
  for (std::uint32_t at = slots_[slot_of(dotted_name)]; at != kNone; at = records_[at].next) {
    out.insert(record_name(records_[at]));
  }
  return out;
}

const std::vector<std::pair<std::string_view, std::string_view>>& cs_keyword_types() {
  // Every full name here must start with "System.", as the resolver cuts off that prefix by its
  // length.
  static const std::vector<std::pair<std::string_view, std::string_view>> kTable = {
      {"bool", "System.Boolean"},  {"byte", "System.Byte"},       {"sbyte", "System.SByte"},
      {"char", "System.Char"},     {"decimal", "System.Decimal"}, {"double", "System.Double"},
      {"float", "System.Single"},  {"int", "System.Int32"},       {"uint", "System.UInt32"},
      {"long", "System.Int64"},    {"ulong", "System.UInt64"},    {"short", "System.Int16"},
      {"ushort", "System.UInt16"}, {"object", "System.Object"},   {"string", "System.String"},
      {"void", "System.Void"},     {"nint", "System.IntPtr"},     {"nuint", "System.UIntPtr"},
  };
  return kTable;
}

std::string cs_type_full_name(const CsTypeDecl& declaration) {
  std::string out = declaration.namespace_name();
  bool first = true;
  auto add = [&](std::string_view name, std::uint64_t arity) {
    if (first) {
      // A type in the global namespace gets no leading dot.
      out += out.empty() ? "" : ".";
      first = false;
    } else {
      out += "+";
    }
    out += with_arity(name, arity);
  };
  for (const auto& [name, arity] : declaration.nesting()) {
    add(name, arity);
  }
  add(declaration.name, declaration.arity);
  return out;
}

// Extends one prefix name by name: namespace "Ns", outer type Outer and type Inner`1 give
// "Ns.Outer" and "Ns.Outer.Inner`1". The type itself is always added, so the list is never empty.
std::vector<std::string> collect_enclosing_names(const CsTypeDecl& declaration) {
  std::vector<std::string> out;
  std::string prefix = declaration.namespace_name();
  auto add = [&](std::string_view name, std::uint64_t arity) {
    prefix = prefix.empty() ? with_arity(name, arity) : prefix + "." + with_arity(name, arity);
    out.push_back(prefix);
  };
  for (const auto& [name, arity] : declaration.nesting()) {
    add(name, arity);
  }
  add(declaration.name, declaration.arity);
  return out;
}

std::string cs_type_dotted_name(const CsTypeDecl& declaration) {
  return collect_enclosing_names(declaration).back();
}

void insert_type_entry(CsTypeIndex& index, const std::string& dotted_name, CsTypeName entry) {
  index.types.insert(dotted_name, entry);
}

void index_declared_type(CsTypeIndex& index,
                         const CsTypeDecl& declaration,
                         const std::optional<std::string>& assembly) {
  insert_type_entry(
      index, cs_type_dotted_name(declaration),
      CsTypeName{cs_type_full_name(declaration), with_arity(declaration.name, declaration.arity),
                 declaration.namespace_name(), assembly});
}

void index_compiled_type(CsTypeIndex& index,
                         const std::string& full_name,
                         const std::string& namespace_name,
                         const std::optional<std::string>& assembly) {
  // Either separator may come last: "Ns.Outer+Inner`1" gives the name "Inner`1" and the key
  // "Ns.Outer.Inner`1". That is the key form of declared types, so a type known from both places
  // ends up in one record.
  const std::size_t cut = full_name.find_last_of(".+");
  std::string name = cut == std::string::npos ? full_name : full_name.substr(cut + 1);
  std::string key = full_name;
  for (char& c : key) {
    c = c == '+' ? '.' : c;
  }
  insert_type_entry(index, key, CsTypeName{full_name, std::move(name), namespace_name, assembly});
}

void record_project_assembly(CsTypeIndex& index,
                             const std::string& file,
                             const std::string& assembly) {
  index.project_assemblies[file] = assembly;
}

// Callers pass a set that is not empty. In the failure text, a candidate without an assembly shows
// as an empty entry.
Result<CsTypeName> pick_single_type_candidate(const std::set<CsTypeName>& candidates,
                                              std::string_view written) {
  if (candidates.size() == 1) {
    return *candidates.begin();
  }
  std::string assemblies;
  bool first = true;
  for (const CsTypeName& c : candidates) {
    assemblies += first ? "" : ", ";
    assemblies += c.assembly.value_or("");
    first = false;
  }
  return fail(fmt::format("`{}` names types in several assemblies ({})", written, assemblies));
}

Result<CsTypeName> resolve_dotnet_type_name(const CsTypeIndex& index,
                                            const CsTypeRef& type,
                                            std::string_view namespace_name,
                                            const std::vector<std::string>& enclosing_names,
                                            const CsUsings& usings) {
  // Only a lone name without type arguments can be a keyword; it is answered without the index and
  // carries no assembly.
  if (type.segments.size() == 1 && type.segments[0].arity == 0) {
    for (const auto& [keyword, full_name] : cs_keyword_types()) {
      if (keyword == type.segments[0].name) {
        // Skips the 7 characters of "System.", so "System.Int32" gives "Int32".
        return CsTypeName{std::string(full_name), std::string(full_name.substr(7)), "System",
                          std::nullopt};
      }
    }
  }
  std::vector<std::string> parts;
  for (const CsTypeSegment& segment : type.segments) {
    parts.push_back(with_arity(segment.name, segment.arity));
  }
  if (!type.global && !parts.empty()) {
    const std::string* target = nullptr;
    for (const CsUsings* scope : {&usings, &index.global_usings}) {
      for (const auto& [alias, aliased] : scope->aliases) {
        // The first match stays, so the file's own alias wins over a global one. The part compared
        // includes its arity, so a generic name does not match a plain alias.
        if (target == nullptr && alias == parts[0]) {
          target = &aliased;
        }
      }
    }
    if (target != nullptr) {
      // Only the first part is replaced: with J standing for "System.Text.Json", "J.JsonElement"
      // becomes "System.Text.Json.JsonElement".
      std::vector<std::string> expanded = split_dots(*target);
      expanded.insert(expanded.end(), parts.begin() + 1, parts.end());
      parts = std::move(expanded);
    }
  }
  const std::string written = join(parts, ".", parts.size());
  // A `global::` name is looked up exactly as written, with no scopes and no using directives.
  if (type.global) {
    if (const std::set<CsTypeName> found = index.types.find(written); !found.empty()) {
      return pick_single_type_candidate(found, type.text);
    }
    return fail(fmt::format("`{}` is not declared in the sources read", type.text));
  }
  const std::vector<std::string> scopes = scope_candidates(namespace_name, enclosing_names);
  // The nearest scope with a hit decides, before any using directive is tried. Inside Ns.Outer,
  // "Foo" is tried as "Ns.Outer.Foo", "Ns.Foo" and "Foo".
  for (const std::string& scope : scopes) {
    if (const std::set<CsTypeName> found =
            index.types.find(scope.empty() ? written : scope + "." + written);
        !found.empty()) {
      return pick_single_type_candidate(found, type.text);
    }
  }
  std::set<CsTypeName> collected;
  auto through = [&](const std::vector<std::string>& names) {
    for (const std::string& used : names) {
      for (const std::string& scope : scopes) {
        // A used name may be relative to a scope: inside namespace A, `using B` tries "A.B.Foo" as
        // well as "B.Foo".
        const std::string key =
            scope.empty() ? used + "." + written : scope + "." + used + "." + written;
        // All directives are gathered before deciding, so that ambiguity shows. The set drops
        // repeats, so a type reached by both a file using and a global one counts once.
        collected.merge(index.types.find(key));
      }
    }
  };
  through(usings.namespaces);
  through(usings.static_types);
  through(index.global_usings.namespaces);
  through(index.global_usings.static_types);
  if (collected.size() == 1) {
    return *collected.begin();
  }
  if (collected.size() > 1) {
    std::string names;
    for (const CsTypeName& c : collected) {
      names += names.empty() ? "" : " and ";
      names += c.full_name;
    }
    return fail(fmt::format("`{}` is ambiguous between {}", type.text, names));
  }
  // Reached only when the index has no match, so types in the sources win over this guess from the
  // spelling. Aliases are already expanded. The last part becomes the name and the rest the
  // namespace, hence at least two parts.
  if (parts.size() >= 2 && (parts[0] == "System" || parts[0] == "Microsoft")) {
    return CsTypeName{written, parts.back(), join(parts, ".", parts.size() - 1), std::nullopt};
  }
  return fail(fmt::format(
      "the namespace of `{}` cannot be determined from the sources read (pass the folder that "
      "declares it with --sources)",
      type.text));
}

std::string trim_dll_suffix(std::string_view text) {
  static constexpr std::string_view kSuffix = ".dll";
  while (text.size() >= kSuffix.size() && text.substr(text.size() - kSuffix.size()) == kSuffix) {
    text.remove_suffix(kSuffix.size());
  }
  return std::string(text);
}

std::string normalize_assembly_name(std::string_view text) {
  text = text.substr(0, text.find(','));
  // Unicode white space at both ends; a malformed byte ends the trimming there.
  auto white_at = [&](std::int32_t& i, bool forward) {
    UChar32 c = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    // The macros move this copy; the caller's index follows only once the character proves to be
    // white space.
    std::int32_t at = i;
    if (forward) {
      U8_NEXT(bytes, at, length, c);
    } else {
      U8_PREV(bytes, 0, at, c);
    }
    if (c < 0 || !u_isUWhiteSpace(c)) {
      return false;
    }
    i = at;
    return true;
  };
  std::int32_t start = 0;
  while (start < static_cast<std::int32_t>(text.size()) && white_at(start, true)) {
  }
  std::int32_t end = static_cast<std::int32_t>(text.size());
  // Stopping at `start` leaves text that is all white space empty instead of giving a negative
  // length.
  while (end > start && white_at(end, false)) {
  }
  return trim_dll_suffix(
      text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

}  // namespace aw::cli
