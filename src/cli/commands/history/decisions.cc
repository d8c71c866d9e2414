// `decisions`: lists the decision tokens each rule's comment cites and the files they name,
// checking that every `adr:` token names a record; `decisions new` writes the next record.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/clock.h"
#include "base/confined_write.h"
#include "base/file_io.h"
#include "base/message_text.h"
#include "cli/commands.h"
#include "cli/commands/history/decision_records.h"
#include "cli/commands/relative_path.h"
#include "cli/commands/rule_catalogue.h"
#include "cli/run/config_loading.h"
#include "config/yaml_value.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::cli {

namespace {

// Widths count bytes: "adr:7" padded to 8 gains three spaces. Text already as wide or wider is
// returned uncut.
std::string pad(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) {
    out.append(width - out.size(), ' ');
  }
  return out;
}

// The order of the tests matters: the last line reads the token, so a row without one must have
// returned before it. The wording there follows is_dangling: a missing record is reported as
// MISSING, an absent plan only as not written.
std::string record_cell(const CitationRow& row, const std::string& adr_dir) {
  if (row.record) {
    return *row.record;
  }
  if (!row.token) {
    return "-";
  }
  return row.token->starts_with("adr:") ? "MISSING under " + adr_dir : "not written";
}

std::string render_table(const std::vector<CitationRow>& rows, const std::string& adr_dir) {
  struct Line {
    std::string cells[4];
  };
  std::vector<Line> lines;
  // The headings are an ordinary first line, so they take part in the width calculation: the
  // decision column is at least 8 wide even if every token is shorter.
  lines.push_back({{"rule", "family", "decision", "record"}});
  for (const CitationRow& row : rows) {
    lines.push_back(
        {{row.rule, std::string(row.family), row.token.value_or("-"), record_cell(row, adr_dir)}});
  }
  // Only the first three columns are measured and padded. The last one ends the line, so a long
  // path there does not widen the other rows.
  std::size_t widths[3] = {0, 0, 0};
  for (const Line& line : lines) {
    for (std::size_t c = 0; c < 3; ++c) {
      widths[c] = std::max(widths[c], line.cells[c].size());
    }
  }
  std::string out;
  for (const Line& line : lines) {
    for (std::size_t c = 0; c < 3; ++c) {
      out += pad(line.cells[c], widths[c]) + "  ";
    }
    out += line.cells[3] + "\n";
  }
  return out;
}

// `dangling` is counted by the caller and written as a number at the top level, while the key of
// the same name in each row is a boolean.
std::string render_json(const std::vector<CitationRow>& rows,
                        const std::string& adr_dir,
                        std::size_t dangling) {
  std::string out;
  {
    // The writer has a block of its own, so that it is gone before the final newline is appended
    // to the string it writes into.
    model::JsonTextWriter w(out, model::JsonStyle::kPretty);
    w.begin_object();
    w.key("adrDir");
    w.string(adr_dir);
    w.key("decisions");
    w.begin_array();
    for (const CitationRow& row : rows) {
      w.element();
      w.begin_object();
      w.key("rule");
      w.string(row.rule);
      w.key("family");
      w.string(row.family);
      w.key("token");
      // A null token means that the rule cites nothing. A token with a null file was cited but
      // matched nothing.
      row.token ? w.string(*row.token) : w.null();
      w.key("file");
      row.record ? w.string(*row.record) : w.null();
      w.key("dangling");
      w.boolean(is_dangling(row));
      w.end_object();
    }
    w.end_array();
    w.key("dangling");
    w.unsigned_number(dangling);
    w.end_object();
  }
  out += "\n";
  return out;
}

// The callers here pass 3 when the input is refused (an unknown rule, an unusable or repeated
// title, a folder outside the allowed place) and 2 when the writing fails.
CommandOutput new_failure(std::string_view message, std::uint8_t code) {
  CommandOutput out;
  out.stderr_text = fmt::format("archwarden decisions new: {}\n", message);
  out.exit_code = code;
  return out;
}

// Four digits is a minimum, not a limit: 7 gives "0007" and 12345 stays "12345". The file name,
// the heading and the printed token all use this form.
std::string record_number_text(std::uint64_t number) {
  return fmt::format("{:04}", number);
}

// Creates the file only when no file of that name exists, and writes the whole text. `folder`
// holds the file's folder by its descriptor, so that it is made where the folder was checked.
Status create_new_file(const base::ConfinedFolder& folder,
                       const std::string& path,
                       std::string_view text) {
  // Only the last part of the path is opened, relative to the descriptor; passing the full path
  // would look the folder up again by name.
  const std::string name = path.substr(path.rfind('/') + 1);
  // O_EXCL makes the call fail when the name exists, so a second run that picked the same number
  // and slug gets an error and does not overwrite the first record. The mode 0666 is narrowed by
  // the process's umask.
  const int fd = ::openat(folder.fd(), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    return fail(ErrorKind::kIo, base::os_error_text(errno));
  }
  std::size_t written = 0;
  while (written < text.size()) {
    // write may take fewer bytes than asked, so each pass continues from the count already
    // written.
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      // The call was interrupted before it wrote anything, so the same bytes are tried again.
      if (errno == EINTR) {
        continue;
      }
      // Saved first, because close may change errno.
      const int error = errno;
      ::close(fd);
      return fail(ErrorKind::kIo, base::os_error_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  // close can report a write error that was held back until then, so its result decides whether
  // the record counts as written.
  if (::close(fd) != 0) {
    return fail(ErrorKind::kIo, base::os_error_text(errno));
  }
  return {};
}

}  // namespace

// The heading must stay the first line, in exactly this form: run_decisions_new finds a repeated
// title by comparing the start of each record with "# ADR-0007: title". Change both together.
std::string render_decision_record(std::uint64_t number,
                                   std::string_view title,
                                   std::string_view date,
                                   const std::vector<std::string>& rules,
                                   std::string_view configuration_shown) {
  std::vector<std::string> quoted;
  for (const std::string& rule : rules) {
    quoted.push_back(fmt::format("`{}`", rule));
  }
  const std::string n = record_number_text(number);
  // The placeholders are numbered because the record number appears twice, in the heading and in
  // the token that the rules are to cite.
  return fmt::format(
      "# ADR-{0}: {1}\n"
      "\n"
      "- **Status:** Proposed\n"
      "- **Date:** {2}\n"
      "- **Derives from:** the design section, requirement or incident this decision answers\n"
      "- **Constrains:** the architecture section or code this decision shapes\n"
      "- **Enforced by:** {3} in `{4}`, each citing `adr:{0}` in its `comment`\n"
      "\n"
      "## Context\n"
      "\n"
      "What forces the decision: the problem, the constraints, what was measured.\n"
      "\n"
      "## Decision\n"
      "\n"
      "What is decided, as numbered, testable statements.\n"
      "\n"
      "## Consequences\n"
      "\n"
      "What becomes easier, what becomes harder, and what the rules above now fail.\n"
      "\n"
      "## Alternatives considered\n"
      "\n"
      "Each option not taken, and why.\n",
      n, title, date, fmt::join(quoted, ", "), configuration_shown);
}

namespace {

// The longest slug a record's file name takes: with the number and ".md" the name stays far
// below the 255 bytes a file name may hold, and a long title is still told apart by its start.
constexpr std::size_t kMostSlugBytes = 80;

// The slug cut to `kMostSlugBytes`, at the last word break within them when there is one.
std::string shortened_slug(std::string slug) {
  if (slug.size() <= kMostSlugBytes) {
    return slug;
  }
  slug.resize(kMostSlugBytes);
  // The cut at 80 bytes may fall inside a word, so the slug goes back to the last dash: with that
  // dash at index 76, 76 bytes remain. Without a dash the 80 bytes stand, and a dash at index 0 is
  // ignored because cutting there would leave an empty name.
  if (std::size_t dash = slug.rfind('-'); dash != std::string::npos && dash > 0) {
    slug.resize(dash);
  }
  return slug;
}

// The configuration file's own value, before `extends` is merged in; none when it cannot be read
// as YAML or JSON (a JavaScript configuration), which makes no claim about its rules.
std::optional<model::JsonValue> own_configuration_value(
    const config::Configuration& configuration) {
  if (!configuration.path) {
    return std::nullopt;
  }
  Result<std::string> text = base::read_file(configuration.path->string());
  if (!text.has_value()) {
    return std::nullopt;
  }
  const std::string extension = configuration.path->extension().string();
  // Any extension other than the two YAML ones is tried as JSON, so a script fails to parse and
  // ends in the branch below.
  Result<model::JsonValue> value = extension == ".yaml" || extension == ".yml"
                                       ? config::yaml_to_json_value(*text)
                                       : model::parse_json(*text);
  // With no value, run_decisions_new treats all the rules as the file's own. A list or a bare
  // scalar at the top is handled the same way, so callers can rely on getting an object.
  if (!value.has_value() || !value->is_object()) {
    return std::nullopt;
  }
  return std::move(*value);
}

// Whether the value names the rule in one of its rule lists, at the top or under
// `rules.dependencies`.
bool names_rule(const model::JsonValue& value, std::string_view rule) {
  const model::JsonValue* rules = value.find("rules");
  const model::JsonValue* dependencies =
      rules != nullptr && rules->is_object() ? rules->find("dependencies") : nullptr;
  // Both places are searched alike. `dependencies` is null when the file has no such section, and
  // the check below skips it.
  for (const model::JsonValue* holder : {&value, dependencies}) {
    if (holder == nullptr || !holder->is_object()) {
      continue;
    }
    for (const char* list : {"forbidden", "allowed", "required"}) {
      const model::JsonValue* items = holder->find(list);
      if (items == nullptr || !items->is_array()) {
        continue;
      }
      for (const model::JsonValue& item : items->as_array()) {
        // Entries that are not objects, or whose name is absent or not a string, are passed over.
        // The comparison is exact, including letter case.
        const model::JsonValue* name = item.is_object() ? item.find("name") : nullptr;
        if (name != nullptr && name->is_string() && name->as_string() == rule) {
          return true;
        }
      }
    }
  }
  return false;
}

// Checks the rules, the slug and the existing titles before it opens the folder for writing, so a
// refusal on those grounds writes no record. It does not edit the configuration or the README; the
// steps left to the user are printed at the end.
CommandOutput run_decisions_new(const RunContext& context, const NewArgs& args) {
  // Holds either a finished failure output, returned as it is, or the effective configuration. The
  // reference taken below points into this variable, so it must stay alive to the end of the
  // function.
  auto required = run::require_command_configuration(context, args.config);
  if (CommandOutput* failed = std::get_if<CommandOutput>(&required)) {
    return std::move(*failed);
  }
  const config::Configuration& configuration =
      std::get<run::EffectiveConfiguration>(required).config;
  std::vector<std::string> names;
  for (const CatalogueEntry& entry : group_rules_by_family(configuration)) {
    names.push_back(entry.name);
  }
  std::vector<std::string> unknown;
  // Collects all the unknown names before failing, so that one run reports them together.
  for (const std::string& rule : args.rules) {
    if (std::find(names.begin(), names.end(), rule) == names.end()) {
      unknown.push_back(fmt::format("`{}`", base::echoed_input(rule)));
    }
  }
  if (!unknown.empty()) {
    std::vector<std::string> quoted;
    for (const std::string& name : names) {
      quoted.push_back(base::echoed_input(name));
    }
    return new_failure(
        fmt::format("no rule {}; the rules are {}", base::join_at_most(unknown, ", "),
                    base::join_at_most(quoted, ", ")),
        3);
  }
  const std::string slug = shortened_slug(slugify_title(args.title));
  if (slug.empty()) {
    return new_failure("the title has no letters or digits to name the file by", 3);
  }
  const std::string folder =
      args.adr_dir.starts_with('/') ? args.adr_dir : context.cwd + "/" + args.adr_dir;
  // Kept in 64 bits although record numbers fit in 32, so that adding one to 4294967295 does not
  // wrap to 0.
  std::uint64_t highest = 0;
  for (const auto& [number, path] : list_decision_records(folder)) {
    // A record counts here even if its text cannot be read below; otherwise its number could be
    // given out twice.
    highest = std::max<std::uint64_t>(highest, number);
    // Two records with one title would leave the rules citing either one unsure which is meant.
    Result<std::string> existing = base::read_file(path);
    const std::string heading = fmt::format("# ADR-{}: {}", record_number_text(number), args.title);
    // The title must end where the line or the file ends. Without that test, the new title "Use
    // layers" would be refused because of a record titled "Use layers and slices".
    if (existing.has_value() && existing->starts_with(heading) &&
        (existing->size() == heading.size() || (*existing)[heading.size()] == '\n')) {
      return new_failure(
          fmt::format("{} is titled `{}` already; give this decision another "
                      "title, or edit that record",
                      canonicalize_cli_path(context.cwd, path), base::echoed_input(args.title)),
          3);
    }
  }
  // Gaps are not filled: records 7, 7 and 8 lead to 9, and an empty or absent folder leads to 1.
  const std::uint64_t number = highest + 1;
  const std::string file = fmt::format("{}/{}-{}.md", folder, record_number_text(number), slug);
  const std::string shown = configuration.path
                                ? canonicalize_cli_path(context.cwd, configuration.path->string())
                                : std::string("the configuration");
  const std::string text = render_decision_record(
      number, args.title, base::format_date(context.date), args.rules, shown);
  // The folder is held open from here on, and create_new_file works through that descriptor. A
  // confinement refusal exits with 3, like other refused input; any other failure to open exits
  // with 2.
  Result<base::ConfinedFolder> created = base::ConfinedFolder::open(context.cwd, folder);
  if (!created.has_value()) {
    return new_failure(fmt::format("cannot write {}: {}", file, created.error().message),
                       base::is_confinement_refusal(created.error()) ? 3 : 2);
  }
  if (Status written = create_new_file(*created, file, text); !written.has_value()) {
    return new_failure(fmt::format("cannot write {}: {}", file, written.error().message), 2);
  }
  CommandOutput out;
  // A rule that `extends` brings in has no comment in the configuration's own file to edit: it
  // gets a line of its own saying where it comes from and how to comment it there.
  std::vector<std::string> own;
  std::vector<std::string> extended;
  // The effective configuration already has the extended rules merged in and cannot tell them
  // apart, so the file itself is read again.
  const std::optional<model::JsonValue> own_file = own_configuration_value(configuration);
  const std::vector<CatalogueEntry> catalogue = group_rules_by_family(configuration);
  // Every name in args.rules was found in the same catalogue above, so the empty result is not
  // expected for them.
  auto family_of = [&catalogue](const std::string& rule) -> std::string_view {
    for (const CatalogueEntry& entry : catalogue) {
      if (entry.name == rule) {
        return entry.family;
      }
    }
    return {};
  };
  for (const std::string& rule : args.rules) {
    // Only the named lists are merged by name, so only their rules can be laid over.
    const std::string_view family = family_of(rule);
    // A rule is listed as extended only if its family merges by name, the configuration extends
    // something, and its own file was read and does not name the rule. If any of these fails, it
    // gets the plain line about adding the token to its comment.
    const bool merged_by_name = family == "forbidden" || family == "required";
    (merged_by_name && !configuration.extends.empty() && own_file && !names_rule(*own_file, rule)
         ? extended
         : own)
        .push_back(rule);
  }
  out.stdout_text = fmt::format("wrote {}\n", canonicalize_cli_path(context.cwd, file));
  // The file's own rules share one line, which is left out when all the cited rules are extended.
  if (!own.empty()) {
    out.stdout_text += fmt::format("add adr:{} to the comment of {}\n", record_number_text(number),
                                   fmt::join(own, ", "));
  }
  std::vector<std::string> from;
  for (const std::string& name : configuration.extends) {
    from.push_back(base::echoed_input(name));
  }
  // Each extended rule gets its own message, because the list to add it under depends on its
  // family.
  for (const std::string& rule : extended) {
    out.stdout_text += fmt::format(
        "{0} is not written in {1}: it comes from {2} (through `extends`). To cite adr:{3}, add "
        "`- name: {0}` with a `comment:` holding adr:{3} under `{4}:` in {1}; its keys are laid "
        "over the extended rule's\n",
        base::echoed_input(rule), shown,
        from.empty() ? "an extended file" : base::join_at_most(from, ", "),
        record_number_text(number), family_of(rule));
  }
  const std::string readme = folder + "/README.md";
  // The reminder is printed only when the records folder has a regular file of this name; a
  // missing README is not an error.
  struct stat st {};
  if (::stat(readme.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    out.stdout_text +=
        fmt::format("add its row to {}\n", canonicalize_cli_path(context.cwd, readme));
  }
  return out;
}

}  // namespace

CommandOutput run_decisions_command(const RunContext& context, const DecisionsArgs& args) {
  // With the `new` subcommand nothing is listed, and the outer arguments are not used: `new_args`
  // carries its own configuration and folder.
  if (args.command) {
    return run_decisions_new(context, args.command->new_args);
  }
  auto required = run::require_command_configuration(context, args.config);
  if (CommandOutput* failed = std::get_if<CommandOutput>(&required)) {
    return std::move(*failed);
  }
  const config::Configuration& configuration =
      std::get<run::EffectiveConfiguration>(required).config;
  // The folder is passed on as the user typed it, since the resolver joins it to the working
  // directory. The messages below show the same spelling.
  const std::vector<CitationRow> rows =
      collect_citation_rows(context.cwd, args.adr_dir, configuration);
  CommandOutput out;
  std::size_t dangling = 0;
  // Counts rows, not distinct records: two rules that cite the same missing adr:12 add 2. The
  // messages go to stderr, so that with --json the standard output holds nothing but the document.
  for (const CitationRow& row : rows) {
    if (is_dangling(row)) {
      ++dangling;
      out.stderr_text += fmt::format(
          "archwarden decisions: rule `{}` cites {} but {} holds no record with that number; "
          "write it (`archwarden decisions new`) or correct the token\n",
          row.rule, *row.token, args.adr_dir);
    }
  }
  out.stdout_text =
      args.json ? render_json(rows, args.adr_dir, dangling) : render_table(rows, args.adr_dir);
  // Dangling citations alone set 1 here, so a script can test for them. Plans not yet written
  // leave the code at 0.
  out.exit_code = dangling > 0 ? 1 : 0;
  return out;
}

}  // namespace aw::cli
