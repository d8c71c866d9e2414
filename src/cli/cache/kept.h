// The kept extraction file of a cache folder: what each language's extractor produced, and the
// per-file states that let a later run read again only the files that changed.
//
//   file    = Parts "\n" States                  (compact JSON; zlib at level 1 when compressed)
//   name    = "extraction-" 16 hex digits of the stored bytes' digest ".json" [".z"]
//   Parts   = {"typescript"?: Extraction, "dotnet"?: Extraction, "python"?: Extraction,
//              "typescriptCodeInStates"?: true, "typescriptCodeUnread"?: true}
//             (or the array of the three; null or missing means the language is absent)
//   States  = {"typescript"?: {key: FileState}, "dotnet"?: ..., "python"?: ...}
//
// The two values are apart so that a run which reuses everything parses the first one only.
// The manifest's `extraction` field holds the digest, so a manifest and its kept extraction can
// only be taken together.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cli/cache/files.h"
#include "cli/cache/manifest.h"
#include "model/cache_parts.h"
#include "model/record.h"

namespace aw::cli::cache {

// The failure of a cache writer: the JSON writer failed, or a file could not be written. Shown
// through text().
struct CacheWriteError {
  enum class Kind : std::uint8_t { kSerialiseFailed, kWriteFailed };
  Kind kind = Kind::kWriteFailed;
  std::string path;     // kWriteFailed: the path that could not be written
  std::string message;  // the writer's or the system's error text
  // "cannot write {}: {}; check that ..." or "cannot serialise the extraction: {}".
  std::string text() const;
};

// The per-language extractions of a run (each may be absent), in the file's key order.
//
// The TypeScript code layer is the merge of the code records that the per-file states hold, so
// the file keeps it once, in the states: the TypeScript entry of the parts is then written
// without its "code", and `typescriptCodeInStates` (true) says that the layer is to be merged
// again from the states on reading. A reader that does not know the key refuses the parts, so
// such a file is never taken for an extraction without a code layer.
//
// An extraction made for runs that read no code layer keeps none: `typescriptCodeUnread`
// (true) says that its TypeScript sources were read without one, so a run that reads the layer
// extracts again rather than take the extraction.
struct Parts {
  std::optional<model::Extraction> typescript;
  std::optional<model::Extraction> dotnet;
  std::optional<model::Extraction> python;
  bool typescript_code_in_states = false;
  bool typescript_code_unread = false;

  static constexpr std::string_view kName = "Parts";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.optional("typescript", self.typescript);
    v.optional("dotnet", self.dotnet);
    v.optional("python", self.python);
    v.defaulted("typescriptCodeInStates", self.typescript_code_in_states, model::kOmitFalse);
    v.defaulted("typescriptCodeUnread", self.typescript_code_unread, model::kOmitFalse);
  }
  friend bool operator==(const Parts&, const Parts&) = default;
};

// The per-file states of each language; a missing key reads as an empty map.
struct States {
  model::FileStateMap typescript;
  model::FileStateMap dotnet;
  model::FileStateMap python;

  static constexpr std::string_view kName = "States";
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.defaulted("typescript", self.typescript);
    v.defaulted("dotnet", self.dotnet);
    v.defaulted("python", self.python);
  }
  friend bool operator==(const States&, const States&) = default;
};

// Spans of a kept file's records (begin and end offsets into its plain bytes) by key, each key
// a view of the same bytes: sorted once on the pool and then found by halving, rather than
// hashed into a table one entry after the other.
class SpanIndex {
 public:
  using Span = std::pair<std::size_t, std::size_t>;
  struct Entry {
    std::string_view first;
    Span second;
  };
  SpanIndex() = default;
  // Of entries with the same key, the one whose span begins first stands.
  explicit SpanIndex(std::vector<Entry> entries);
  const Entry* find(std::string_view key) const;
  const Entry* end() const { return entries_.data() + entries_.size(); }
  bool contains(std::string_view key) const { return find(key) != end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
};

// Where the TypeScript records of a kept file lie in its plain bytes: each module's object by
// its source, each state's member by its key. The bytes (mapped or inflated) are kept alive
// with them by `owner`, so a writer can copy the records that did not change.
struct KeptSpans {
  std::shared_ptr<const void> owner;
  std::string_view bytes;
  SpanIndex typescript_modules;
  SpanIndex typescript_states;
  // The states read without their code records (see KeptCodes): each record's text by key.
  SpanIndex typescript_codes;
};

// The code records that states were read without (those of KeptSpans::typescript_codes) are
// read into the TypeScript states that have none, of `keys` or of every state when none are
// given. Fails with the reader's message when one does not read; the states read so far stay.
Status read_kept_codes(model::FileStateMap& states,
                       const KeptSpans& spans,
                       const std::unordered_set<std::string>* keys = nullptr);

// The code record of a state read without it, when it was.
std::optional<std::string_view> kept_code_text(const KeptSpans& spans, const std::string& key);

// Writes the bytes of the kept file before compression into the sink: the parts without their
// `files`, a line feed, and the states of each present language. `typescript_kept`, when
// given, supplies kept texts to copy for TypeScript records; the bytes are the same. Fails
// with the JSON writer's message. The parts are left as they were given.
Status write_kept_values(model::JsonSink& sink,
                         Parts& parts,
                         const model::KeptTexts* typescript_kept = nullptr);

// What writing the kept file (unless an equal one is there), then the manifest naming it, then
// removing older kept files gave: the manifest as written.
struct ExtractionWrite {
  std::optional<Manifest> manifest;
  std::optional<CacheWriteError> error;
};

// That write in two steps, so the kept file can be streamed while the inputs' states are still
// being taken: the file under a temporary name with its digest, then (given the manifest's
// other fields) its settled name, the manifest and the removal of older files. The streaming
// step sets the parts' states aside while it runs (see write_kept_values): nothing else may
// read them meanwhile. `named`, when set, is told the extraction reference once the kept file
// has its name, before the manifest is written.
struct StreamedExtraction {
  std::optional<StreamedFile> file;
  std::optional<CacheWriteError> error;
};
StreamedExtraction stream_extraction_file(const std::string& folder,
                                          Parts& parts,
                                          bool compress,
                                          const model::KeptTexts* typescript_kept = nullptr);
ExtractionWrite settle_extraction_files(
    const std::string& folder,
    Manifest manifest,
    StreamedExtraction streamed,
    bool compress,
    const std::function<void(const std::string& reference)>& named = nullptr);

// What reading the kept file gave: the three extractions without their states, and the bytes
// after the first value (the states, parsed only when files must be read again).
struct KeptExtractions {
  Parts parts;
  std::string_view rest;
  std::shared_ptr<const void> owner;  // keeps `rest` alive
};
struct KeptRead {
  std::optional<KeptExtractions> kept;
  CacheMiss miss;
};
// `mapped`, when given and mapped, is the kept file as mapped already (see take_writing_turn).
KeptRead read_kept_extractions(const std::string& folder,
                               const Manifest& manifest,
                               bool compress,
                               std::shared_ptr<const CacheFileMap> mapped = nullptr);

// Joins the states to their extractions; Unusable with "the per-file states: {}" or "per-file
// states for a language with no extraction".
struct StatesRead {
  std::optional<Parts> parts;
  CacheMiss miss;
};
StatesRead read_kept_states(KeptExtractions kept);

// Gives the TypeScript extraction of parts read with their states the code layer the file keeps
// in the states, when it does (`typescript_code_in_states`); the miss Unusable "{path}: a kept
// code record does not read" when the layer cannot be merged again.
std::optional<CacheMiss> restore_kept_code_layer(Parts& parts, const std::string& path);

// read_kept_extractions and then read_kept_states, with the states parsed beside the parts on
// the data-parallel pool: the same outcome, in about the time of the larger of the two.
// `spans`, when given, receives the spans of the TypeScript records when the file is laid out
// as this program writes it (and stays empty otherwise). With kOnDemand and spans found, the
// TypeScript states come without their code records, whose texts the spans hold
// (`typescript_codes`), to be read only where needed (read_kept_codes).
// With `later` given, the outcome may come before the file's digest is known: `later` is then
// set to the wait for it, which gives the miss when nothing of the file may be used, and the
// caller must call it before anything it read counts. A miss is told only after that wait.
enum class KeptCodes : std::uint8_t { kRead, kOnDemand };
using DigestCheck = std::function<std::optional<CacheMiss>()>;
// `mapped`, when given and mapped, is the kept file as mapped already (see take_writing_turn).
StatesRead read_kept_extractions_with_states(const std::string& folder,
                                             const Manifest& manifest,
                                             bool compress,
                                             std::optional<KeptSpans>* spans = nullptr,
                                             KeptCodes codes = KeptCodes::kRead,
                                             DigestCheck* later = nullptr,
                                             std::shared_ptr<const CacheFileMap> mapped = nullptr);

// The turn a process takes, where other processes may change the same cache folders at once, to
// settle a kept extraction (its file's rename, the manifest, the removal of older files), to
// rewrite a manifest, and to read a manifest and map the kept file it names: a file mapped stays
// readable once removed, so a reader that held the turn meanwhile has the pair it read. Held
// while the value taken is kept; none where no process set one (set_writing_turn), as in a run
// whose writers are joined before it ends.
using WritingTurn = std::function<std::shared_ptr<const void>()>;
void set_writing_turn(WritingTurn turn);
std::shared_ptr<const void> take_writing_turn();
// The kept extraction file a manifest names, mapped for the readers above to take.
std::shared_ptr<const CacheFileMap> map_kept_file(const std::string& folder,
                                                  const Manifest& manifest,
                                                  bool compress);
// Whether the cache folder holds the kept extraction file of `digest`, compressed or not.
bool holds_kept_extraction(const std::string& folder, std::string_view digest);

}  // namespace aw::cli::cache
