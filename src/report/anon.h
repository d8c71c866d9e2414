// The anonymiser of the anon output: path elements, pieces and words of a result tree replaced
// by words from a list or by keyed pseudonyms of the same shape, consistently within one report.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/sha256.h"
#include "model/graph_document.h"
#include "report/js_value.h"
#include "report/report_options.h"

namespace aw::report {

// The names that are never replaced (folders such as src and lib, index files, tests, ...).
extern const std::string_view kAnonKeepPattern;
// Whether the whole text matches kAnonKeepPattern.
bool on_anon_keep_list(std::string_view text);

// One report's state: words handed out front first, the decision for each piece once made, the
// key of the pseudonyms and the pieces of the code layer that are replaced wherever they stand.
struct Anonymizer {
  std::deque<std::string> word_queue;
  std::map<std::string, std::string, std::less<>> piece_cache;
  base::Sha256Digest hash_seed{};
  std::set<std::string, std::less<>> forced_pieces;
  // Each path rewritten with the keep list: once all of a path's pieces are decided, rewriting it
  // again gives the same text and changes nothing.
  std::unordered_map<std::string, std::string> path_cache;
};

// A text of one ASCII character per code point of the piece, derived from the seed and the
// piece: digits stay digits, "-", "." and "_" stay, other characters become letters of the case
// they had.
std::string hashed_replacement(const base::Sha256Digest& seed, std::string_view piece);

std::string replace_piece(Anonymizer& state, std::string_view piece, std::size_t keep);
std::string replace_piece_cached(Anonymizer& state, std::string_view piece, std::size_t keep);
// `keep` is the predicate of the keep pattern the caller chose.
enum class PieceCache : std::uint8_t { kOff, kOn };
std::string anonymize_path_element(Anonymizer& state,
                                   std::string_view element,
                                   bool (*keep)(std::string_view),
                                   PieceCache cache);
std::string anonymize_path(Anonymizer& state,
                           std::string_view path,
                           bool (*keep)(std::string_view));
std::string anonymize_words(Anonymizer& state, std::string_view text);
void anonymize_key(Anonymizer& state, JsonObject& object, std::string_view key);
JsonValue anonymize_name_list(Anonymizer& state, const JsonValue* list);
// Rewrites the paths, pieces and words of a result tree in place; a tree that is not an object
// is left as it is.
void anonymize_result_in_place(Anonymizer& state, JsonValue& tree);

// The words of a path that the anon reporter replaces, in order.
std::vector<std::string> anonymizable_words(std::string_view path);

// The word list of the options, else of the summary's anon options, sanitised.
std::vector<std::string> read_anon_word_list(const JsonValue& tree,
                                             const std::optional<JsonValue>& options);
std::optional<std::string> sanitize_anon_word(const JsonValue& entry);
// The replaceable words of the code layer's identifiers and the modules' namespaces and projects:
// the pieces replaced wherever they stand. From a result tree, or from the typed document.
std::set<std::string, std::less<>> collect_code_layer_identifiers(const JsonValue& tree);
// A set of texts viewed where they stand.
using PieceSet = std::unordered_set<std::string_view>;
// With `among`, only the words it holds (the result is that of the whole layer intersected with
// it). Reads the records on the pool.
std::set<std::string, std::less<>> collect_code_layer_identifiers(
    const model::GraphDocument& document, const PieceSet* among = nullptr);
// Every "."-piece of every "/"-element of every text in the tree: a superset of the pieces the
// rewriting of the tree's paths looks up among the identifiers. The views point into the tree.
PieceSet path_pieces_of(const JsonValue& tree);

// The anon report made from the typed document and a tree of it without its code layer (which
// the report leaves out; its identifiers are read from the document). The tree is rewritten in
// place. The text equals render_anon_report's on the whole tree.
RenderedReport render_anon_report_of_document(const model::GraphDocument& document,
                                              JsonValue tree,
                                              const std::optional<JsonValue>& options);

}  // namespace aw::report
