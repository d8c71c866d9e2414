// `archwarden attest`: computes the receipt of the current tree and writes it, or with
// `--verify` compares it with the saved one.
//
// The three digests are named-parts digests. The inputs are the module files of the graph
// (or the `--graph` file), sorted by their recorded source; the configuration parts are its
// source files, sorted and then named relative to the working directory, so that moving the
// repository does not change the digest; the results are the compact violation list.
#include "cli/commands/history/attest.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

#include "base/byte_order_mark.h"
#include "base/file_io.h"
#include "base/git_process.h"
#include "base/process.h"
#include "base/text.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/output_target.h"
#include "cli/run/config_loading.h"
#include "cli/run/cruise_options.h"
#include "cli/run/evaluation.h"
#include "cli/run/extraction.h"
#include "cli/run/options_used.h"
#include "cli/run/reporting.h"
#include "cli/run/run_error.h"
#include "cli/run/saved_result.h"
#include "cli/utilities.h"
#include "model/record_codec.h"
#include "model/violation.h"
#include "rules/evaluate.h"

namespace aw::cli {

namespace {

constexpr std::string_view kApproximateNotSigned =
    "approximate-mode-not-a-gate: the .NET graph was read from source (--mode source or "
    "languages.dotnet.mode: source), whose edges are approximate, so it is not signed as a gate "
    "run; attest a compiled-mode run";

// The default code is 2, for a receipt that could not be made. A receipt that merely differs is
// reported by verify_receipt with code 1, so scripts can tell the two apart.
CommandOutput attest_failure(std::string_view message, std::uint8_t exit_code = 2) {
  return CommandOutput{{}, fmt::format("archwarden attest: {}\n", message), exit_code};
}

// Writes eight bytes, highest first, whatever the machine's byte order. A length of 300 becomes
// six zero bytes, then 0x01 and 0x2C. Changing the width or the order changes every digest.
void append_length(std::string& out, std::uint64_t n) {
  for (int shift = 56; shift >= 0; shift -= 8) {
    out += static_cast<char>((n >> shift) & 0xFF);
  }
}

std::string joined_to(const std::string& cwd, const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    return path;
  }
  return cwd.empty() ? path : cwd + "/" + path;
}

// The bytes of the file at `path`, or the failure naming it as `shown`.
std::variant<std::string, CommandOutput> read_attest_input(const std::string& path,
                                                           std::string_view shown) {
  // `path` is what is opened and `shown` is what the message prints, so a user sees the name they
  // typed or the normalised one, not the joined path.
  Result<std::string> bytes = base::read_file(path);
  if (!bytes) {
    return attest_failure(fmt::format("cannot read {}: {}", shown, bytes.error().message));
  }
  return std::move(*bytes);
}

std::string with_forward_slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The real path of the working directory, unchanged when it cannot be resolved.
std::string resolved_root(const std::string& cwd) {
  // With a null buffer realpath allocates the result itself, so it is copied into a string and
  // then freed. The slashes are normalised on both paths, because the caller compares this root
  // with names that were normalised the same way.
  char* real = ::realpath(cwd.c_str(), nullptr);
  if (real == nullptr) {
    return with_forward_slashes(cwd);
  }
  std::string out = real;
  std::free(real);
  return with_forward_slashes(std::move(out));
}

// Module files are read a block at a time on the pool and digested in order, so no more than
// one block's files are held at once.
std::variant<std::string, CommandOutput> digest_module_files(const RunContext& context,
                                                             std::vector<std::string> sources) {
  // The digest depends on order, so the sources are sorted first; the order of modules in the
  // graph then has no effect on it.
  std::sort(sources.begin(), sources.end());
  NamedPartsDigest digest;
  constexpr std::size_t kBlock = 512;
  std::vector<Result<std::string>> contents;
  // With 1200 files the blocks are 0 to 512, 512 to 1024 and 1024 to 1200. The last is cut short
  // by the minimum with the list's size.
  for (std::size_t start = 0; start < sources.size(); start += kBlock) {
    const std::size_t end = std::min(sources.size(), start + kBlock);
    contents.assign(end - start, Result<std::string>(std::string()));
    // A task writes only the slot of its own index, and the vector keeps its size while tasks run,
    // so no lock is needed. Digesting waits until the whole block is read.
    tbb::parallel_for(start, end, [&](std::size_t i) {
      contents[i - start] = base::read_file(joined_to(context.cwd, sources[i]));
    });
    // This loop is serial and in sorted order, since the hash is fed one part after another. It
    // also makes the reported failure the first unreadable file by name, not the one whose task
    // ended first.
    for (std::size_t i = start; i < end; ++i) {
      Result<std::string>& content = contents[i - start];
      if (!content) {
        return attest_failure(
            fmt::format("cannot read {}: {}", sources[i], content.error().message));
      }
      // The recorded source is hashed as the name, not the path joined to the working directory,
      // so a checkout elsewhere gives the same digest.
      digest.add(sources[i], *content);
    }
  }
  return digest.finish();
}

std::variant<std::string, CommandOutput> digest_configuration_files(
    const RunContext& context, const config::Configuration& configuration) {
  std::vector<NamedPart> parts;
  for (const std::filesystem::path& source : configuration.sources) {
    std::string name = with_forward_slashes(source.string());
    auto content = read_attest_input(source.string(), name);
    if (auto* failed = std::get_if<CommandOutput>(&content)) {
      return std::move(*failed);
    }
    parts.push_back(NamedPart{std::move(name), std::get<std::string>(std::move(content))});
  }
  // Content breaks ties between equal names, so a configuration listed in a different order still
  // gives the same sequence of parts.
  std::sort(parts.begin(), parts.end(), [](const NamedPart& a, const NamedPart& b) {
    return a.name != b.name ? a.name < b.name : a.content < b.content;
  });
  const std::string root = resolved_root(context.cwd);
  for (NamedPart& part : parts) {
    // With the root `/work/app`, `/work/app/rules/base.json` loses the root and then its leading
    // slash, leaving `rules/base.json`. A source outside the root keeps its full name, so its
    // location does count in the digest.
    if (!root.empty() && part.name.starts_with(root)) {
      part.name.erase(0, root.size());
      std::size_t slashes = part.name.find_first_not_of('/');
      part.name.erase(0, slashes == std::string::npos ? part.name.size() : slashes);
    }
  }
  return named_parts_digest(parts);
}

// The standard output of git with these arguments in the folder, trimmed; none when it fails.
std::optional<std::string> git_text(const std::string& folder, std::vector<std::string> args) {
  base::ProcessRequest request;
  // Only reading commands run here; no optional locks keeps them off a person's index lock.
  request.argv = {"git", "--no-optional-locks"};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.cwd = folder;
  Result<base::ProcessResult> ran =
      base::run_git_process(base::system_process_runner(), std::move(request));
  // A git that could not be run and one that exited with an error both give no text; callers
  // cannot tell them apart.
  if (!ran || !ran->succeeded()) {
    return std::nullopt;
  }
  return std::string(base::trim_unicode_white_space(base::utf8_lossy(ran->stdout_bytes)));
}

// Whether the only file that differs between the saved commit and HEAD is the receipt itself:
// committing the receipt beside the code moves HEAD, and that commit changes nothing attested.
bool only_receipt_changed(const std::string& folder, const std::string& saved_head) {
  // The prefix is the folder's path below the repository root, such as `tools/`, and is empty at
  // the root itself. It is needed because git diff prints its names from the repository root.
  std::optional<std::string> prefix = git_text(folder, {"rev-parse", "--show-prefix"});
  // Without `--no-renames`, a file renamed to the receipt's name would be listed under the new
  // name alone and hide the removal. The final `--` keeps git from taking the revisions for paths.
  std::optional<std::string> changed =
      git_text(folder, {"diff", "--name-only", "--no-renames", saved_head, "HEAD", "--"});
  // Equality covers the whole output: a second changed file adds another line and fails it, as
  // does an empty list.
  return prefix && changed && *changed == *prefix + std::string(kAttestFile);
}

// Exit codes tell the outcomes apart: 0 for a match, 1 for a receipt that differs and 2 for one
// that cannot be read.
CommandOutput verify_receipt(const RunContext& context, const AttestReceipt& current) {
  const std::string path = joined_to(context.cwd, std::string(kAttestFile));
  auto cannot_read = [&](std::string_view why) {
    return CommandOutput{
        {}, fmt::format("archwarden attest --verify: cannot read {}: {}\n", kAttestFile, why), 2};
  };
  Result<std::string> text = base::read_file(path);
  if (!text) {
    return cannot_read(text.error().message);
  }
  if (!base::is_valid_utf8(*text)) {
    return cannot_read("stream did not contain valid UTF-8");
  }
  Result<AttestReceipt> saved = read_attest_receipt(*text);
  if (!saved) {
    return cannot_read(saved.error().text());
  }
  struct Compared {
    std::string_view name;
    const std::string& saved;
    const std::string& now;
  };
  // These four fields decide the match. The tool version and the creation time are left out, so a
  // receipt made earlier by another version can still match.
  const Compared fields[] = {
      {"configHash", saved->config_hash, current.config_hash},
      {"inputsHash", saved->inputs_hash, current.inputs_hash},
      {"resultsHash", saved->results_hash, current.results_hash},
      {"head", saved->head, current.head},
  };
  // The tests are ordered so that git is asked only when the heads differ and the saved one is
  // known. `unknown` is what git_head_text gives when there is no commit to name.
  const bool committed_receipt = saved->head != current.head && saved->head != "unknown" &&
                                 only_receipt_changed(context.cwd, saved->head);
  std::vector<std::string> lines;
  for (const Compared& field : fields) {
    // Only the head is excused after a receipt commit; the three digests are still compared and
    // can still fail the check.
    if (field.name == "head" && committed_receipt) {
      continue;
    }
    if (field.saved != field.now) {
      lines.push_back(fmt::format("{}: saved {}, now {}", field.name, field.saved, field.now));
    }
  }
  if (!lines.empty()) {
    return CommandOutput{{},
                         fmt::format("archwarden attest --verify: {} does not match:\n  {}\n",
                                     kAttestFile, fmt::join(lines, "\n  ")),
                         1};
  }
  if (committed_receipt) {
    return CommandOutput{fmt::format("attest: {} matches HEAD {} (made at {}; only the receipt "
                                     "was committed since)\n",
                                     kAttestFile, current.head, saved->head),
                         {},
                         0};
  }
  return CommandOutput{
      fmt::format("attest: {} matches HEAD {}\n", kAttestFile, current.head), {}, 0};
}

}  // namespace

// The lengths in front of name and content fix where each ends. Without them, name `ab` with
// content `c` would hash the same bytes as name `a` with content `bc`.
void NamedPartsDigest::add(std::string_view name, std::string_view content) {
  std::string length;
  append_length(length, name.size());
  sha_.update(length);
  sha_.update(name);
  length.clear();
  append_length(length, content.size());
  sha_.update(length);
  sha_.update(content);
}

std::string NamedPartsDigest::finish() {
  base::Sha256Digest digest = sha_.finish();
  std::string out;
  out.reserve(64);
  // Two digits are written per byte, with a leading zero where needed: 5 becomes `05`. The 32
  // bytes of SHA-256 therefore always give 64 characters.
  for (std::uint8_t byte : digest) {
    out += fmt::format("{:02x}", byte);
  }
  return out;
}

// Parts are hashed in the order given and are not sorted here, so a caller with several parts must
// put them in a stable order first.
std::string named_parts_digest(const std::vector<NamedPart>& parts) {
  NamedPartsDigest digest;
  for (const NamedPart& part : parts) {
    digest.add(part.name, part.content);
  }
  return digest.finish();
}

Result<std::string> render_attest_receipt(const AttestReceipt& receipt) {
  AW_TRY(std::string text, model::write_json(receipt, model::JsonStyle::kPretty));
  text += '\n';
  return text;
}

// A leading byte order mark is skipped, so a receipt saved again by an editor that adds one can
// still be read.
Result<AttestReceipt> read_attest_receipt(std::string_view text) {
  return model::read_json_text<AttestReceipt>(base::without_byte_order_mark(text));
}

// A module counts when its language is known and it is not marked as unfollowable. A missing
// `followable` is taken as true, so older or sparse entries are included.
bool is_attested_input(const model::Module& module) {
  return module.language.has_value() && module.followable.value_or(true);
}

std::string git_head_text(const std::string& folder) {
  base::ProcessRequest request;
  request.argv = {"git", "--no-optional-locks", "rev-parse", "HEAD"};
  request.cwd = folder;
  Result<base::ProcessResult> ran =
      base::run_git_process(base::system_process_runner(), std::move(request));
  // A failure is turned into the text `unknown` rather than an error, so attesting also works in a
  // folder without a repository or before its first commit.
  if (!ran || !ran->succeeded()) {
    return "unknown";
  }
  return std::string(base::trim_unicode_white_space(base::utf8_lossy(ran->stdout_bytes)));
}

std::variant<AttestReceipt, CommandOutput> compute_attest_receipt(const RunContext& context,
                                                                  const AttestArgs& args) {
  auto loaded = run::require_command_configuration(context, args.config);
  if (auto* failed = std::get_if<CommandOutput>(&loaded)) {
    return std::move(*failed);
  }
  run::EffectiveConfiguration& configuration = std::get<run::EffectiveConfiguration>(loaded);

  model::GraphDocument document;
  if (args.graph) {
    run::SavedGraph saved = run::read_saved_result(context, *args.graph);
    if (!saved.document) {
      return attest_failure(saved.error);
    }
    document = std::move(*saved.document);
  } else {
    run::ExtractResult<model::GraphDocument> extracted =
        run::extract_graph(context, configuration, args.paths);
    if (!extracted.has_value()) {
      return attest_failure(run::display_run_error(run::RunError::extraction(*extracted.error)));
    }
    document = std::move(*extracted.value);
  }
  // This check applies to a saved graph as well as a fresh one, and comes before any hashing, so
  // no receipt is built from approximate edges.
  if (run::has_approximate_edges(document)) {
    return attest_failure(kApproximateNotSigned);
  }

  AttestReceipt receipt;
  if (args.graph) {
    auto content = read_attest_input(joined_to(context.cwd, *args.graph), *args.graph);
    if (auto* failed = std::get_if<CommandOutput>(&content)) {
      return std::move(*failed);
    }
    // With `--graph` the saved file is the single input, and the module files are not read. Its
    // name is hashed as typed, so spelling the same path differently gives another digest.
    receipt.inputs_hash =
        named_parts_digest({NamedPart{*args.graph, std::get<std::string>(std::move(content))}});
  } else {
    std::vector<std::string> sources;
    // The sources are collected now because the document is moved into the evaluation further down
    // and must not be read after that.
    for (const model::Module& m : document.modules) {
      if (is_attested_input(m)) {
        sources.push_back(std::string(m.source));
      }
    }
    auto digest = digest_module_files(context, std::move(sources));
    if (auto* failed = std::get_if<CommandOutput>(&digest)) {
      return std::move(*failed);
    }
    receipt.inputs_hash = std::get<std::string>(std::move(digest));
  }

  // A saved graph can carry the verdicts of its earlier run. They are cleared so that the results
  // digest describes this evaluation under the current configuration.
  rules::clear_evaluation_results(document);
  // The metrics choice is stored in the configuration before the two steps that read it, the
  // recorded options and the evaluation.
  configuration.config.options.metrics = run::metrics_wanted(configuration.config, false, "json");
  run::RunOptions options;
  options.options_used = run::build_options_used(&configuration.config, context, "json", "-");
  options.paths = run::cruise_paths(configuration.config, args.paths);
  StageRecorder log(ProgressMode::kNone);
  run::RunResult<run::EvaluatedResult> evaluated =
      run::run_evaluation(context, configuration, std::move(document), options, log);
  if (!evaluated.has_value()) {
    return attest_failure(run::display_run_error(*evaluated.error));
  }

  auto config_digest = digest_configuration_files(context, configuration.config);
  if (auto* failed = std::get_if<CommandOutput>(&config_digest)) {
    return std::move(*failed);
  }
  receipt.config_hash = std::get<std::string>(std::move(config_digest));

  Result<std::string> violations =
      model::cli_violation_list_to_json_bytes(evaluated.value->document.summary.violations);
  // The list is wrapped as one part named `violations`, so the results digest has the same framing
  // of names and lengths as the other two.
  receipt.results_hash =
      named_parts_digest({NamedPart{"violations", violations ? *violations : std::string()}});
  receipt.tool = make_tool_version_text();
  receipt.head = git_head_text(context.cwd);
  receipt.created_at = context.timestamp;
  return receipt;
}

// Both modes compute the full receipt first, so verifying costs as much as writing. Verification
// returns before the write and leaves the saved receipt untouched.
CommandOutput run_attest_command(const RunContext& context, const AttestArgs& args) {
  auto computed = compute_attest_receipt(context, args);
  if (auto* failed = std::get_if<CommandOutput>(&computed)) {
    return std::move(*failed);
  }
  const AttestReceipt& receipt = std::get<AttestReceipt>(computed);
  if (args.verify) {
    return verify_receipt(context, receipt);
  }
  Result<std::string> text = render_attest_receipt(receipt);
  if (!text) {
    return attest_failure(text.error().message);
  }
  // The writer needs somewhere to put text meant for standard output. The receipt goes to a file,
  // so this string is not used and the message below is printed instead.
  std::string ignored;
  if (std::optional<OutputFailure> failed =
          write_to_output_target(context, kAttestFile, *text, ignored)) {
    return attest_failure(failed->text, failed->exit_code);
  }
  return CommandOutput{fmt::format("attest: wrote {}\n", kAttestFile), {}, 0};
}

}  // namespace aw::cli
