// `docs`: renders the rules as an AGENTS.md section, a contributing table, a Claude Code skill
// or the element-rule reference, to standard output or a file; `--verify` only compares.
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/confined_write.h"
#include "base/file_io.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/commands/history/docs_text.h"
#include "cli/commands/relative_path.h"
#include "cli/output_target.h"
#include "cli/run/config_loading.h"

namespace aw::cli {

namespace {

CommandOutput docs_failure(std::string_view message, std::uint8_t code) {
  CommandOutput out;
  out.stderr_text = fmt::format("archwarden docs: {}\n", message);
  out.exit_code = code;
  return out;
}

std::string output_path(const RunContext& context, const std::string& out) {
  return out.starts_with('/') ? out : context.cwd + "/" + out;
}

bool writes_to_stdout(const DocsArgs& args) {
  return !args.out || *args.out == "-";
}

std::string real_path_or_same(const std::string& path) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(path, error);
  return error ? path : real.string();
}

// What the file holds now: its text, nothing when there is no file, or why it cannot be kept.
struct ExistingFile {
  std::optional<std::string> text;
  std::optional<std::string> refusal;  // unreadable or not UTF-8
};

ExistingFile read_existing(const std::string& path, std::string_view out) {
  ExistingFile file;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    return file;
  }
  Result<std::string> text = base::read_file(path);
  if (!text.has_value()) {
    file.refusal = fmt::format(
        "cannot read {}: {}; its text outside the generated section would be lost, so nothing "
        "is written",
        out, text.error().message);
  } else if (!base::is_valid_utf8(*text)) {
    file.refusal = fmt::format(
        "{} is not UTF-8 text; its text outside the generated section would be lost, so nothing "
        "is written (convert it to UTF-8 or remove it)",
        out);
  } else {
    file.text = std::move(*text);
  }
  return file;
}

CommandOutput write_or_verify_docs_output(const RunContext& context,
                                          const DocsArgs& args,
                                          const std::string& rendered) {
  const std::string_view format = model::word_of(args.format);
  if (writes_to_stdout(args)) {
    if (args.verify) {
      return docs_failure(
          "--verify compares a file with what would be written, and `--out -` is standard "
          "output; name the file to verify",
          3);
    }
    CommandOutput out;
    out.stdout_text = rendered;
    return out;
  }
  const std::string& out_text = *args.out;
  // The file's own text is kept around the section: one that a link brings from outside the
  // repository is neither copied in nor written back.
  if (Status confined = base::check_confined_edit(context.cwd, output_path(context, out_text));
      !confined && !args.verify) {
    return docs_failure(fmt::format("cannot write {}: {}", out_text, confined.error().message), 3);
  }
  const ExistingFile existing = read_existing(output_path(context, out_text), out_text);
  // A section lives inside hand-written text: a file that cannot be read back whole must not
  // be taken as absent and replaced by the section alone.
  const bool keeps_hand_written =
      args.format == DocsFormat::kAgentsMd || args.format == DocsFormat::kContributing;
  if (existing.refusal && keeps_hand_written && !args.verify) {
    return docs_failure(*existing.refusal, 2);
  }
  Result<std::string> spliced = splice_marked_section(format, existing.text, rendered);
  if (!spliced.has_value()) {
    return docs_failure(fmt::format("{} {}", out_text, spliced.error().message), 2);
  }
  CommandOutput out;
  if (args.verify) {
    if (existing.text && *existing.text == *spliced) {
      out.stdout_text = fmt::format("{} is up to date\n", out_text);
      return out;
    }
    return docs_failure(
        fmt::format(
            "{} {}; regenerate it with `archwarden docs --format {} --out {}` and commit it",
            out_text, existing.text ? "is stale" : "does not exist", format, out_text),
        1);
  }
  std::string ignored;
  if (std::optional<OutputFailure> failed =
          write_to_output_target(context, out_text, *spliced, ignored)) {
    return docs_failure(failed->text, failed->exit_code);
  }
  out.stdout_text = fmt::format("wrote {}\n", out_text);
  return out;
}

}  // namespace

CommandOutput run_docs_command(const RunContext& context, const DocsArgs& args) {
  if (args.format == DocsFormat::kReference) {
    return write_or_verify_docs_output(context, args, render_element_rule_reference());
  }
  auto required = run::require_command_configuration(context, args.config);
  if (CommandOutput* failed = std::get_if<CommandOutput>(&required)) {
    return std::move(*failed);
  }
  const config::Configuration& configuration =
      std::get<run::EffectiveConfiguration>(required).config;

  LinkContext links;
  links.working_directory = context.cwd;
  links.records_folder = args.adr_dir;
  links.link_base = context.cwd;
  if (!writes_to_stdout(args)) {
    const std::filesystem::path path(output_path(context, *args.out));
    if (path.has_relative_path()) {
      links.link_base = path.parent_path().string();
    }
  }
  if (configuration.path) {
    links.configuration_shown = canonicalize_cli_path(
        real_path_or_same(context.cwd), real_path_or_same(configuration.path->string()));
  } else {
    links.configuration_shown = "the configuration";
  }

  const CitationResolver resolver(links.working_directory, links.records_folder);
  links.resolver = &resolver;
  // Patterns as written: the documents are where a contributor copies a pattern from.
  const std::vector<CatalogueEntry> catalogue =
      group_rules_by_family(configuration, PatternStyle::kAsWritten);
  std::string rendered;
  switch (args.format) {
    case DocsFormat::kAgentsMd:
      rendered = render_agents_md_section(catalogue, links);
      break;
    case DocsFormat::kContributing:
      rendered = render_contributing_table(catalogue, links);
      break;
    case DocsFormat::kSkill:
      rendered = render_skill_file(catalogue, links);
      break;
    case DocsFormat::kReference:
      break;
  }
  return write_or_verify_docs_output(context, args, rendered);
}

}  // namespace aw::cli
