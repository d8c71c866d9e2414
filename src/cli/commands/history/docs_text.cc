// The documentation texts of `docs` and the marked-section splice.
#include "cli/commands/history/docs_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/text.h"
#include "base/utf8.h"
#include "cli/commands/history/decision_records.h"
#include "cli/output_target.h"

namespace aw::cli {

namespace {

// Builds the Markdown for each docs format, from a rule catalogue or, for the reference, from the
// config vocabulary, and merges a generated section into a file that also holds hand-written text.
// The agents-md and skill texts share the grouped rule lines; the contributing text lays the
// entries out as table rows. The agents-md and contributing renderers wrap their output in the
// markers that splice_marked_section later searches for. The caller renders first and splices
// second, and its verify mode compares whole texts, so equal input must give equal output, down to
// blank lines.
constexpr std::string_view kFamilyDescriptions[][2] = {
    {"forbidden",
     "voduvovuru-zarevad style: an import these rules match is a violation on that import's line"},
    {"allowed",
     "voduvovuru-zarevad style: every import must match one of these, else it is "
     "`not-in-allowed`"},
    {"required",
     "voduvovuru-zarevad style: every module a rule selects must import (or reach) what it names"},
    {"ratchets",
     "a count of matching imports that may fall and never rise; `archwarden count --write` "
     "lowers the ceiling"},
    {"elements",
     "ArchUnitNET style: every selected type, member or module must satisfy the rule's `should`"},
    {"slices",
     "ArchUnitNET style: slices of the code may not depend on each other or form a cycle"},
    {"diagrams",
     "ArchUnitNET style: the code must follow the dependencies a PlantUML diagram draws"},
};

// Rows go into the skill's Markdown table as they stand, without markdown_table_cell, so a text
// here must hold no bare "|" and no line break.
constexpr std::string_view kMcpTools[][2] = {
    {"rules",
     "Every rule with its family, severity, comment, fix and what it matched on each side "
     "(archwarden rules --json)"},
    {"explain",
     "One rule: its sentence, why it exists, its fix, what it matches and the first edges it "
     "flagged (archwarden explain <rule> --json)"},
    {"can_import",
     "Would an import from one file to another be allowed, and if not which rule says so and "
     "what to do (archwarden can-import <from> <to> --json)"},
    {"place",
     "The folders where a new module with these imports and importers would be legal "
     "(archwarden place --json)"},
    {"impact",
     "What a file is subject to before an edit: the rules that reach it, its dependents and the "
     "violations it is in (archwarden impact <file> --json)"},
    {"count",
     "How many direct edges go from modules matching one pattern to targets matching another, "
     "against a ratchet's budget when given (archwarden count --json)"},
    {"query",
     "The direct edges from modules matching one pattern to targets matching another "
     "(archwarden query --json)"},
    {"diff",
     "Added and removed edges, new and resolved violations and moved ratchets between two saved "
     "results, or between a revision and the working tree (archwarden diff -T json)"},
};

// Ends with the "The rules" heading and an empty line, so render_skill_file must append the rule
// lines, or the no-rules sentence, directly after it. The embedded table is raw Markdown: its
// cells are not escaped later.
constexpr std::string_view kCommandGuide =
    "\n"
    "## Commands\n"
    "\n"
    "| Command | Use it to |\n"
    "| --- | --- |\n"
    "| `archwarden cruise --output-type agent` | check the repository; exit 0 means no "
    "error-severity violation |\n"
    "| `archwarden can-import <from> <to>` | ask before writing an import: `yes`, or `no` with "
    "the rule and its `fix` |\n"
    "| `archwarden explain <rule>` | read a rule as a sentence, why it exists, its `fix` and the "
    "edges it matches |\n"
    "| `archwarden impact <file>` | see the rules that mention a file, its dependents, cycles and "
    "ratchets before editing it |\n"
    "| `archwarden place --imports a,b --imported-by c --language <language>` | find the "
    "directories where a new module with those imports would be legal |\n"
    "| `archwarden test` | prove every rule's `examples`: forbidden ones flagged, allowed ones "
    "not |\n"
    "| `archwarden guard --watch` | keep the Stop hook's answer current as files are saved, so "
    "the turn ends without a cruise (.NET is read from source there) |\n"
    "| `archwarden serve --mcp` | the commands above as MCP tools over one warm graph; `hooks "
    "install --claude-code --mcp` registers it in `.mcp.json` |\n"
    "\n"
    "## Reading the `agent` reporter\n"
    "\n"
    "`cruise --output-type agent` prints JSON. `rules[]` holds one entry per rule that fired, "
    "cheapest to fix first, each with `name`, `severity`, `count` (all violations), `shown` "
    "(those listed), `fix` (do this), `decision` (the record the rule serves) and "
    "`violations[]`. Each violation has a stable `id`, `from`, `to`, `line` and `column` (edit "
    "that import), and `cost` (`edgesToMove`, `targetFanIn`, `score`). `inspected` counts what "
    "was read, so an empty run is visible; an `approximate` line first means .NET was read from "
    "source, so its findings are namespace-level and CI's compiled run decides; `vacuousRules` "
    "lists rules that matched nothing; `budget.truncated` says whether `--max-findings` cut the "
    "list. Fix the cheapest violations first, follow `fix` rather than widening a rule, and "
    "never raise a ratchet's ceiling.\n"
    "\n"
    "## The rules\n"
    "\n";

// Indexed by the numeric value of a predicate's `kind` in render_element_rule_reference. The order
// must follow that enum, and a new enumerator needs a text at the same position, else the lookup
// shifts or runs past the end.
constexpr std::string_view kValueTexts[] = {
    "`true` or `false`",
    "a name or a list",
    "a regular expression",
    "full names, or a nested selector",
    "`{ attribute, arguments: [...] }`",
    "`{ attribute, arguments: { name: value } }`",
    "a list of argument values",
    "`{ name: value }`",
    "a `.puml` file",
};

// The order of the names in the reference's Kinds cell. Its length also decides when that cell
// says "every kind", so a kind left out here is neither listed nor counted.
constexpr config::SelectKind kKinds[] = {
    config::SelectKind::kType,      config::SelectKind::kClass,    config::SelectKind::kInterface,
    config::SelectKind::kAttribute, config::SelectKind::kMember,   config::SelectKind::kField,
    config::SelectKind::kMethod,    config::SelectKind::kProperty, config::SelectKind::kFunction,
    config::SelectKind::kModule,
};

// One line of text: every line break a blank, so a value written over several lines (a fix
// given as a YAML block) cannot end its list item or start a new one.
std::string one_line(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

// The end trimmed; a text of white space alone is kept as it is.
std::string trim_trailing_whitespace(std::string text) {
  // `kept` is a view into `text`, so the return copies it into a new string before the parameter
  // goes away.
  const std::string_view kept = base::trim_unicode_white_space_end(text);
  return kept.empty() ? text : std::string(kept);
}

// Only "agents-md" is tested for; any other format gets the contributing wording. Both texts end
// with an empty line, which separates the paragraph from the list or table the caller appends.
std::string generated_from_line(std::string_view format, std::string_view configuration) {
  if (format == "agents-md") {
    return fmt::format(
        "Generated from `{}` by `archwarden docs --format agents-md`; change the rules, not this "
        "section. Each line is one rule: what it forbids or requires, its severity, what to do "
        "when it fires, and the decision it serves. Ask `archwarden can-import <from> <to>` "
        "before writing an import, and `archwarden explain <rule>` when one fires.\n\n",
        configuration);
  }
  return fmt::format(
      "Generated from `{}` by `archwarden docs --format contributing`. A failing check names the "
      "rule; find it here.\n\n",
      configuration);
}

}  // namespace

// `format` is the same word the command line uses, such as "agents-md", so sections of two formats
// can live in one file without matching each other. Changing this text orphans the sections
// already written: the splice would no longer find them and would append a second one.
std::string begin_marker(std::string_view format) {
  return fmt::format("<!-- archwarden:{}:begin -->", format);
}

std::string end_marker(std::string_view format) {
  return fmt::format("<!-- archwarden:{}:end -->", format);
}

// Works on the text alone: nothing is looked up on disk and no symbolic link is followed. An
// absolute path keeps "/" as its first component, so it never shares a first component with a
// relative one. An empty path gives an empty list.
std::vector<std::string> normalise_path_components(std::string_view path) {
  std::vector<std::string> out;
  // The number of leading components that ".." may not remove: 1 when the list starts with "/", 0
  // for a relative path.
  std::size_t roots = 0;
  if (path.starts_with('/')) {
    out.emplace_back("/");
    roots = 1;
  }
  std::size_t start = 0;
  // `start` may equal the size once, which yields a last empty part that is skipped below. For
  // "a/b/" the parts are "a", "b" and "", and then `start` is 5, past the size of 4.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      slash = path.size();
    }
    const std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == "..") {
      // A real folder name is taken back: "/r/docs/../adr" becomes "/", "r", "adr". A ".." already
      // kept is not a name that can be cancelled, so it must stay.
      if (out.size() > roots && out.back() != "..") {
        out.pop_back();
      } else if (roots == 0 || out.size() > roots) {
        // A relative path may climb above its start, whose parent is unknown here, so the step is
        // recorded: "../../x" gives "..", "..", "x".
        out.emplace_back("..");
      }
      // Above the root there is nothing: the ".." goes.
      continue;
    }
    out.push_back(base::utf8_lossy(part));
  }
  return out;
}

// Drops the shared leading components, climbs once for each component left in `base`, then
// descends into `target`. From "/r/docs" to "/r/adr/0007-x.md" the shared part is "/" and "r",
// which gives "../adr/0007-x.md". `base` must be a folder, since a file name in it would count as
// one more level. Both paths must start from the same place, both absolute or both relative to one
// folder. Equal paths give an empty string.
std::string relative_link(std::string_view base, std::string_view target) {
  const std::vector<std::string> from = normalise_path_components(base);
  const std::vector<std::string> to = normalise_path_components(target);
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) {
    ++common;
  }
  std::vector<std::string> parts;
  for (std::size_t i = common; i < from.size(); ++i) {
    parts.emplace_back("..");
  }
  for (std::size_t i = common; i < to.size(); ++i) {
    parts.push_back(to[i]);
  }
  return fmt::format("{}", fmt::join(parts, "/"));
}

std::string encode_link_destination(std::string_view destination) {
  std::string out;
  // Read as unsigned, so the bytes of a multi-byte UTF-8 character are 0x80 and above and pass
  // through; as negative signed values they would satisfy the `<= 0x20` test and be encoded. "a
  // (1).md" becomes "a%20%281%29.md".
  for (unsigned char c : destination) {
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '(' || c == ')' || c == '\\' ||
        c == '%') {
      out += fmt::format("%{:02X}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string markdown_table_cell(std::string_view text) {
  std::string out;
  // Trimming comes before the replacement, so line breaks at either end vanish instead of turning
  // into blanks: "\na|b\nc\n" becomes "a\|b c". A bare "|" would end the cell and shift the
  // columns after it.
  for (char c : base::trim_unicode_white_space(text)) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n' || c == '\r') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// The result is Markdown, code marks included, and is not yet one line: the caller passes it
// through one_line before using it as a heading.
std::string subject_heading_text(const RuleSubject& subject) {
  switch (subject.kind) {
    case RuleSubject::Kind::kPathPattern:
      return markdown_code_span(subject.text);
    case RuleSubject::Kind::kNone:
      return "Every file";
    case RuleSubject::Kind::kElementKind:
      return fmt::format("Element rules over `{}`", subject.text);
    case RuleSubject::Kind::kSlices:
      return "Slice rules";
    case RuleSubject::Kind::kDiagrams:
      return "Diagram rules";
  }
  // Reached only for a value outside the enumerators. With no default case above, a compiler that
  // warns about unhandled enumerators points here when a kind is added.
  return {};
}

// Citations come from the rule's comment alone, so a rule without one has no decisions. The result
// holds one item for each token read, in the order read, whether or not a file was found.
std::vector<std::string> render_rule_decision_links(const LinkContext& links,
                                                    const CatalogueEntry& entry) {
  std::vector<std::string> out;
  if (!entry.comment) {
    return out;
  }
  for (const std::string& token : read_decision_citations(*entry.comment)) {
    // The shared resolver and the fallback are given the same two folders by the command; the
    // fallback lets a caller render with no resolver set, at the cost of a listing per token.
    std::optional<std::string> file =
        links.resolver != nullptr
            ? links.resolver->resolve(token)
            : resolve_citation(links.working_directory, links.records_folder, token);
    if (file) {
      // The resolved path is first made relative to the folder of the output file and only then
      // encoded, because relative_link compares plain path components.
      out.push_back(fmt::format("[{}]({})", token,
                                encode_link_destination(relative_link(links.link_base, *file))));
    } else {
      out.push_back(fmt::format("`{}`", token));
    }
  }
  return out;
}

// Writes one heading per subject and one list item per rule, for example "- **no-ui** (forbidden,
// error): sentence Fix: text Decision: `adr:3`." The parts are joined with blanks only, so a
// sentence or fix supplies its own final punctuation; the decision list gets a full stop here.
std::string render_rule_lines_by_subject(const LinkContext& links,
                                         const std::vector<CatalogueEntry>& catalogue) {
  std::string out;
  // The entries are pointers to catalogue entries, read while `catalogue` is still held by the
  // caller; nothing from them is kept beyond the returned text.
  for (const auto& [subject, entries] : group_entries_by_subject(catalogue)) {
    out += fmt::format("### {}\n\n", one_line(subject_heading_text(subject)));
    for (const CatalogueEntry* entry : entries) {
      out += fmt::format("- **{}**", one_line(entry->name));
      if (entry->severity) {
        out += fmt::format(" ({}, {})", entry->family, model::word_of(*entry->severity));
      } else {
        out += fmt::format(" ({})", entry->family);
      }
      out += fmt::format(": {}", one_line(entry->sentence));
      if (entry->fix) {
        // Trimmed before the line breaks are replaced, so the newline that ends a YAML block does
        // not leave a blank at the end of the fix.
        out += fmt::format(" Fix: {}", one_line(base::trim_unicode_white_space(*entry->fix)));
      }
      std::vector<std::string> decisions = render_rule_decision_links(links, *entry);
      if (!decisions.empty()) {
        out += fmt::format(" Decision: {}.", fmt::join(decisions, ", "));
      }
      out += "\n";
    }
    out += "\n";
  }
  return out;
}

std::string render_agents_md_section(const std::vector<CatalogueEntry>& catalogue,
                                     const LinkContext& links) {
  std::string out = begin_marker("agents-md") + "\n## Architecture rules\n\n";
  out += generated_from_line("agents-md", links.configuration_shown);
  out += catalogue.empty() ? std::string("The configuration holds no rules.\n\n")
                           : render_rule_lines_by_subject(links, catalogue);
  // The final newline belongs to the section: splice_marked_section removes one newline after the
  // old end marker to make up for it.
  out += end_marker("agents-md") + "\n";
  return out;
}

std::string render_skill_file(const std::vector<CatalogueEntry>& catalogue,
                              const LinkContext& links) {
  // The "---" front matter has to be the first thing in the file to be read as such, so nothing
  // may be put before it, not even a marker. The skill has no markers and replaces its whole file.
  std::string out =
      "---\nname: archwarden-architecture\ndescription: The architecture rules this repository "
      "enforces with archwarden, and the commands that check an import, a file or a new rule "
      "before CI does. Use before adding an import, creating or moving a file, or changing the "
      "rule file.\n---\n\n# Architecture rules (archwarden)\n\n";
  out += fmt::format(
      "The rules live in `{}` and CI fails on any error-severity violation. This skill was "
      "generated from them by `archwarden docs --format skill`; regenerate it when they "
      "change.\n\n",
      links.configuration_shown);
  out += "## Rule families\n\n";
  bool dependency_style = false;
  bool element_style = false;
  // The table sets the order of the families in the list. A family in the catalogue whose name has
  // no row there gets no line here, though its rules still appear further down.
  for (const auto& row : kFamilyDescriptions) {
    const std::string_view family = row[0];
    const std::string_view description = row[1];
    const std::size_t count =
        std::count_if(catalogue.begin(), catalogue.end(),
                      [&](const CatalogueEntry& entry) { return entry.family == family; });
    if (count == 0) {
      continue;
    }
    out += fmt::format("- `{}` ({}): {}.\n", family, count, description);
    // Families with no rules were skipped above, so a flag is set only by a family in use.
    // "ratchets" sets neither flag: a catalogue of forbidden rules and ratchets leaves
    // `element_style` false, and the paragraph about both styles is omitted.
    dependency_style =
        dependency_style || family == "forbidden" || family == "allowed" || family == "required";
    element_style =
        element_style || family == "elements" || family == "slices" || family == "diagrams";
  }
  if (catalogue.empty()) {
    out += "- none yet: the configuration holds no rules.\n";
  }
  if (dependency_style && element_style) {
    out +=
        "\nBoth styles are in force: voduvovuru-zarevad-style rules judge imports between files, "
        "ArchUnitNET-style rules judge types and members. A change must satisfy both, and a "
        "violation names which rule it broke.\n";
  }
  out += kCommandGuide;
  // The last group ends with an empty line, and the next text begins with a newline of its own.
  // Trimming and adding back one newline leaves exactly one empty line before the MCP heading. The
  // added "\n" applies to the second branch alone; the no-rules sentence carries its own.
  out += catalogue.empty()
             ? std::string("The configuration holds no rules.\n")
             : trim_trailing_whitespace(render_rule_lines_by_subject(links, catalogue)) + "\n";
  out +=
      "\n## MCP tools\n\nWith `archwarden serve --mcp` registered, the same answers come as "
      "tools; each returns what the command prints with `--json`.\n\n| Tool | Answers |\n| --- | "
      "--- |\n";
  for (const auto& [tool, description] : kMcpTools) {
    out += fmt::format("| `{}` | {} |\n", tool, description);
  }
  return out;
}

// Unlike the agent texts, rows are not grouped by subject: they follow the catalogue's order. An
// empty catalogue still gives the markers and the table header.
std::string render_contributing_table(const std::vector<CatalogueEntry>& catalogue,
                                      const LinkContext& links) {
  std::string out =
      begin_marker("contributing") + "\n## What a archwarden error means and how to fix it\n\n";
  out += generated_from_line("contributing", links.configuration_shown);
  out += "| Rule | What it means | How to fix it | Decision |\n| --- | --- | --- | --- |\n";
  for (const CatalogueEntry& entry : catalogue) {
    std::vector<std::string> decisions = render_rule_decision_links(links, entry);
    // A missing fix or an empty decision list shows as "-". Decisions are joined as they are,
    // because their links and code marks are finished Markdown.
    out += fmt::format(
        "| `{}` | {} | {} | {} |\n", markdown_table_cell(entry.name),
        markdown_table_cell(entry.sentence), entry.fix ? markdown_table_cell(*entry.fix) : "-",
        decisions.empty() ? std::string("-") : fmt::format("{}", fmt::join(decisions, ", ")));
  }
  // The empty line closes the table before the end marker.
  out += "\n" + end_marker("contributing") + "\n";
  return out;
}

// No note means the language answers the predicate without remark. A note of class 1 is shown by
// its text alone; any other class is a refusal and gets "no: " in front.
std::string language_support_cell(std::size_t predicate, model::Language language) {
  std::optional<config::LanguageNote> note =
      config::explain_predicate_for_language(predicate, language);
  if (!note) {
    return "yes";
  }
  if (note->note_class == 1) {
    return markdown_table_cell(note->text);
  }
  return "no: " + markdown_table_cell(note->text);
}

// `recorded` pairs a predicate's index in the table with a key that reaches it. One predicate may
// have several keys, so the whole list is scanned and the matches are joined in the order
// recorded.
std::string reference_key_cell(const std::vector<std::pair<std::size_t, std::string>>& recorded,
                               std::size_t predicate) {
  std::vector<std::string> keys;
  for (const auto& [entry, key] : recorded) {
    if (entry == predicate) {
      keys.push_back(fmt::format("`{}`", key));
    }
  }
  if (keys.empty()) {
    return "(condition only)";
  }
  return fmt::format("{}", fmt::join(keys, ", "));
}

std::string render_element_rule_reference() {
  const auto table = config::predicate_table();
  // Parses every key of one mode back to a predicate and notes the table index with the key as
  // spelled. It runs once per mode, since each mode supplies its own list of names. A key whose
  // parsed name is not in the table is left out.
  auto record = [&](config::ExpressionMode mode) {
    std::vector<std::pair<std::size_t, std::string>> recorded;
    for (const std::string& key : config::predicate_names(mode)) {
      const config::PredicateName parsed = config::parse_predicate_name(key, mode);
      for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].name == parsed.name) {
          recorded.emplace_back(i, key);
          // The first row with the name wins, so each key is recorded at most once.
          break;
        }
      }
    }
    return recorded;
  };
  const auto selector_keys = record(config::ExpressionMode::kSelection);
  const auto should_keys = record(config::ExpressionMode::kCondition);
  std::string out =
      "# Element rule keys\n\nGenerated by `archwarden docs --format reference --out "
      "docs/reference/element-rules.md` from the element-rule vocabulary and the capability "
      "table; edit those, not this file. `yes` means the language answers the key as "
      "`ArchUnitNET` defines it; a `no` is exit 3 unless `select.language` leaves the language "
      "out. A key used on a `select.kind` (or nested selector kind) outside its Kinds cell is "
      "exit 3 as well. `getterVisibility` and `setterVisibility` take an access level and mean "
      "the `havePublicGetter` ... `havePrivateProtectedSetter` rows.\n\n| Concept | "
      "`select.where` | `should` | Value | Kinds | .NET | TypeScript | JavaScript | Python |\n| "
      "--- | --- | --- | --- | --- | --- | --- | --- | --- |\n";
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::vector<std::string> kinds;
    for (config::SelectKind kind : kKinds) {
      // An explanation is the reason a kind is not accepted, so a kind is listed when there is
      // none.
      if (!config::explain_predicate_for_kind(i, kind)) {
        kinds.push_back(fmt::format("`{}`", model::word_of(kind)));
      }
    }
    const std::string kinds_cell = kinds.size() == std::size(kKinds)
                                       ? std::string("every kind")
                                       : fmt::format("{}", fmt::join(kinds, ", "));
    // The nine cells must stay in step with the header row above: concept, two key columns, value,
    // kinds, then four languages. A new language needs a header, a separator and a cell.
    out += fmt::format("| {} | {} | {} | {} | {} | {} | {} | {} | {} |\n",
                       table[i].name.empty() ? std::string_view("`are` / `be`") : table[i].name,
                       reference_key_cell(selector_keys, i), reference_key_cell(should_keys, i),
                       kValueTexts[static_cast<std::size_t>(table[i].kind)], kinds_cell,
                       language_support_cell(i, model::Language::kDotnet),
                       language_support_cell(i, model::Language::kTypeScript),
                       language_support_cell(i, model::Language::kJavaScript),
                       language_support_cell(i, model::Language::kPython));
  }
  return out;
}

// Returns the complete new file text and writes nothing. Failure messages start with "has" because
// the caller puts the file's name in front of them.
Result<std::string> splice_marked_section(std::string_view format,
                                          const std::optional<std::string>& existing,
                                          const std::string& rendered) {
  // The order of the tests matters: `*existing` is read only once it is known to be set. A format
  // without markers takes this exit too, so whatever its file held is replaced.
  if ((format != "agents-md" && format != "contributing") || !existing ||
      base::trim_unicode_white_space(*existing).empty()) {
    return rendered;
  }
  const std::string begin = begin_marker(format);
  const std::string end = end_marker(format);
  const std::string& text = *existing;
  const std::size_t at = text.find(begin);
  if (at != std::string::npos) {
    // The search starts at the begin marker, so an end marker earlier in the file is not taken as
    // the close. Only the first pair is replaced; text after it is kept as it is.
    const std::size_t close = text.find(end, at);
    if (close == std::string::npos) {
      // Without an end marker there is no telling where generated text stops and hand-written text
      // resumes, so it fails rather than cut at a guess.
      return fail(ErrorKind::kInvalidInput,
                  fmt::format("has `{}` but no `{}` after it; add the end marker where the "
                              "generated section stops, or delete the begin marker",
                              begin, end));
    }
    // The new section ends with its own newline, so the one after the old end marker is dropped.
    // Otherwise each run would add an empty line, and a file just written would be reported as
    // stale.
    std::string_view rest = std::string_view(text).substr(close + end.size());
    if (rest.starts_with('\n')) {
      rest.remove_prefix(1);
    }
    return text.substr(0, at) + rendered + std::string(rest);
  }
  // No begin marker was found, so a lone end marker means a damaged section. Appending here would
  // leave the old generated text in place beside the new one.
  if (text.find(end) != std::string::npos) {
    return fail(ErrorKind::kInvalidInput,
                fmt::format("has `{}` but no `{}` before it; add the begin marker where the "
                            "generated section starts, or delete the end marker",
                            end, begin));
  }
  // First insertion: one empty line separates the section from the text above. A second run finds
  // the marker, keeps everything before it, that empty line included, and gives the same file
  // again.
  return trim_trailing_whitespace(text) + "\n\n" + rendered;
}

}  // namespace aw::cli
