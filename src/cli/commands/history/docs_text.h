// The texts `docs` renders from the rule catalogue: the AGENTS.md section and the Claude Code
// skill (for coding agents), the contributing table and the element-rule reference (for people),
// the links to decision records they share, and the marked-section splice that keeps a
// hand-written file's own text around the generated part.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/history/decision_records.h"
#include "cli/commands/rule_catalogue.h"
#include "config/elements.h"
#include "model/vocab.h"

namespace aw::cli {

// Where links start and what names the configuration.
struct LinkContext {
  std::string link_base;            // the folder relative links start from
  std::string configuration_shown;  // the text in the "Generated from" lines
  std::string working_directory;
  std::string records_folder;  // --adr-dir as the user wrote it
  // Resolves the tokens, listing the records and plans once; none: each token lists them.
  const CitationResolver* resolver = nullptr;
};

// "<!-- archwarden:{format}:begin -->" and its end marker.
std::string begin_marker(std::string_view format);
std::string end_marker(std::string_view format);

std::string render_agents_md_section(const std::vector<CatalogueEntry>& catalogue,
                                     const LinkContext& links);
std::string render_skill_file(const std::vector<CatalogueEntry>& catalogue,
                              const LinkContext& links);
std::string render_contributing_table(const std::vector<CatalogueEntry>& catalogue,
                                      const LinkContext& links);
// Depends on the program's vocabulary alone.
std::string render_element_rule_reference();

// The grouped rule lines both agent texts share; each group ends with a blank line.
std::string render_rule_lines_by_subject(const LinkContext& links,
                                         const std::vector<CatalogueEntry>& catalogue);
std::string subject_heading_text(const RuleSubject& subject);
// "[adr:7](adr/0007-x.md)" for a token that names a file, "`adr:3`" for one that names none.
std::vector<std::string> render_rule_decision_links(const LinkContext& links,
                                                    const CatalogueEntry& entry);

// The path from `base` to `target`, both reduced textually first ("." dropped, ".." taken back).
std::string relative_link(std::string_view base, std::string_view target);
std::vector<std::string> normalise_path_components(std::string_view path);
// A link destination as CommonMark reads it back: blanks, control characters, angle brackets,
// parentheses, backslashes and "%" (which readers would decode) percent-encoded; every other
// byte kept.
std::string encode_link_destination(std::string_view destination);

// A text as one Markdown table cell: trimmed, "|" as "\|", every line break one blank.
std::string markdown_table_cell(std::string_view text);
std::string language_support_cell(std::size_t predicate, model::Language language);
std::string reference_key_cell(const std::vector<std::pair<std::size_t, std::string>>& recorded,
                               std::size_t predicate);

// The text to write for `format` over an existing file's text: for agents-md and contributing
// a non-blank existing text keeps everything outside the format's markers (the section is
// appended when there are none); otherwise the rendered text. Fails on a lone marker.
Result<std::string> splice_marked_section(std::string_view format,
                                          const std::optional<std::string>& existing,
                                          const std::string& rendered);

}  // namespace aw::cli
