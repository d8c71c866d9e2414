// The report key, the rendered cache and the evaluation cache.
#include "cli/cache/report_cache.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/clock.h"
#include "base/confined_write.h"
#include "base/text.h"
#include "base/utf8.h"
#include "cli/cache/keys.h"
#include "cli/cache/verdict_body.h"
#include "cli/cache/workers.h"
#include "cli/command_table.h"
#include "cli/utilities.h"
#include "model/record.h"
#include "rules/families.h"

namespace aw::cli::cache {

namespace {

// Computes the key a report is kept under and reads and writes two caches, the rendered report and
// the evaluated verdict. Each cache is a large file and a small JSON file that holds the key and
// the large file's digest: "rendered.out" with "rendered.json", and a body named by its digest
// with "evaluated.json". Writers put the large file in place first and the small one last; readers
// go the other way and return a miss with its reason at the first check that fails. A verdict is
// streamed to a temporary body first, which the caller then settles under a key or drops.
template <class T>
std::string compact(const T& value) {
  Result<std::string> text = model::write_json(value, model::JsonStyle::kCompact);
  return text ? std::move(*text) : std::string();
}

// A file that cannot be read counts the same as an empty one, so callers that must tell the two
// apart read the file themselves, as the diagrams in compute_report_key do.
std::string read_or_empty(const std::string& path) {
  CacheFileRead read = read_cache_file(path, kCacheFileLimit);
  return read.bytes ? std::move(*read.bytes) : std::string();
}

// The report-relevant options, each only when set, in a fixed order.
std::string report_options_text(const config::Options& o) {
  std::string out;
  model::JsonTextWriter w(out, model::JsonStyle::kCompact);
  w.begin_object();
  // Asks whether the option is set, not what it holds: an option set to false is still written,
  // and gives another key than one left unset. The value goes in raw because compact() has already
  // made it JSON; writing it as a string would quote it a second time.
  auto put = [&w](std::string_view key, const auto& value) {
    if (value) {
      w.key(key);
      w.raw(compact(*value));
    }
  };
  put("focus", o.focus);
  put("focusDepth", o.focus_depth);
  put("reaches", o.reaches);
  put("highlight", o.highlight);
  put("collapse", o.collapse);
  put("forceDeriveDependents", o.force_derive_dependents);
  put("skipAnalysisNotInRules", o.skip_analysis_not_in_rules);
  put("metrics", o.metrics);
  put("prefix", o.prefix);
  put("suffix", o.suffix);
  put("progress", o.progress);
  put("reporterOptions", o.reporter_options);
  // Three states give three texts: switched off is `"cache":false`, options are an object such as
  // `{"folder":"f","strategy":"content"}`, and anything else writes no key at all. "compress"
  // appears only when it was set, so unset and false stay different.
  if (std::holds_alternative<config::CacheOff>(o.cache)) {
    w.key("cache");
    w.raw("false");
  } else if (const auto* cache = std::get_if<config::CacheOptions>(&o.cache)) {
    w.key("cache");
    w.begin_object();
    w.key("folder");
    w.string(cache->folder);
    w.key("strategy");
    w.string(cache->strategy == config::CacheStrategy::kContent ? "content" : "metadata");
    if (cache->compress) {
      w.key("compress");
      w.raw(*cache->compress ? "true" : "false");
    }
    w.end_object();
  }
  put("outputType", o.output_type);
  put("outputTo", o.output_to);
  put("baseline", o.baseline);
  w.end_object();
  return out;
}

std::string absolute_in(const std::string& folder, const std::string& name) {
  // An absolute name ignores the folder. A relative one is joined to it, with "." for an empty
  // folder, so that the result does not turn into a path from the root.
  if (!name.empty() && name.front() == '/') {
    return name;
  }
  return join_path(folder.empty() ? std::string(".") : folder, name);
}

// The digest text's 16 hexadecimal digits name the body; the last extension, any case, is
// "json", or the name ends in ".json.z".
bool is_evaluated_body_name(std::string_view name) {
  // "evaluated-" is 10 characters long. The hyphen keeps the pointer "evaluated.json" from
  // matching; this test picks the files to remove, and the pointer must stay.
  if (!base::is_valid_utf8(name) || name.size() < 10 || !name.starts_with("evaluated-")) {
    return false;
  }
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string ext = base::ascii_lower(name.substr(dot + 1));
    if (ext == "json") {
      return true;
    }
  }
  // The test above looks at the last extension only, which is "z" for a compressed body, so
  // "evaluated-1.json.z" is accepted here.
  const std::string lower = base::ascii_lower(name);
  return lower.ends_with(".json.z");
}

}  // namespace

// These names go into the report key as text, so changing one makes reports kept under the old
// name miss.
std::string_view liveness_name(LivenessMode liveness) {
  switch (liveness) {
    case LivenessMode::kStrict:
      return "Strict";
    case LivenessMode::kWarn:
      return "Warn";
    case LivenessMode::kOff:
      return "Off";
  }
  return "Off";
}

// The line feed keeps the parts apart: "ab" and "c" give "ab\nc", while "a" and "bc" give "a\nbc".
// Without it both pairs would have the same digest. The order counts as well.
std::string chained_key(std::string_view first, std::string_view second) {
  std::string text;
  text.reserve(first.size() + 1 + second.size());
  text.append(first);
  text += '\n';
  text.append(second);
  return format_sha256_digest(text);
}

std::optional<std::string> compute_report_key(const RunContext& context,
                                              const run::EffectiveConfiguration& configuration,
                                              const ReportContext& report,
                                              LivenessMode liveness) {
  // No key means the report of such a run cannot be looked up or kept under one.
  if (report.affected) {
    return std::nullopt;
  }
  const config::Configuration& c = configuration.config;
  // Everything that can change the report goes in as a name and a value. Names, order and the text
  // of each value are all part of the key, so a change to any of them makes the kept reports miss.
  FramedDigest digest;
  digest.add("format", "1");
  digest.add("version", kToolVersion);
  digest.add("files", hash_configuration(configuration, context.cwd));
  digest.add("canonical", c.compact_value);
  digest.add("options", report_options_text(c.options));
  digest.add("optionsUsed", report.options_used ? compact(*report.options_used) : "");
  {
    // The violations are joined into one array in the configuration's order, so the same ones in
    // another order give another key. A writer that failed adds an empty text.
    std::string known;
    model::JsonTextWriter w(known, model::JsonStyle::kCompact);
    w.begin_array();
    for (const config::KnownViolation& k : c.known_violations) {
      w.raw(compact(k));
    }
    w.end_array();
    digest.add("known", w.status() ? known : std::string());
  }
  digest.add("liveness", liveness_name(liveness));
  digest.add("paths", report.paths ? compact(*report.paths) : "[]");
  // The date is part of the key: a report kept yesterday is not used today, even when nothing else
  // changed.
  digest.add("today", base::format_date(context.date));
  // The content of each budget file counts, not only its name, so editing a budget makes the
  // report anew. A missing one counts as empty.
  for (const config::Ratchet& r : c.ratchets) {
    digest.add("budget:" + r.budget, read_or_empty(absolute_in(context.cwd, r.budget)));
  }
  // Diagram names are taken from the folder of the first configuration source: "conf/a.json" gives
  // "conf". With no source, or one without a folder, they are taken from the current folder.
  std::string base = ".";
  if (!c.sources.empty() && c.sources.front().has_parent_path()) {
    base = c.sources.front().parent_path().native();
  }
  if (Result<std::vector<std::string>> diagrams = rules::list_diagram_files(c); diagrams) {
    for (const std::string& name : *diagrams) {
      CacheFileRead read = read_cache_file(absolute_in(base, name), kCacheFileLimit);
      // The prefix keeps an empty diagram ("present:") apart from a missing one ("absent"), and a
      // file that holds the word "absent" apart from both.
      digest.add("diagram:" + name, read.bytes ? "present:" + *read.bytes : "absent");
    }
  }
  return digest.finish_hex();
}

// Shared by the writer and the reader, which must cover the same bytes: the text, a line feed,
// then the tail as compact JSON. A tail that cannot be written gives an error and no digest.
Result<std::string> rendered_digest(std::string_view text, const Tail& tail) {
  AW_TRY(std::string tail_text, model::write_json(tail, model::JsonStyle::kCompact));
  std::string covered;
  covered.reserve(text.size() + 1 + tail_text.size());
  covered.append(text);
  covered += '\n';
  covered += tail_text;
  return format_sha256_digest(covered);
}

RenderedRead read_rendered_cache(const std::string& folder, std::string_view rendered_key) {
  RenderedRead out;
  std::string path = join_path(folder, "rendered.json");
  CacheFileRead read = read_cache_file(path, kCacheFileLimit);
  if (!read.bytes) {
    out.miss = failed_read_miss(read, path, {CacheEntryMiss::NoEntry{}});
    return out;
  }
  Result<RenderedEntry> entry = cli_read_rendered_entry_from_slice(*read.bytes);
  if (!entry) {
    out.miss.reason = CacheEntryMiss::Unusable{path + ": " + entry.error().message};
    return out;
  }
  // The key is compared before the text is opened, so a stale entry costs only the small file.
  if (entry->key != rendered_key) {
    out.miss.reason = CacheEntryMiss::WrittenWithAnother{"report key"};
    return out;
  }
  std::string text_path = join_path(folder, "rendered.out");
  CacheFileRead text = read_cache_file(text_path, kCacheFileLimit);
  if (!text.bytes) {
    out.miss = failed_read_miss(text, text_path, {CacheEntryMiss::WrittenWithAnother{"compress"}});
    return out;
  }
  // The digest covers the tail as well as the text: an edited tail is as stale as an edited
  // report, and it is the tail that decides the exit code.
  Result<std::string> digest = rendered_digest(*text.bytes, entry->tail);
  if (!digest || *digest != entry->digest) {
    out.miss.reason = CacheEntryMiss::Unusable{text_path + " does not match its digest"};
    return out;
  }
  // Matching the digest only shows that these are the bytes that were written. Whether they are
  // UTF-8 is a question of its own.
  if (!base::is_valid_utf8(*text.bytes)) {
    out.miss.reason = CacheEntryMiss::Unusable{"rendered.out: stream did not contain valid UTF-8"};
    return out;
  }
  // The tail can be moved out only now, as the digest above was computed from it.
  out.report.emplace(std::move(*text.bytes), std::move(entry->tail));
  return out;
}

std::optional<CacheWriteError> write_rendered_cache_files(const std::string& folder,
                                                          std::string_view rendered_key,
                                                          std::string_view text,
                                                          const Tail& tail) {
  Result<std::string> digest = rendered_digest(text, tail);
  if (!digest) {
    return CacheWriteError{CacheWriteError::Kind::kSerialiseFailed, "", digest.error().message};
  }
  // The text goes first. If the run stops before "rendered.json" is replaced, the old entry's
  // digest no longer fits a changed text, and the next read is a miss instead of a wrong report.
  // In the other order a new key could stand beside an old text.
  if (Status written = write_file_atomically(folder, "rendered.out", text); !written) {
    return CacheWriteError{CacheWriteError::Kind::kWriteFailed, join_path(folder, "rendered.out"),
                           written.error().message};
  }
  RenderedEntry entry{std::string(rendered_key), std::move(*digest), tail};
  Result<std::string> json = model::write_json(entry, model::JsonStyle::kCompact);
  if (!json) {
    return CacheWriteError{CacheWriteError::Kind::kSerialiseFailed, "", json.error().message};
  }
  if (Status written = write_file_atomically(folder, "rendered.json", *json); !written) {
    return CacheWriteError{CacheWriteError::Kind::kWriteFailed, join_path(folder, "rendered.json"),
                           written.error().message};
  }
  return std::nullopt;
}

// Reads the pointer only. True says that the key matches, not that the body is there or fits its
// digest; read_evaluated_cache finds that out.
bool probe_evaluated_cache(const std::string& folder, std::string_view evaluation_key) {
  CacheFileRead read = read_cache_file(join_path(folder, "evaluated.json"), kCacheFileLimit);
  if (!read.bytes) {
    return false;
  }
  Result<Pointer> pointer = cli_read_pointer_from_slice(*read.bytes);
  return pointer && pointer->key == evaluation_key;
}

VerdictRead read_evaluated_cache(const std::string& folder,
                                 std::string_view evaluation_key,
                                 bool compress,
                                 CodeLists code) {
  VerdictRead out;
  std::string path = join_path(folder, "evaluated.json");
  CacheFileRead read = read_cache_file(path, kCacheFileLimit);
  if (!read.bytes) {
    out.miss = failed_read_miss(read, path, {CacheEntryMiss::NoEntry{}});
    return out;
  }
  Result<Pointer> pointer = cli_read_pointer_from_slice(*read.bytes);
  if (!pointer) {
    out.miss.reason = CacheEntryMiss::Unusable{path + ": " + pointer.error().message};
    return out;
  }
  if (pointer->key != evaluation_key) {
    out.miss.reason = CacheEntryMiss::WrittenWithAnother{"evaluation key"};
    return out;
  }
  // The name depends on `compress` too, so a body kept with the other setting is not found under
  // this one, and the miss blames "compress".
  std::string name = evaluated_file_name(pointer->digest, compress);
  std::string body_path = join_path(folder, name);
  CacheFileMap body = map_cache_file(body_path, kCacheFileLimit);
  if (!body.owner) {
    // Carries the mapping's error in the form failed_read_miss takes, so both ways of reading a
    // file explain a failure alike.
    CacheFileRead failed;
    failed.error = std::move(body.error);
    out.miss =
        failed_read_miss(failed, body_path, {CacheEntryMiss::WrittenWithAnother{"compress"}});
    return out;
  }
  // The body is inflated and read while its digest is computed on a worker; nothing of it is
  // used unless the digest matches, and the misses come in the order of a check made first:
  // the digest, the inflation, the reading.
  const std::string_view stored = body.bytes;
  Worker<std::string> digest([stored] { return format_sha256_digest(stored); });
  // Empty means that the body is not compressed, an error that it did not inflate. The verdict is
  // read from the stored bytes in the first case and not at all in the second.
  std::optional<Result<std::string>> inflated;
  if (compress) {
    inflated = zlib_inflate(stored, kCacheFileLimit);
  }
  std::optional<Result<run::Verdict>> verdict;
  if (!inflated || *inflated) {
    verdict =
        read_verdict_body(inflated ? std::string_view(**inflated) : std::string_view(stored), code);
  }
  // Joined before any result is looked at, so a damaged body is reported as a digest mismatch even
  // if inflating or reading it failed as well. A worker that failed counts as a mismatch.
  Result<std::string> computed = digest.join();
  if (!computed || *computed != pointer->digest) {
    out.miss.reason = CacheEntryMiss::Unusable{body_path + " does not match its digest"};
    return out;
  }
  if (inflated && !*inflated) {
    out.miss.reason = CacheEntryMiss::Unusable{body_path + ": " + inflated->error().message};
    return out;
  }
  // `verdict` is set by now: a failed inflation is the one case that leaves it empty, and that has
  // returned above.
  if (!*verdict) {
    out.miss.reason = CacheEntryMiss::Unusable{name + ": " + verdict->error().message};
    return out;
  }
  out.verdict = std::move(**verdict);
  return out;
}

// First half of keeping a verdict: leaves a temporary file and its digest, and needs no key yet.
// On success the caller holds the file and has to pass it to settle_evaluated_body or
// drop_evaluated_body. Until it is settled, "evaluated.json" still names the older body.
EvaluatedBodyWrite stream_evaluated_body(const std::string& folder,
                                         const run::Verdict& verdict,
                                         bool compress) {
  EvaluatedBodyWrite out;
  // Made through descriptors from the repository's root, as the extraction's folder.
  if (Result<std::string> made = base::confined_folder({}, folder); !made) {
    out.error = CacheWriteError{CacheWriteError::Kind::kWriteFailed, folder,
                                folder_failure_text(made.error())};
    return out;
  }
  // Streamed to its temporary file as it is written: the document can be large.
  StreamedCacheFile streamed =
      stream_cache_file(folder, "evaluated.json", compress, [&verdict](model::JsonSink& sink) {
        model::JsonTextWriter w(sink, model::JsonStyle::kCompact);
        return run::write_verdict_json(w, verdict);
      });
  if (!streamed.file) {
    // Tells a verdict that could not be turned into JSON, which has no path to name, from a file
    // that could not be written.
    out.error = streamed.serialise_failed
                    ? CacheWriteError{CacheWriteError::Kind::kSerialiseFailed, "", streamed.message}
                    : CacheWriteError{CacheWriteError::Kind::kWriteFailed, streamed.path,
                                      streamed.message};
    return out;
  }
  out.body = EvaluatedBody{std::move(streamed.file->temporary), std::move(streamed.file->digest),
                           std::move(streamed.file->held)};
  return out;
}

void drop_evaluated_body(const EvaluatedBody& body) { remove_temporary_file(body.held); }

std::optional<CacheWriteError> settle_evaluated_body(const std::string& folder,
                                                     std::string_view evaluation_key,
                                                     const EvaluatedBody& body,
                                                     bool compress) {
  const std::string& digest = body.digest;
  std::string name = evaluated_file_name(digest, compress);
  // The body gets its final name before the pointer mentions it. A run stopped in between leaves
  // the old pointer with its old body, and one more file that a later settle can remove.
  if (Status renamed = rename_temporary_file(body.held, name); !renamed) {
    return CacheWriteError{CacheWriteError::Kind::kWriteFailed, join_path(folder, name),
                           renamed.error().message};
  }
  // Laid out by hand, with the writers used only to quote and escape the two strings. Key k and
  // digest d give {, then "key": "k", and "digest": "d" on indented lines, then } and a line feed.
  std::string pointer = "{\n  \"key\": ";
  {
    model::JsonTextWriter w(pointer, model::JsonStyle::kCompact);
    w.string(evaluation_key);
  }
  pointer += ",\n  \"digest\": ";
  {
    model::JsonTextWriter w(pointer, model::JsonStyle::kCompact);
    w.string(digest);
  }
  pointer += "\n}\n";
  if (Status written = write_file_atomically(folder, "evaluated.json", pointer); !written) {
    return CacheWriteError{CacheWriteError::Kind::kWriteFailed, join_path(folder, "evaluated.json"),
                           written.error().message};
  }
  // Older bodies go only from a folder the cache tagged as its own.
  remove_older_cache_files(folder, name, is_evaluated_body_name);
  return std::nullopt;
}

}  // namespace aw::cli::cache
