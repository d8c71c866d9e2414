// The files that decision tokens name: numbered decision records in the records folder
// ("adr:7" names 0007-use-layers.md) and plans under docs/plans ("plan:layers" names
// layers.md, 0003-layers.md or layers-and-slices.md), and the rows that tie each rule of the
// catalogue to the files its comment cites.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/configuration.h"

namespace aw::cli {

// One line of the `decisions` listing.
struct CitationRow {
  std::string rule;
  std::string_view family;
  std::optional<std::string> token;
  std::optional<std::string> record;  // the named file, shown relative to the working directory
};

// A row whose `adr:` token names no record.
bool is_dangling(const CitationRow& row);

// The records of a folder (not recursing): names that begin with ASCII digits fitting 32 bits
// and end in ".md" in any letter case; (number, path) sorted by path. An unreadable folder
// holds none.
std::vector<std::pair<std::uint32_t, std::string>> list_decision_records(const std::string& folder);

// The Markdown files (".md") under `folder`, folders walked in place in path order; a folder
// whose real path is already on the way down is not entered again. Fails only when the top
// folder cannot be read.
Status collect_markdown_files(const std::string& folder, std::vector<std::string>& files);

// The file a token names, or nothing: `records_folder` is taken from the working directory
// unless absolute; plans are looked for under "docs/plans" of the working directory.
std::optional<std::string> resolve_citation(const std::string& working_directory,
                                            const std::string& records_folder,
                                            std::string_view token);

// resolve_citation over one working directory and records folder, the records listed and the
// plans walked once, at the first token that needs them. Not thread-safe.
class CitationResolver {
 public:
  CitationResolver(std::string working_directory, std::string records_folder)
      : working_directory_(std::move(working_directory)),
        records_folder_(std::move(records_folder)) {}
  std::optional<std::string> resolve(std::string_view token) const;

 private:
  std::string working_directory_;
  std::string records_folder_;
  mutable std::optional<std::vector<std::pair<std::uint32_t, std::string>>> records_;
  mutable std::optional<std::vector<std::string>> plans_;
};

// For each catalogue entry, one row per token of its comment (one row without a token when it
// cites none), records shown relative to the working directory.
std::vector<CitationRow> collect_citation_rows(const std::string& working_directory,
                                               const std::string& records_folder,
                                               const config::Configuration& configuration);

// The text of a new decision record: its number in at least four digits, its title, the date,
// the rules that enforce it (each in backticks) and the configuration they stand in.
std::string render_decision_record(std::uint64_t number,
                                   std::string_view title,
                                   std::string_view date,
                                   const std::vector<std::string>& rules,
                                   std::string_view configuration_shown);

}  // namespace aw::cli
