// The notice of a run that gives no verdict (its .NET graph was read from a build older than its
// sources), written into a rendered report in the report's own form.
#pragma once

#include <string>
#include <string_view>

namespace aw::report {

// Whether a report of the type has a place for the notice (add_no_verdict_notice changes it).
bool has_no_verdict_place(std::string_view output_type);

// The report with the notice "no verdict: {reason}" in its own form: err's pass line replaced (or
// a closing line), a TeamCity build problem, a GitHub error annotation, an unsuccessful SARIF
// invocation with the notice as its notification, a JUnit error case, an inconclusive TRX summary,
// an alert paragraph in the html pages (under err-html's summary heading, and in place of its
// "No violations found"), a markdown blockquote by the counts and a first key of the agent's
// document.
// A report of another type, or one whose form is not found, is returned unchanged.
std::string add_no_verdict_notice(std::string text,
                                  std::string_view output_type,
                                  std::string_view reason);

}  // namespace aw::report
