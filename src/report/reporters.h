// The text reporters. Each reads the result tree by JavaScript's value rules, never fails on
// what the tree holds, and returns the report text with its gating error count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/js_value.h"
#include "report/report_options.h"
#include "report/style.h"

namespace aw::report {

// ---- err and err-long
struct ErrReportOptions {
  bool long_form = false;
  bool show_external_unresolved = false;
  bool show_aliased_unresolved = false;
  Color color = Color::kOff;
};
RenderedReport render_err_report(const JsonValue& tree, const ErrReportOptions& options);
// The err report written to `put` a violation at a time; the same text render_err_report makes.
void stream_err_report(const JsonValue& tree,
                       const ErrReportOptions& options,
                       const ReportSink& put);
// unresolvedTo when it is truthy and a switched-on flag applies to the dependency types, else to.
std::string select_violation_target(const JsonValue* violation,
                                    bool show_external_unresolved,
                                    bool show_aliased_unresolved);
std::string format_mini_dependency_list(const JsonValue* list);
std::string format_ignored_known_violations(const JsonValue* summary, Color color);
std::string format_environment_issues(const JsonValue* summary, Color color);
std::string format_err_from_to(Color color, std::string_view from, std::string_view target);

// ---- text, csv, json, agent, baseline
RenderedReport render_text_report(const JsonValue& tree, bool highlight_focused, Color color);
RenderedReport render_csv_report(const JsonValue& tree);
// The csv matrix written to `put` row by row; the same text render_csv_report makes.
void stream_csv_report(const JsonValue& tree, const ReportSink& put);
// Removes the program's additions so that the tree keeps to the cruise-result schema.
void strip_additions(JsonValue& tree);
RenderedReport render_json_report(const JsonValue& tree, bool strict_schema);
RenderedReport render_agent_report(const JsonValue& tree, std::uint64_t max_findings);
std::vector<JsonValue> build_baseline_entries(const JsonValue& tree,
                                              const Lifecycle& lifecycle,
                                              const std::vector<JsonValue>& previous);
std::string write_baseline_json(const std::vector<JsonValue>& entries);
RenderedReport render_baseline_report(const JsonValue& tree, const Lifecycle& lifecycle);

// ---- CI annotations
RenderedReport render_teamcity_report(const JsonValue& tree, std::string_view timestamp);
std::string format_teamcity_inspection(std::string_view type_id,
                                       std::string_view message,
                                       std::optional<std::string_view> file,
                                       std::string_view severity,
                                       std::string_view flow_id,
                                       std::string_view timestamp);
// The flow id: FNV-1a 64 over the compact JSON of the violations, modulo 10^10, ten digits.
std::string teamcity_flow_id(const std::vector<const JsonValue*>& kept);
RenderedReport render_azure_devops_report(const JsonValue& tree);
// One line describing a violation; `parenthesised_via` writes reachability as "(via ...)".
std::string describe_violation(const JsonValue* violation, bool parenthesised_via);
std::string join_cycle_names(const JsonValue* list);
std::string escape_azure_property(std::string_view text);
std::string escape_azure_message(std::string_view text);
RenderedReport render_github_annotations_report(const JsonValue& tree,
                                                std::string_view path_prefix);
std::string escape_annotation_data(std::string_view text);
std::string escape_annotation_property(std::string_view text);

// ---- err-html and markdown
RenderedReport render_err_html_report(const JsonValue& tree,
                                      const std::optional<JsonValue>& options,
                                      std::string_view timestamp);
std::vector<JsonValue> aggregate_rule_rows(const JsonValue* violations, const JsonValue* rule_set);
JsonValue rule_with_counts(const JsonValue* rule, const JsonObject& counts);
std::optional<JsonValue> allowed_rule_entry(const JsonValue* rule_set);
// The "to" cell. The texts are HTML-escaped when `markup` is kHtml and written as
// escape_markdown_text writes them when it is kMarkdown.
enum class Markup : std::uint8_t { kRaw, kHtml, kMarkdown };
std::string violation_target(const JsonValue* violation, const JsonValue* options, Markup markup);
std::string violation_source_extras(const JsonValue* violation);
std::string format_instability_extra(const JsonValue* violation, std::string_view side);
std::string format_dependency_chain(const JsonValue* list, Markup markup);
JsonValue report_summary(const JsonValue* summary, std::string_view timestamp);
// Whether a link target may become an href: a relative path or an http(s) address, as a
// browser reads it; any other scheme (javascript:, data:, file:) may not.
bool is_safe_link_target(std::string_view target);
// HTML escaping of &, <, >, " and ' for text and attribute positions; control characters other
// than tab and line breaks are written as the console writes them ("\x1b").
std::string escape_html(std::string_view text);

RenderedReport render_markdown_report(const JsonValue& tree,
                                      const std::optional<JsonValue>& options,
                                      std::string_view timestamp);
JsonObject markdown_default_options();
JsonObject merge_markdown_options(const std::optional<JsonValue>& options,
                                  std::string_view timestamp);
// One cell of the markdown tables: `text` with its pipes escaped and its line breaks as <br>.
std::string markdown_report_cell(std::string_view text);
// A name in a markdown table cell, shown as it is and never read as markup: & < > as character
// entities, the "[", "]", "`" and "|" that would open a link, an image, a code span or a new
// cell, and a backslash that would escape what follows, each with a backslash; line breaks as
// <br>, and the other control characters as the console writes them ("\x1b").
std::string escape_markdown_text(std::string_view text);
std::string format_markdown_stats(const JsonValue* summary);
std::string format_markdown_rules_table(const JsonValue* summary, bool include_ignored);
std::string format_markdown_details(const JsonValue* summary, const JsonObject& options);

// ---- anon
RenderedReport render_anon_report(const JsonValue& tree, const std::optional<JsonValue>& options);

}  // namespace aw::report
