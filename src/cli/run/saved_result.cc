// Reading saved results and choosing the graph of a query.
#include "cli/run/saved_result.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "base/file_io.h"
#include "base/message_text.h"
#include "base/utf8.h"
#include "cli/run/reporting.h"
#include "cli/run/server_state.h"

namespace aw::cli::run {

namespace {

// Supplies the graph a query command answers from, and takes the graph back out of a finished
// evaluation. load_query_graph picks one source by precedence; its two saved-file branches go
// through read_saved_result, which resolves a relative path against the context's working
// directory. Failures travel as text in the returned SavedGraph, so callers must test `document`
// before using it. Whatever the source, evaluation results are stripped in one place at the end of
// load_query_graph.
std::string saved_path(const RunContext& context, const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    return path;
  }
  if (context.cwd.empty()) {
    return path;
  }
  return context.cwd + "/" + path;
}

}  // namespace

SavedGraph read_saved_result(const RunContext& context, const std::string& path) {
  std::string full = saved_path(context, path);
  SavedGraph out;
  Result<std::string> text = base::read_file(full);
  // The decoding failure is stored in `text` itself, so the branch below reports it in the same
  // way as a failed read.
  if (text.has_value() && !base::is_valid_utf8(*text)) {
    text = fail(ErrorKind::kIo, "stream did not contain valid UTF-8");
  }
  if (!text.has_value()) {
    out.error = fmt::format(
        "cannot read the graph {}: {}; run `archwarden cruise -T json -f {}` first, or pass "
        "--graph",
        base::echoed_input(full), text.error().message, kDefaultSavedResult);
    return out;
  }
  Result<model::GraphDocument> doc = model::read_graph_document_from_str(*text);
  if (!doc.has_value()) {
    out.error = fmt::format("{} is not a cruise result: {}", full, doc.error().message);
    return out;
  }
  out.document = std::move(*doc);
  return out;
}

std::string extraction_warning_lines(const std::vector<std::string>& warnings) {
  std::string out;
  for (const std::string& w : warnings) {
    out += fmt::format("warning: {}\n", w);
  }
  return out;
}

SavedGraph load_query_graph(const RunContext& context,
                            const EffectiveConfiguration& configuration,
                            const std::optional<std::string>& graph,
                            const std::vector<std::string>& paths,
                            const model::GraphDocument* warm_graph) {
  SavedGraph out;
  // A graph passed by the caller wins; the server's slot is consulted only when none was passed.
  if (warm_graph == nullptr) {
    if (const ServerGraph* served = served_graph(context)) {
      warm_graph = &served->document;
    }
  }
  auto extract = [&](const std::vector<std::string>& roots) {
    ExtractResult<model::GraphDocument> e = extract_graph(context, configuration, roots);
    SavedGraph g;
    if (e.has_value()) {
      g.document = std::move(*e.value);
      for (const model::Warning& w : e.warnings) {
        g.warnings.push_back(warning_text(w));
      }
    } else {
      g.error = model::extract_error_text(*e.error);
    }
    return g;
  };
  if (graph) {
    out = read_saved_result(context, *graph);
  } else if (!paths.empty()) {
    out = extract(paths);
  } else if (warm_graph != nullptr) {
    // Copied because the source is const and may be the server's own graph, while the results in
    // `out` are cleared below.
    out.document = copy_document_parallel(*warm_graph);
  } else {
    struct stat st {};
    std::string saved = saved_path(context, std::string(kDefaultSavedResult));
    // A link to a regular file counts, since stat follows it. Once this test passes, an unreadable
    // or malformed file yields an error and does not fall back to extraction.
    if (::stat(saved.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      out = read_saved_result(context, std::string(kDefaultSavedResult));
    } else {
      out = extract({});
    }
  }
  if (out.document) {
    // Taken first, while the evaluation results are still in the document.
    out.stale_build = has_stale_build(*out.document);
    rules::clear_evaluation_results(*out.document);
  }
  return out;
}

TakenGraph take_graph_document(EvaluatedResult result) {
  TakenGraph out;
  // `result` is owned by value, so its parts can be moved out without copying the graph.
  out.document = result.unfiltered ? std::move(*result.unfiltered) : std::move(result.document);
  out.expired = std::move(result.expired);
  out.vacuous = std::move(result.vacuous);
  out.rule_statistics = std::move(result.rule_statistics);
  return out;
}

}  // namespace aw::cli::run
