// The anonymiser and the anon report.
#include "report/anon.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <type_traits>
#include <unordered_set>

#include "base/utf8.h"
#include "model/box.h"
#include "model/json_writer.h"
#include "model/record_codec.h"
#include "report/reporters.h"
#include "rules/pattern_cache.h"

namespace aw::report {

// Names common enough to stay readable in the report. `src`, `apps`, `__mocks__` and `index.ts`
// match as whole texts; `index` alone does not, because that alternative needs an extension.
const std::string_view kAnonKeepPattern =
    R"(^(?:[.]+|~|bin|apps?|cli|src|libs?|configs?|components?|fixtures?|helpers?|i18n|index\.(?:jsx?|[mc]js|d\.ts|tsx?|vue|coffee|ls)|_?_?mocks?_?_?|node_modules|packages?|package\.json|scripts?|services?|sources?|specs?|_?_?tests?_?_?|types?|uti?ls?|tools)$)";

namespace {

// Decides what counts as part of a word: ASCII letters, digits and `_`, and beyond ASCII the
// alphabetic and numeric characters. `-`, `.`, `/` and `$` end a word.
bool is_identifier_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  // No character from 0x80 to 0xA9 is a letter or number, so the property look-up is skipped for
  // them.
  if (c < 0xAA) {
    return false;
  }
  UChar32 u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) {
    return true;
  }
  int8_t type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Whether the full upper-case mapping of c is c alone.
bool upper_case_is_itself(char32_t c) {
  // One character takes at most two UTF-16 units. The result buffer is larger because a mapping
  // can grow: `ß` becomes `SS`, whose length differs from the source, so the answer is false.
  UChar src[2];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToUpper(dst, 8, src, src_len, "", &status);
  return U_SUCCESS(status) && n == src_len && std::memcmp(dst, src, sizeof(UChar) * n) == 0;
}

// Scrambles a counter value so that neighbouring inputs give unrelated outputs. The
// multiplications wrap modulo 2^64, which is well defined for unsigned integers.
std::uint64_t mix(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ull;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z;
}

// Cuts a text into runs of identifier characters, emitted with true, and single other characters,
// emitted with false. `foo-bar/x` gives `foo`, `-`, `bar`, `/`, `x`. The parts come in order and
// join up to the whole text, which anonymize_words relies on; they are views into `text`.
template <class Emit>
void for_each_run(std::string_view text, Emit emit) {
  std::size_t run_start = 0;
  bool in_run = false;
  for (std::size_t i = 0; i < text.size();) {
    base::Utf8Step step = base::decode_utf8_step(text, i);
    bool word = step.valid && is_identifier_char(step.scalar);
    if (word && !in_run) {
      run_start = i;
      in_run = true;
    } else if (!word && in_run) {
      // The finished run has to go out before the character that ended it, or the parts would
      // change places.
      emit(text.substr(run_start, i - run_start), true);
      in_run = false;
    }
    if (!word) {
      emit(text.substr(i, step.length), false);
    }
    i += step.length;
  }
  // A run that reaches the end of the text has no character after it to trigger its emission.
  if (in_run) {
    emit(text.substr(run_start), true);
  }
}

// Empty pieces are kept so that joining with `sep` restores the text: `a..b` gives `a`, an empty
// piece and `b`. An empty text gives one empty piece, so the result is never empty.
std::vector<std::string_view> split_keep_empty(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

void anonymize_string_member(Anonymizer& state, JsonValue& holder, std::string_view key) {
  if (holder.is_object()) {
    anonymize_key(state, holder.as_object(), key);
  }
}

// A missing key, a holder that is no object and a value that is no array all give nullptr, so the
// callers pass over malformed parts of the tree.
JsonValue* find_array(JsonValue& holder, std::string_view key) {
  if (!holder.is_object()) {
    return nullptr;
  }
  JsonValue* v = holder.find(key);
  return v != nullptr && v->is_array() ? v : nullptr;
}

}  // namespace

bool on_anon_keep_list(std::string_view text) {
  // The pattern is anchored at both ends, so a search is a whole-text match.
  return rules::test_cached_pattern(kAnonKeepPattern, text);
}

// Makes a pseudonym of the same shape as the piece, depending on nothing but the seed and the
// piece. Each decoded character gives one ASCII character: digits become digits, `-`, `.` and `_`
// stay, and the rest become letters. `foo-12` thus turns into three small letters, a hyphen and
// two digits.
std::string hashed_replacement(const base::Sha256Digest& seed, std::string_view piece) {
  if (piece.empty()) {
    return "";
  }
  base::Sha256 h;
  h.update(std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size()));
  h.update(piece);
  base::Sha256Digest d = h.finish();
  std::uint64_t s = 0;
  // The first eight digest bytes are read with the lowest byte first: d[0] ends up in the low
  // bits. Assembling them by shifts makes the number independent of the machine's byte order.
  for (int i = 7; i >= 0; --i) {
    s = (s << 8) | d[static_cast<std::size_t>(i)];
  }
  std::string out;
  for (std::size_t i = 0; i < piece.size();) {
    base::Utf8Step step = base::decode_utf8_step(piece, i);
    i += step.length;
    char32_t c = step.scalar;
    if (c >= '0' && c <= '9') {
      // The state moves by a fixed step for each character replaced, so equal characters in one
      // piece can get different substitutes. Separators do not move it.
      s += 0x9E3779B97F4A7C15ull;
      // The remainder is 0 to 8, so the digit 9 does not occur in the output.
      out += static_cast<char>('0' + mix(s) % 9);
    } else if (c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      s += 0x9E3779B97F4A7C15ull;
      auto r = static_cast<char>(mix(s) % 25);
      // The remainder of 0 to 24 gives letters up to `y`. Characters without case, such as `$`,
      // map to themselves and so get a capital.
      out += static_cast<char>((upper_case_is_itself(c) ? 'A' : 'a') + r);
    }
  }
  return out;
}

// A non-zero `keep` returns the piece untouched and takes nothing from the queue. Otherwise the
// next word of the user's list is used up, and once the list is empty the hash supplies the
// pseudonym.
std::string replace_piece(Anonymizer& state, std::string_view piece, std::size_t keep) {
  if (keep != 0) {
    return std::string(piece);
  }
  if (!state.word_queue.empty()) {
    std::string word = std::move(state.word_queue.front());
    state.word_queue.pop_front();
    if (!word.empty()) {
      return word;
    }
  }
  return hashed_replacement(state.hash_seed, piece);
}

// The first outcome is stored under the piece's text, so later calls with that piece repeat it and
// use up no further word. That keeps a name recognisable across the report.
std::string replace_piece_cached(Anonymizer& state, std::string_view piece, std::size_t keep) {
  auto it = state.piece_cache.find(piece);
  if (it != state.piece_cache.end()) {
    return it->second;
  }
  std::string out = replace_piece(state, piece, keep);
  state.piece_cache.emplace(std::string(piece), out);
  return out;
}

// An element on the keep list stays whole. Otherwise it is cut at the dots; the first piece is
// replaced, and a later one is meant for replacement when it is a code identifier. With no caches
// filled, `billing.service.ts` loses `billing` and keeps `.service.ts`.
std::string anonymize_path_element(Anonymizer& state,
                                   std::string_view element,
                                   bool (*keep)(std::string_view),
                                   PieceCache cache) {
  if (keep(element)) {
    return std::string(element);
  }
  std::string out;
  std::size_t index = 0;
  for (std::string_view piece : split_keep_empty(element, '.')) {
    // Zero asks for replacement. With `Billing` among the forced pieces, `Acme.Billing.csproj`
    // gives 0, 0 and 2, so only the extension is asked to stay. The whole piece has to match:
    // `my-lib` never does, since collected words hold no hyphen.
    std::size_t keep_number = index == 0 || state.forced_pieces.contains(piece) ? 0 : index;
    if (index > 0) {
      out += '.';
    }
    out += cache == PieceCache::kOn ? replace_piece_cached(state, piece, keep_number)
                                    : replace_piece(state, piece, keep_number);
    ++index;
  }
  return out;
}

std::string anonymize_path(Anonymizer& state,
                           std::string_view path,
                           bool (*keep)(std::string_view)) {
  // The path cache is keyed by the path alone, so it serves just the standard keep list; another
  // predicate could give the same path a different result.
  const bool cached = keep == &on_anon_keep_list;
  if (cached) {
    if (auto it = state.path_cache.find(std::string(path)); it != state.path_cache.end()) {
      return it->second;
    }
  }
  std::string out;
  bool first = true;
  for (std::string_view element : split_keep_empty(path, '/')) {
    if (!first) {
      out += '/';
    }
    first = false;
    out += anonymize_path_element(state, element, keep, PieceCache::kOn);
  }
  if (cached) {
    state.path_cache.emplace(std::string(path), out);
  }
  return out;
}

// Replaces each word of a text that is no path, wherever it stands. It shares the piece cache with
// anonymize_path, so a word already replaced in a path gets the same pseudonym here.
std::string anonymize_words(Anonymizer& state, std::string_view text) {
  std::string out;
  for_each_run(text, [&](std::string_view part, bool word) {
    if (!word || on_anon_keep_list(part)) {
      out += part;
    } else {
      out += replace_piece_cached(state, part, 0);
    }
  });
  return out;
}

void anonymize_key(Anonymizer& state, JsonObject& object, std::string_view key) {
  JsonValue* v = object.find(key);
  if (v != nullptr && v->is_string()) {
    *v = JsonValue(anonymize_path(state, v->as_string(), on_anon_keep_list));
  }
}

// Gives an array in any case: a null or non-array `list` becomes an empty one. The items are
// copied before their `name` is rewritten, so the source list stays as it was.
JsonValue anonymize_name_list(Anonymizer& state, const JsonValue* list) {
  JsonArray out;
  if (const JsonArray* items = as_array(list)) {
    out = *items;
    for (JsonValue& item : out) {
      anonymize_string_member(state, item, "name");
    }
  }
  return JsonValue(std::move(out));
}

// Uses the same test as anonymize_words, so it lists the words that function would replace, in
// order and with repeats.
std::vector<std::string> anonymizable_words(std::string_view path) {
  std::vector<std::string> words;
  for_each_run(path, [&](std::string_view part, bool word) {
    if (word && !on_anon_keep_list(part)) {
      words.emplace_back(part);
    }
  });
  return words;
}

// Rewrites the parts of the tree known to hold names and leaves other keys alone. The order of the
// steps is visible in the output: words from the user's list go to pieces in the order they are
// first met, so visiting `source` before `dependencies` would hand them out differently.
void anonymize_result_in_place(Anonymizer& state, JsonValue& copy) {
  if (!copy.is_object()) {
    return;
  }
  if (JsonValue* modules = find_array(copy, "modules")) {
    for (JsonValue& m : modules->as_array()) {
      if (!m.is_object()) {
        continue;
      }
      if (JsonValue* deps = find_array(m, "dependencies")) {
        for (JsonValue& d : deps->as_array()) {
          if (!d.is_object()) {
            continue;
          }
          anonymize_key(state, d.as_object(), "resolved");
          anonymize_key(state, d.as_object(), "module");
          // The list is written even where the dependency had no `cycle`, which then becomes an
          // empty array.
          JsonValue cycle = anonymize_name_list(state, d.find("cycle"));
          d.as_object().insert("cycle", std::move(cycle));
        }
      }
      anonymize_key(state, m.as_object(), "source");
      if (JsonValue* dependents = find_array(m, "dependents")) {
        for (JsonValue& e : dependents->as_array()) {
          if (e.is_string()) {
            e = JsonValue(anonymize_path(state, e.as_string(), on_anon_keep_list));
          }
        }
      }
      if (JsonValue* reaches = find_array(m, "reaches")) {
        for (JsonValue& r : reaches->as_array()) {
          JsonValue* reached = find_array(r, "modules");
          if (reached == nullptr) {
            continue;
          }
          for (JsonValue& x : reached->as_array()) {
            if (!x.is_object()) {
              continue;
            }
            anonymize_key(state, x.as_object(), "source");
            JsonValue via = anonymize_name_list(state, x.find("via"));
            x.as_object().insert("via", std::move(via));
          }
        }
      }
    }
  }
  if (JsonValue* folders = find_array(copy, "folders")) {
    for (JsonValue& f : folders->as_array()) {
      if (!f.is_object()) {
        continue;
      }
      anonymize_key(state, f.as_object(), "name");
      if (JsonValue* deps = find_array(f, "dependencies")) {
        for (JsonValue& d : deps->as_array()) {
          if (!d.is_object()) {
            continue;
          }
          anonymize_key(state, d.as_object(), "name");
          const JsonValue* cycle = d.find("cycle");
          // Unlike module dependencies, a folder dependency without a cycle gets no `cycle` key
          // added.
          if (is_js_truthy(cycle)) {
            JsonValue list = anonymize_name_list(state, cycle);
            d.as_object().insert("cycle", std::move(list));
          }
        }
      }
      if (JsonValue* dependents = find_array(f, "dependents")) {
        for (JsonValue& d : dependents->as_array()) {
          anonymize_string_member(state, d, "name");
        }
      }
    }
  }
  JsonValue* summary = copy.find("summary");
  JsonValue* violations = summary != nullptr ? find_array(*summary, "violations") : nullptr;
  if (violations != nullptr) {
    for (JsonValue& v : violations->as_array()) {
      if (!v.is_object()) {
        continue;
      }
      auto type = as_string(v.find("type"));
      // The unresolved target names a module as much as `to` does, so it is rewritten alike.
      for (std::string_view key : {"from", "to", "unresolvedTo"}) {
        // Element and slice violations can name code instead of files. For `Acme.Billing.Invoice`
        // the path rule would ask for the later pieces to stay unless they are forced, so a text
        // without `/` goes word by word instead.
        if (type && (*type == "element" || *type == "slice")) {
          JsonValue* x = v.find(key);
          if (x != nullptr && x->is_string()) {
            std::string_view s = x->as_string();
            *x = JsonValue(s.find('/') != std::string_view::npos
                               ? anonymize_path(state, s, on_anon_keep_list)
                               : anonymize_words(state, s));
          }
        } else {
          anonymize_key(state, v.as_object(), key);
        }
      }
      JsonValue cycle = anonymize_name_list(state, v.find("cycle"));
      v.as_object().insert("cycle", std::move(cycle));
      const JsonValue* via = v.find("via");
      if (is_js_truthy(via)) {
        JsonValue list = anonymize_name_list(state, via);
        v.as_object().insert("via", std::move(list));
      }
    }
  }
  // The revision data names the changed files and the commit: the paths are rewritten like
  // module sources, the commit hash becomes a pseudonym of its own shape.
  JsonValue* revision = copy.find("revisionData");
  if (revision != nullptr && revision->is_object()) {
    // The hash is made directly, past the queue and the caches, so no word of the user's list can
    // land in it and none is used up.
    JsonValue* sha = revision->find("SHA1");
    if (sha != nullptr && sha->is_string()) {
      *sha = JsonValue(hashed_replacement(state.hash_seed, sha->as_string()));
    }
    if (JsonValue* changes = find_array(*revision, "changes")) {
      for (JsonValue& c : changes->as_array()) {
        if (c.is_object()) {
          anonymize_key(state, c.as_object(), "name");
          anonymize_key(state, c.as_object(), "oldName");
        }
      }
    }
  }
}

// Reduces a word of the user's list to letters and hyphens: `c3po` becomes `c_po` and `a/b`
// becomes `a_b`, so a word can't bring in path separators or dots. Entries that are no strings,
// are empty or end up on the keep list are dropped.
std::optional<std::string> sanitize_anon_word(const JsonValue& entry) {
  if (!entry.is_string()) {
    return std::nullopt;
  }
  std::string_view s = entry.as_string();
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    base::Utf8Step step = base::decode_utf8_step(s, i);
    i += step.length;
    char32_t c = step.scalar;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-') {
      out += static_cast<char>(c);
    } else {
      // A character beyond the 16-bit range gives two underscores, one for each UTF-16 unit it
      // would take.
      out += step.valid && c >= 0x10000 ? "__" : "_";
    }
  }
  if (out.empty() || on_anon_keep_list(out)) {
    return std::nullopt;
  }
  return out;
}

// A truthy word list in `options` wins over the one recorded in the tree's summary. The choice is
// made before the type is checked: a truthy value that is no array gives an empty list and no
// fallback.
std::vector<std::string> read_anon_word_list(const JsonValue& tree,
                                             const std::optional<JsonValue>& options) {
  const JsonValue* raw = nullptr;
  const JsonValue* given = options ? member(&*options, "wordlist") : nullptr;
  bool from_options = is_js_truthy(given);
  if (from_options) {
    raw = given;
  } else {
    raw = member_path(&tree, {"summary", "optionsUsed", "reporterOptions", "anon", "wordlist"});
  }
  std::vector<std::string> words;
  if (const JsonArray* list = as_array(raw)) {
    for (const JsonValue& entry : *list) {
      if (auto word = sanitize_anon_word(entry)) {
        words.push_back(std::move(*word));
      }
    }
  }
  return words;
}

namespace {

// The keys of the code layer's elements and of the modules whose texts name code identifiers.
constexpr std::string_view kTypeIdentifierKeys[] = {
    "fullName", "name",      "namespace",  "assembly", "assemblyFullName", "assemblyQualifiedName",
    "baseType", "baseTypes", "interfaces", "nestedIn"};
constexpr std::string_view kMemberIdentifierKeys[] = {"declaringType", "name", "fullName",
                                                      "returnType"};
constexpr std::string_view kCallIdentifierKeys[] = {"from", "to"};
// `source` is not among the keys, because the identifiers serve to judge the pieces of such paths.
constexpr std::string_view kModuleIdentifierKeys[] = {"namespaces", "project"};

// The replaceable words of many texts, each distinct word held against the keep list once:
// most words recur (the members of a type repeat its name).
class IdentifierWords {
 public:
  // Without `among` every word is kept; with it only the words it holds.
  explicit IdentifierWords(const PieceSet* among = nullptr) : among_(among) {}
  // A text that outlives this collection: its words are viewed where they stand.
  void add_lasting_text(std::string_view text) { add(text, false); }
  // A text made for this look-up alone: its new words are copied.
  void add_passing_text(std::string_view text) { add(text, true); }
  // A text, or each text of an array, of a value that outlives this collection; anything else
  // names nothing.
  void add_value(const JsonValue& v, bool passing) {
    if (v.is_string()) {
      add(v.as_string(), passing);
    } else if (v.is_array()) {
      for (const JsonValue& e : v.as_array()) {
        if (e.is_string()) {
          add(e.as_string(), passing);
        }
      }
    }
  }
  // The words of several collections, each once, that the keep list does not hold.
  static std::set<std::string, std::less<>> finish(std::span<const IdentifierWords* const> parts) {
    // The sum counts words found by several parts more than once, so it is an upper bound that
    // spares the vector from growing.
    std::size_t size = 0;
    for (const IdentifierWords* part : parts) {
      size += part->words_.size();
    }
    std::vector<std::string_view> all;
    all.reserve(size);
    for (const IdentifierWords* part : parts) {
      all.insert(all.end(), part->words_.begin(), part->words_.end());
    }
    // std::unique removes only neighbouring duplicates, so the sort has to come first.
    tbb::parallel_sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    // The keep list is a pattern: each word is held against it on the pool.
    std::vector<std::uint8_t> kept(all.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, all.size(), 1024),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t i = range.begin(); i < range.end(); ++i) {
                          // 1 marks a word that goes into the result, that is, one the keep list
                          // does not hold.
                          kept[i] = on_anon_keep_list(all[i]) ? 0 : 1;
                        }
                      });
    std::set<std::string, std::less<>> identifiers;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (kept[i] != 0) {
        // The words arrive in sorted order, so the hint at the end makes each insertion cheap. The
        // set owns its strings and no longer depends on the texts.
        identifiers.emplace_hint(identifiers.end(), all[i]);
      }
    }
    return identifiers;
  }
  std::set<std::string, std::less<>> finish() const {
    const IdentifierWords* self = this;
    return finish(std::span<const IdentifierWords* const>(&self, 1));
  }

 private:
  void add(std::string_view text, bool passing) {
    // The texts of one type's members follow one another.
    if (!passing && text.data() == last_.data() && text.size() == last_.size()) {
      return;
    }
    if (!passing) {
      last_ = text;
    }
    for_each_run(text, [&](std::string_view part, bool word) {
      if (word && (among_ == nullptr || among_->contains(part)) && !words_.contains(part)) {
        // A deque does not move its elements when it grows at the end, so views of the held words
        // stay valid. In a vector, short strings would move along with their characters.
        words_.insert(passing ? std::string_view(held_.emplace_back(part)) : part);
      }
    });
  }

  std::deque<std::string> held_;  // the words of passing texts
  // The views point into lasting texts or into held_. A copy of a filled collection would still
  // view the held_ of its source.
  std::unordered_set<std::string_view> words_;
  std::string_view last_;
  const PieceSet* among_;
};

// Hands the texts of each field of a record whose key is among `keys` to the words: the texts
// the document's value conversion writes for it.
struct IdentifierFields {
  std::span<const std::string_view> keys;
  IdentifierWords& words;
  std::string buffer;

  // The key lists are short, so a linear search is enough.
  bool wanted(std::string_view key) const {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  }
  template <class T>
  void take(const T& m) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      words.add_lasting_text(m);
    } else if constexpr (std::is_same_v<T, model::SharedText> ||
                         std::is_same_v<T, model::Box<std::string>>) {
      words.add_lasting_text(*m);
    } else if constexpr (std::is_same_v<T, model::FullName>) {
      // joined uses `buffer`, which the next full name uses again, so the words have to be copied.
      words.add_passing_text((*m).joined(buffer));
    } else if constexpr (std::is_same_v<T, model::TextList> ||
                         std::is_same_v<T, std::vector<std::string>>) {
      for (const auto& e : m) {
        words.add_lasting_text(std::string_view(e));
      }
    } else {
      // The converted value is a temporary that ends with this statement, hence the passing mode.
      words.add_value(model::to_json_value(m), true);
    }
  }
  template <class T>
  void field(std::string_view key, const T& m, model::FieldFlags = {}) {
    if (wanted(key)) {
      take(m);
    }
  }
  template <class T>
  void optional(std::string_view key, const T& m, model::FieldFlags = {}) {
    if (m && wanted(key)) {
      // take dereferences these three types itself, so they are handed over whole; other optional
      // types are unwrapped here.
      if constexpr (std::is_same_v<T, model::SharedText> || std::is_same_v<T, model::FullName> ||
                    std::is_same_v<T, model::Box<std::string>>) {
        take(m);
      } else {
        take(*m);
      }
    }
  }
  template <class T>
  void defaulted(std::string_view key, const T& m, model::FieldFlags f = {}) {
    field(key, m, f);
  }
  // The fields of a nested group come back through this same visitor, so their keys are matched as
  // if they stood on the record.
  template <class G>
  void flatten(const G& g) {
    G::describe(g, *this);
  }
  template <class M>
  void rest(const M&) {}
};

using ThreadWords = tbb::enumerable_thread_specific<IdentifierWords>;

// The records are read in blocks on the pool, each thread into words of its own.
template <class T>
void add_record_identifiers(ThreadWords& words,
                            const std::vector<T>& records,
                            std::span<const std::string_view> keys) {
  constexpr std::size_t kBlock = 2048;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, records.size(), kBlock),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      // local() gives the running thread its own collection, so no lock is needed.
                      // The visitor and its buffer are made for each block and so are not shared
                      // either.
                      IdentifierFields fields{keys, words.local(), {}};
                      for (std::size_t i = range.begin(); i < range.end(); ++i) {
                        T::describe(records[i], fields);
                      }
                    });
}

}  // namespace

// Reads the identifiers from the JSON form of the graph. `tree` outlives the collection, so its
// texts are viewed in place and only the final set is copied.
std::set<std::string, std::less<>> collect_code_layer_identifiers(const JsonValue& tree) {
  IdentifierWords words;
  auto each = [&](const JsonValue* list, std::span<const std::string_view> keys) {
    if (const JsonArray* items = as_array(list)) {
      for (const JsonValue& item : *items) {
        for (std::string_view key : keys) {
          if (const JsonValue* v = member(&item, key)) {
            words.add_value(*v, false);
          }
        }
      }
    }
  };
  const JsonValue* code = member(&tree, "code");
  each(member(code, "types"), kTypeIdentifierKeys);
  each(member(code, "members"), kMemberIdentifierKeys);
  each(member(code, "calls"), kCallIdentifierKeys);
  each(member(&tree, "modules"), kModuleIdentifierKeys);
  return words.finish();
}

// Cuts each string value of the tree, not just its paths, at `/` and `.` as anonymize_path does,
// so the set covers the pieces that function will look up. Object keys are left out. The explicit
// stack keeps deep nesting off the call stack.
PieceSet path_pieces_of(const JsonValue& tree) {
  PieceSet pieces;
  std::vector<const JsonValue*> stack{&tree};
  while (!stack.empty()) {
    const JsonValue* v = stack.back();
    stack.pop_back();
    if (v->is_string()) {
      for (std::string_view element : split_keep_empty(v->as_string(), '/')) {
        for (std::string_view piece : split_keep_empty(element, '.')) {
          pieces.insert(piece);
        }
      }
    } else if (v->is_array()) {
      for (const JsonValue& e : v->as_array()) {
        stack.push_back(&e);
      }
    } else if (v->is_object()) {
      for (const model::JsonMember& m : v->as_object()) {
        stack.push_back(&m.value());
      }
    }
  }
  return pieces;
}

std::set<std::string, std::less<>> collect_code_layer_identifiers(
    const model::GraphDocument& document, const PieceSet* among) {
  // The empty collection serves as the pattern for each thread's own, so all of them filter by the
  // same `among`.
  ThreadWords words{IdentifierWords(among)};
  if (document.code) {
    add_record_identifiers(words, document.code->types, kTypeIdentifierKeys);
    add_record_identifiers(words, document.code->members, kMemberIdentifierKeys);
    add_record_identifiers(words, document.code->calls, kCallIdentifierKeys);
  }
  add_record_identifiers(words, document.modules, kModuleIdentifierKeys);
  std::vector<const IdentifierWords*> parts;
  // The parallel loops have returned by now, so no thread still writes to the parts. A word found
  // by several threads is merged in finish.
  for (const IdentifierWords& part : words) {
    parts.push_back(&part);
  }
  return IdentifierWords::finish(parts);
}

namespace {

// Feeds the text a writer makes to a digest as it goes.
class DigestSink final : public model::JsonSink {
 public:
  void write(std::string_view text) override { hash_.update(text); }
  base::Sha256Digest finish() { return hash_.finish(); }

 private:
  base::Sha256 hash_;
};

// The report of a tree already stripped of the additions, rewritten in place.
RenderedReport anonymize_stripped(Anonymizer& state, JsonValue& stripped) {
  {
    // The key of the pseudonyms: the digest of the compact text, which is never held whole.
    DigestSink digest;
    {
      model::JsonTextWriter w(digest, model::JsonStyle::kCompact);
      w.value(stripped);
      // Buffered text has to reach the digest before it is finished, or the seed would cover only
      // part of the tree.
      w.flush();
    }
    state.hash_seed = digest.finish();
  }
  // The seed is taken from the tree before this rewrite and has to be set by now. Equal trees thus
  // get equal hashed pseudonyms, while a change anywhere in the tree changes the seed.
  anonymize_result_in_place(state, stripped);
  std::string text;
  {
    model::JsonTextWriter w(text, model::JsonStyle::kPretty);
    w.value(stripped);
  }
  text += '\n';
  return {std::move(text), 0};
}

}  // namespace

RenderedReport render_anon_report(const JsonValue& tree, const std::optional<JsonValue>& options) {
  Anonymizer state;
  for (std::string& word : read_anon_word_list(tree, options)) {
    state.word_queue.push_back(std::move(word));
  }
  // The identifiers are collected from the full tree, before the additions are stripped from the
  // copy.
  state.forced_pieces = collect_code_layer_identifiers(tree);
  JsonValue stripped = tree;
  strip_additions(stripped);
  return anonymize_stripped(state, stripped);
}

RenderedReport render_anon_report_of_document(const model::GraphDocument& document,
                                              JsonValue tree,
                                              const std::optional<JsonValue>& options) {
  Anonymizer state;
  // The word list is read while the tree is still whole, since its fallback lies in the tree's
  // summary.
  for (std::string& word : read_anon_word_list(tree, options)) {
    state.word_queue.push_back(std::move(word));
  }
  strip_additions(tree);
  {
    // Only the pieces of the tree's paths are ever looked up: the code layer's other words are
    // not held.
    const PieceSet pieces = path_pieces_of(tree);
    // The code layer comes from the document, so the tree may already be stripped here. The result
    // owns its words, and the piece set is gone before the tree is rewritten.
    state.forced_pieces = collect_code_layer_identifiers(document, &pieces);
  }
  return anonymize_stripped(state, tree);
}

}  // namespace aw::report
