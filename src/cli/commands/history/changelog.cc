// `changelog`: how the architecture changed between two recorded releases.
#include <fmt/format.h>
#include <sys/stat.h>

#include "base/file_io.h"
#include "base/message_text.h"
#include "cli/commands.h"
#include "cli/commands/history/changelog_document.h"
#include "cli/output_target.h"
#include "cli/read/result_readers.h"
#include "cli/run/config_loading.h"

namespace aw::cli {

namespace {

// Runs the command from its arguments to the finished output: it checks the output type, loads the
// configuration, picks two snapshots, reads their saved cruise results and passes everything to
// build_changelog and one of the two writers. The first step that fails ends the run with one
// prefixed line on stderr. A bad output type or configuration exits with 3, a snapshot or result
// problem with 2, and a failed write with the code the output target reports. Absent cruise
// results are no failure: they are noted in the document instead.
CommandOutput changelog_failure(std::string_view message, std::uint8_t code) {
  CommandOutput out;
  out.stderr_text = fmt::format("archwarden changelog: {}\n", message);
  out.exit_code = code;
  return out;
}

// Compares versions as exact text, so "1.0" does not find "1.0.0". The pointer aims into
// `snapshots`, which must outlive it and stay unchanged.
const Snapshot* find_snapshot(const std::vector<Snapshot>& snapshots, std::string_view version) {
  for (const Snapshot& snapshot : snapshots) {
    if (snapshot.version == version) {
      return &snapshot;
    }
  }
  return nullptr;
}

std::string no_snapshot_message(const std::vector<Snapshot>& snapshots, std::string_view version) {
  std::vector<std::string_view> versions;
  for (const Snapshot& snapshot : snapshots) {
    versions.push_back(snapshot.version);
  }
  // `{0}` stands twice, in the complaint and in the suggested command. With snapshots 1.0 and 1.1
  // the middle reads "it has 1.0, 1.1".
  return fmt::format(
      "no snapshot of `{0}` under {1} (it has {2}); write it with `archwarden snapshot --version "
      "{0}` at that release",
      base::echoed_input(version), kSnapshotsFolder,
      versions.empty() ? std::string("none") : fmt::format("{}", fmt::join(versions, ", ")));
}

// stat follows symbolic links, so a link to a regular file counts. A directory, or a path that
// stat cannot reach, gives false and is later listed as missing.
bool regular_file_at(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One saved cruise result beside a snapshot.
Result<model::GraphDocument> changelog_read_graph(const std::string& path) {
  Result<std::string> text = base::read_file(path);
  if (!text.has_value()) {
    return fail(ErrorKind::kIo, fmt::format("cannot read {}: {}", path, text.error().message));
  }
  Result<model::GraphDocument> document = cli_read_graph_document_from_str(*text);
  if (!document.has_value()) {
    return fail(ErrorKind::kInvalidInput,
                fmt::format("{} is not a cruise result: {}; write it again with `archwarden "
                            "snapshot`",
                            path, document.error().message));
  }
  return document;
}

}  // namespace

CommandOutput run_changelog_command(const RunContext& context, const ChangelogArgs& args) {
  if (args.output_type != "json" && args.output_type != "markdown") {
    return changelog_failure(
        fmt::format("`{}` is not an output type of changelog; use markdown or json",
                    args.output_type),
        3);
  }
  run::ConfigLoadOutcome loaded = run::load_command_configuration(context, args.config);
  if (const Error* failed = std::get_if<Error>(&loaded)) {
    return changelog_failure(failed->message, 3);
  }
  // An outcome that is neither an error nor a configuration becomes an empty configuration.
  // Counts, removed rules and ratchets are still compared, but there are no layers or slices to
  // cross and no deprecations to list.
  const config::Configuration configuration =
      std::holds_alternative<run::EffectiveConfiguration>(loaded)
          ? std::move(std::get<run::EffectiveConfiguration>(loaded).config)
          : config::Configuration{};

  const std::string folder = context.cwd + "/" + std::string(kSnapshotsFolder);
  Result<std::vector<Snapshot>> listed = list_release_snapshots(folder);
  if (!listed.has_value()) {
    return changelog_failure(listed.error().message, 2);
  }
  // `since` and `to` point into this vector, so `listed` has to stay in place until the changelog
  // is built.
  const std::vector<Snapshot>& snapshots = *listed;
  const Snapshot* since = find_snapshot(snapshots, args.since);
  if (since == nullptr) {
    return changelog_failure(no_snapshot_message(snapshots, args.since), 2);
  }
  const Snapshot* to = nullptr;
  if (args.to) {
    to = find_snapshot(snapshots, *args.to);
    if (to == nullptr) {
      return changelog_failure(no_snapshot_message(snapshots, *args.to), 2);
    }
  } else {
    // The list cannot be empty here, because `since` was found in it. Without a `to` argument the
    // last snapshot in the list's order is used, which may be `since` itself.
    to = &snapshots.back();
  }

  const std::string older_path = snapshot_cruise_result_path(folder, since->version);
  const std::string newer_path = snapshot_cruise_result_path(folder, to->version);
  ChangelogResults results;
  // These own the documents that `results` only points to, so they are declared outside the branch
  // that fills them and live past build_changelog.
  std::optional<model::GraphDocument> older;
  std::optional<model::GraphDocument> newer;
  const bool older_present = regular_file_at(older_path);
  const bool newer_present = regular_file_at(newer_path);
  // Edges can be compared only with both results, so a lone one is not even parsed. A file that is
  // present but cannot be read or parsed ends the command, unlike an absent one.
  if (older_present && newer_present) {
    Result<model::GraphDocument> a = changelog_read_graph(older_path);
    if (!a.has_value()) {
      return changelog_failure(a.error().message, 2);
    }
    older = std::move(*a);
    Result<model::GraphDocument> b = changelog_read_graph(newer_path);
    if (!b.has_value()) {
      return changelog_failure(b.error().message, 2);
    }
    newer = std::move(*b);
    results.older = &*older;
    results.newer = &*newer;
  } else {
    if (!older_present) {
      // Named relative to the working directory, as the text goes into the document, where the
      // full path would differ between machines.
      results.missing.push_back(
          fmt::format("{}/{}{}", kSnapshotsFolder, since->version, kCruiseResultSuffix));
    }
    if (!newer_present) {
      results.missing.push_back(
          fmt::format("{}/{}{}", kSnapshotsFolder, to->version, kCruiseResultSuffix));
    }
  }
  const Changelog changelog = build_changelog(configuration, *since, *to, results);
  const std::string text = args.output_type == "json" ? write_changelog_json(changelog)
                                                      : write_changelog_markdown(changelog);
  CommandOutput out;
  if (std::optional<OutputFailure> failed =
          write_to_output_target(context, args.output_to, text, out.stdout_text)) {
    return changelog_failure(failed->text, failed->exit_code);
  }
  return out;
}

}  // namespace aw::cli
