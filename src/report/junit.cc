// The junit output: one test suite named archwarden, one test case per catalogue case.
//
// Cases that carry errors are written with each <error> before the <failure>, and a suite
// without properties has no <properties> element: the JUnit schema Jenkins and most readers
// check against refuses both an empty <properties> and an <error> after a <failure>.
#include <string>

#include "report/catalog.h"
#include "report/test_results.h"

namespace aw::report {
namespace {

void attr(std::string& out, std::string_view text) {
  append_xml_escaped(out, text, XmlWhitespace::kEscape);
}

void text(std::string& out, std::string_view t) {
  append_xml_escaped(out, t, XmlWhitespace::kKeep);
}

}  // namespace

std::string render_junit_report(const JsonValue& tree, std::string_view timestamp) {
  const RuleCatalog catalog = build_rule_catalog(tree);
  std::size_t failures = 0;
  std::size_t errors = 0;
  for (const CatalogCase& c : catalog) {
    failures += c.failure ? 1 : 0;
    errors += c.errors.empty() ? 0 : 1;
  }
  const std::string counts = "tests=\"" + std::to_string(catalog.size()) + "\" failures=\"" +
                             std::to_string(failures) + "\" errors=\"" + std::to_string(errors) +
                             "\"";
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<testsuites name=\"archwarden\" " + counts + " time=\"0\">\n";
  out += "  <testsuite name=\"archwarden\" " + counts + " skipped=\"0\" time=\"0\"";
  if (!timestamp.empty()) {
    out += " timestamp=\"";
    attr(out, timestamp);
    out += "\"";
  }
  out += ">\n";
  const auto properties = summary_properties(tree);
  if (!properties.empty()) {
    out += "    <properties>\n";
    for (const auto& [name, value] : properties) {
      out += "      <property name=\"";
      attr(out, name);
      out += "\" value=\"";
      attr(out, value);
      out += "\"/>\n";
    }
    out += "    </properties>\n";
  }
  for (const CatalogCase& c : catalog) {
    out += "    <testcase name=\"";
    attr(out, c.rule.id);
    out += "\" classname=\"archwarden.";
    attr(out, c.rule.family);
    out += "\" time=\"0\"";
    if (!c.failure && c.errors.empty() && c.output.empty()) {
      out += "/>\n";
      continue;
    }
    out += ">\n";
    for (const CaseError& e : c.errors) {
      out += "      <error type=\"";
      attr(out, e.type);
      out += "\" message=\"";
      attr(out, e.message);
      out += "\">";
      text(out, e.message);
      out += "</error>\n";
    }
    if (c.failure) {
      out += "      <failure type=\"error\" message=\"";
      attr(out, c.failure->message);
      out += "\">";
      text(out, c.failure->text);
      out += "</failure>\n";
    }
    if (!c.output.empty()) {
      std::string joined;
      for (std::size_t i = 0; i < c.output.size(); ++i) {
        joined += i == 0 ? "" : "\n";
        joined += c.output[i];
      }
      out += "      <system-out>";
      text(out, joined);
      out += "</system-out>\n";
    }
    out += "    </testcase>\n";
  }
  out += "  </testsuite>\n</testsuites>\n";
  return out;
}

}  // namespace aw::report
