// Renders one result tree through every reporter of this build and checks what must hold for
// any tree: nothing fails, and the JSON outputs read back. Shared by the fuzz target and the
// replay of its corpus. Returns the first broken expectation, or an empty text.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "model/json_reader.h"
#include "report/dispatch.h"

namespace aw::report::testing {

inline std::string render_all_and_check(const model::JsonValue& tree) {
  constexpr std::string_view kTypes[] = {
      "err",          "err-long",           "err-html", "json",     "text",     "csv",  "teamcity",
      "azure-devops", "github-annotations", "agent",    "baseline", "markdown", "anon", "null",
      "junit",        "trx",                "sarif"};
  for (bool color : {false, true}) {
    ReportOptions options;
    options.color = color;
    options.strict_schema = color;
    options.timestamp = "2026-12-14T21:00:00.000";
    options.collapse_pattern = color ? std::optional<std::string>("^src") : std::nullopt;
    for (std::string_view type : kTypes) {
      RenderResult r = render_report(type, tree, options);
      if (!r.has_value()) {
        return std::string(type) + " failed: " + format_render_error(r.error());
      }
      if (type == "json" || type == "agent" || type == "baseline" || type == "anon" ||
          type == "sarif") {
        if (!model::parse_json(r.value().text).has_value()) {
          return std::string(type) + " wrote text that is not JSON";
        }
      }
      if (type == "junit" || type == "trx") {
        pugi::xml_document doc;
        const std::string& text = r.value().text;
        if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) {
          return std::string(type) + " wrote text that is not XML";
        }
      }
    }
  }
  return "";
}

}  // namespace aw::report::testing
