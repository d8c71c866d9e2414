// The no-verdict notice in each report form that has a place for it. The reports are our own
// renderers' text, so each form is found by the line or element those renderers write.
#include "report/no_verdict.h"

#include <fmt/format.h>

#include <array>
#include <charconv>

#include "model/json_value.h"
#include "model/json_writer.h"
#include "report/catalog.h"
#include "report/lookups.h"
#include "report/reporters.h"

namespace aw::report {
namespace {

std::string notice_text(std::string_view reason) {
  return fmt::format("no verdict: {}", reason);
}

// The text as a JSON string, quotes included.
std::string json_string(std::string_view text) {
  Result<std::string> written =
      model::write_json_value(model::JsonValue(std::string(text)), model::JsonStyle::kCompact);
  return written.has_value() ? *written : std::string("\"no verdict\"");
}

std::string xml_attribute(std::string_view text) {
  std::string out;
  append_xml_escaped(out, text, XmlWhitespace::kEscape);
  return out;
}

// Adds one to the count in the first `key="n"` at or after `from`; the position after it, or
// npos when there is none.
std::size_t bump_count(std::string& text, std::string_view key, std::size_t from) {
  const std::string needle = fmt::format(" {}=\"", key);
  std::size_t at = text.find(needle, from);
  if (at == std::string::npos) {
    return at;
  }
  const std::size_t begin = at + needle.size();
  const std::size_t end = text.find('"', begin);
  std::uint64_t n = 0;
  auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, n);
  if (ec != std::errc() || ptr != text.data() + end) {
    return std::string::npos;
  }
  text.replace(begin, end - begin, std::to_string(n + 1));
  return begin;
}

std::string err_notice(std::string text, std::string_view reason) {
  const std::string line = fmt::format("x {}", notice_text(reason));
  if (text.find(line) != std::string::npos) {
    return text;  // the pass line was replaced already
  }
  std::size_t at = text.find("no dependency violations found (");
  if (at == std::string::npos) {
    text += line;
    text += '\n';
    return text;
  }
  std::size_t begin = text.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  std::size_t end = text.find('\n', at);
  text.replace(begin, end == std::string::npos ? std::string::npos : end - begin, line);
  return text;
}

std::string sarif_notice(std::string text, std::string_view reason) {
  static constexpr std::string_view kSuccess = "\"executionSuccessful\": true,";
  std::size_t at = text.find(kSuccess);
  if (at == std::string::npos) {
    return text;
  }
  std::size_t line_start = text.rfind('\n', at);
  line_start = line_start == std::string::npos ? 0 : line_start + 1;
  const std::string indent(at - line_start, ' ');
  std::string replacement = "\"executionSuccessful\": false,\n";
  replacement += fmt::format(
      "{0}\"toolExecutionNotifications\": [\n{0}  {{\n{0}    \"level\": \"error\",\n"
      "{0}    \"message\": {{\n{0}      \"text\": {1}\n{0}    }}\n{0}  }}\n{0}],",
      indent, json_string(notice_text(reason)));
  text.replace(at, kSuccess.size(), replacement);
  return text;
}

std::string junit_notice(std::string text, std::string_view reason) {
  static constexpr std::string_view kEnd = "  </testsuite>\n";
  const std::size_t end = text.rfind(kEnd);
  const std::size_t suites = text.find("<testsuites ");
  const std::size_t suite = text.find("<testsuite ");
  if (end == std::string::npos || suites == std::string::npos || suite == std::string::npos) {
    return text;
  }
  const std::string message = xml_attribute(notice_text(reason));
  text.insert(end, fmt::format("    <testcase name=\"no-verdict\" classname=\"archwarden.run\" "
                               "time=\"0\">\n      <error type=\"no-verdict\" message=\"{0}\">{0}"
                               "</error>\n    </testcase>\n",
                               message));
  // The counts of both elements, each on its own line before the cases.
  for (std::size_t from : {suites, text.find("<testsuite ")}) {
    const std::size_t line_end = text.find('\n', from);
    if (bump_count(text, "tests", from) < line_end) {
      bump_count(text, "errors", from);
    }
  }
  return text;
}

std::string trx_notice(std::string text, std::string_view reason) {
  static constexpr std::string_view kEnd = "  </ResultSummary>\n";
  const std::size_t end = text.rfind(kEnd);
  if (end == std::string::npos) {
    return text;
  }
  std::string timestamp;
  static constexpr std::string_view kStart = "startTime=\"";
  if (std::size_t at = text.find(kStart); at != std::string::npos) {
    const std::size_t begin = at + kStart.size();
    timestamp = text.substr(begin, text.find('"', begin) - begin);
  }
  text.insert(end, fmt::format("    <RunInfos>\n      <RunInfo computerName=\"archwarden\" "
                               "outcome=\"Error\" timestamp=\"{}\">\n        <Text>{}</Text>\n"
                               "      </RunInfo>\n    </RunInfos>\n",
                               timestamp, xml_attribute(notice_text(reason))));
  static constexpr std::string_view kCompleted = "<ResultSummary outcome=\"Completed\">";
  if (std::size_t at = text.find(kCompleted); at != std::string::npos) {
    text.replace(at, kCompleted.size(), "<ResultSummary outcome=\"Inconclusive\">");
  }
  return text;
}

// The matrix page has no summary: the notice stands first in its body, above the table.
std::string html_notice(std::string text, std::string_view reason) {
  static constexpr std::string_view kBody = "<body>\n";
  const std::size_t at = text.find(kBody);
  if (at == std::string::npos) {
    return text;
  }
  text.insert(at + kBody.size(),
              fmt::format("  <p class=\"no-verdict\" role=\"alert\" style=\"color:red;"
                          "font-weight:bold\">{}</p>\n",
                          escape_html(notice_text(reason))));
  return text;
}

// The notice goes right under the summary's heading, above its counts; the heading that says
// nothing was found becomes one that says no verdict was given.
std::string err_html_notice(std::string text, std::string_view reason) {
  static constexpr std::string_view kSummary = " Summary</h2>\n";
  const std::size_t at = text.find(kSummary);
  if (at == std::string::npos) {
    return text;
  }
  const std::string notice = escape_html(notice_text(reason));
  text.insert(at + kSummary.size(),
              fmt::format("    <p class=\"error\" role=\"alert\"><strong>{}</strong></p>\n",
                          notice));
  static constexpr std::string_view kNothing =
      "<h2><span aria-hidden=\"true\">&hearts;</span> No violations found</h2>\n"
      "    <p>Nothing to fix.</p>";
  if (std::size_t nothing = text.find(kNothing); nothing != std::string::npos) {
    text.replace(nothing, kNothing.size(),
                 fmt::format("<h2 class=\"error\">No verdict</h2>\n    <p>{}</p>", notice));
  }
  return text;
}

// A blockquote of its own: in place of the default no-violations line, else under the counts,
// else (a report without either) first.
std::string markdown_notice(std::string text, std::string_view reason) {
  const std::string quote =
      fmt::format("> :no_entry: **{}**\n", escape_markdown_text(notice_text(reason)));
  static constexpr std::string_view kNothing =
      ":revolving_hearts: No violations found. Nothing to fix.\n";
  if (std::size_t at = text.find(kNothing);
      at != std::string::npos && (at == 0 || text[at - 1] == '\n')) {
    text.replace(at, kNothing.size(), quote);
    return text;
  }
  static constexpr std::string_view kCounts = "** ignored\n";
  if (std::size_t at = text.find(kCounts); at != std::string::npos) {
    text.insert(at + kCounts.size(), "\n" + quote);
    return text;
  }
  return quote + "\n" + text;
}

// The agent's document gets a first key, as its "approximate" warning is a key of its own.
std::string agent_notice(std::string text, std::string_view reason) {
  if (!text.starts_with("{\n")) {
    return text;
  }
  text.insert(2, fmt::format("  \"noVerdict\": {},\n", json_string(notice_text(reason))));
  return text;
}

// The report of inspections opens with its problem; one without inspections is a bare line.
std::string teamcity_notice(std::string text, std::string_view reason) {
  if (text == "\n") {
    text.clear();
  }
  text += fmt::format(
      "##teamcity[buildProblem description='{}' identity='archwarden-no-verdict']\n",
      escape_teamcity_value(notice_text(reason)));
  return text;
}

std::string annotation_notice(std::string text, std::string_view reason) {
  text += fmt::format("::error title=no verdict::{}\n", escape_annotation_data(reason));
  return text;
}

// Each output type with a place for the notice, and how the notice goes there.
struct Place {
  std::string_view output_type;
  std::string (*notice)(std::string text, std::string_view reason);
};
constexpr std::array<Place, 11> kPlaces = {{
    {"err", err_notice},
    {"err-long", err_notice},
    {"teamcity", teamcity_notice},
    {"github-annotations", annotation_notice},
    {"sarif", sarif_notice},
    {"junit", junit_notice},
    {"trx", trx_notice},
    {"html", html_notice},
    {"err-html", err_html_notice},
    {"markdown", markdown_notice},
    {"agent", agent_notice},
}};

const Place* place_of(std::string_view output_type) {
  for (const Place& place : kPlaces) {
    if (place.output_type == output_type) {
      return &place;
    }
  }
  return nullptr;
}

}  // namespace

bool has_no_verdict_place(std::string_view output_type) {
  return place_of(output_type) != nullptr;
}

std::string add_no_verdict_notice(std::string text,
                                  std::string_view output_type,
                                  std::string_view reason) {
  const Place* place = place_of(output_type);
  return place != nullptr ? place->notice(std::move(text), reason) : text;
}

}  // namespace aw::report
