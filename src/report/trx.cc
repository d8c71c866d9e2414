// The trx output: a Visual Studio test run with one unit test per catalogue case. Every id is a
// name-based UUID over a fixed text, so a result and a timestamp always give the same file.
#include <array>
#include <string>

#include "base/sha256.h"
#include "report/catalog.h"
#include "report/test_results.h"

namespace aw::report {
namespace {

// Turns the rule catalogue built from a result tree into one XML document held in a string. A
// first pass over the cases fixes each one's ids and counts the outcomes; the later passes write
// results, definitions and entries from that same list, so the ids in the three sections agree.
// Nothing comes from a clock or a random source: ids are hashes of texts, and an empty timestamp
// becomes a constant. The markup is built by plain appends, so rule names, messages and other free
// texts have to go through attr or text first.
constexpr std::string_view kUnitTestType = "13cdc9d9-ddb5-4fa4-a97d-d965ccfc6d4b";
constexpr std::string_view kResultsNotInAList = "8c84fa94-04c1-424b-9868-57a2d4851a1d";
constexpr std::string_view kAllLoadedResults = "19431567-8539-422a-85d7-44ee4e166bda";
constexpr std::string_view kTrxNamespace = "http://microsoft.com/schemas/VisualStudio/TeamTest/2010";
constexpr std::string_view kEpoch = "1970-01-01T00:00:00.000";

// An XML parser turns raw tabs and line breaks in an attribute value into spaces, so attribute
// texts ask for their whitespace to be escaped as well.
std::string attr(std::string_view t) {
  return xml_escape(t, XmlWhitespace::kEscape);
}

// Element content keeps its line breaks when parsed, so the lines put together by joined can stay
// as they are here.
std::string text(std::string_view t) {
  return xml_escape(t, XmlWhitespace::kKeep);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += i == 0 ? "" : "\n";
    out += lines[i];
  }
  return out;
}

// Errors win over a failure: a case that has both is an "Error" and is not counted as failed.
// Exactly one of the three words comes back, which is why the three counters add up to the total.
std::string_view outcome_of(const CatalogCase& c) {
  if (!c.errors.empty()) {
    return "Error";
  }
  return c.failure ? "Failed" : "Passed";
}

// The case is borrowed from the catalogue, so the catalogue must outlive the list and stay
// unchanged while the list is in use.
struct TrxCase {
  const CatalogCase* c;
  std::string test_id;
  std::string execution_id;
};

}  // namespace

std::string trx_id_from_text(std::string_view t) {
  base::Sha256Digest d = base::sha256(t);
  // The UUID layout keeps the version in the high half of byte 6 and the variant in the top two
  // bits of byte 8. The masks keep the remaining hash bits: 0xAB becomes 0x5B in byte 6, and 0xFF
  // becomes 0xBF in byte 8.
  d[6] = static_cast<std::uint8_t>((d[6] & 0x0F) | 0x50);
  d[8] = static_cast<std::uint8_t>((d[8] & 0x3F) | 0x80);
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  // Only the first 16 of the 32 digest bytes are used. Hyphens before bytes 4, 6, 8 and 10 give
  // groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      out += '-';
    }
    out += kHex[d[i] >> 4];
    out += kHex[d[i] & 0x0F];
  }
  return out;
}

std::string render_trx_report(const JsonValue& tree, std::string_view timestamp) {
  const RuleCatalog catalog = build_rule_catalog(tree);
  // The timestamp is escaped once here and then inserted as it is; passing ts through attr again
  // would escape it twice.
  const std::string ts = timestamp.empty() ? std::string(kEpoch) : attr(timestamp);
  const std::string run_id = trx_id_from_text("archwarden/trx/run/" + ts);
  std::vector<TrxCase> cases;
  cases.reserve(catalog.size());
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t error = 0;
  for (const CatalogCase& c : catalog) {
    // The timestamp is not part of this key, so a rule keeps its test and execution ids from run
    // to run and only the run id changes. The differing "test/" and "execution/" prefixes keep the
    // two ids of one case apart.
    const std::string key = c.rule.family + "/" + c.rule.id;
    cases.push_back({&c, trx_id_from_text("archwarden/trx/test/" + key),
                     trx_id_from_text("archwarden/trx/execution/" + key)});
    std::string_view o = outcome_of(c);
    passed += o == "Passed" ? 1 : 0;
    failed += o == "Failed" ? 1 : 0;
    error += o == "Error" ? 1 : 0;
  }

  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<TestRun id=\"" + run_id + "\" name=\"archwarden " + ts +
         "\" runUser=\"archwarden\" xmlns=\"" + std::string(kTrxNamespace) + "\">\n";
  out += "  <Times creation=\"" + ts + "\" queuing=\"" + ts + "\" start=\"" + ts + "\" finish=\"" +
         ts + "\" />\n";
  out += "  <Results>\n";
  for (const TrxCase& t : cases) {
    const CatalogCase& c = *t.c;
    out += "    <UnitTestResult executionId=\"" + t.execution_id + "\" testId=\"" + t.test_id +
           "\" testName=\"" + attr(c.rule.id) +
           "\" computerName=\"archwarden\" duration=\"00:00:00\" startTime=\"" + ts +
           "\" endTime=\"" + ts + "\" testType=\"" + std::string(kUnitTestType) + "\" outcome=\"" +
           std::string(outcome_of(c)) + "\" testListId=\"" + std::string(kResultsNotInAList) +
           "\" relativeResultsDirectory=\"" + t.execution_id + "\"";
    std::vector<std::string> messages;
    for (const CaseError& e : c.errors) {
      messages.push_back(e.message);
    }
    // The failure message follows the error messages, so a case with both shows all of them
    // although its outcome is "Error".
    if (c.failure) {
      messages.push_back(c.failure->message);
    }
    // Without messages or output the element is closed at once; the code below would otherwise
    // leave an empty Output element.
    if (messages.empty() && c.output.empty()) {
      out += " />\n";
      continue;
    }
    out += ">\n      <Output>\n";
    if (!c.output.empty()) {
      out += "        <StdOut>" + text(joined(c.output)) + "</StdOut>\n";
    }
    if (!messages.empty()) {
      out += "        <ErrorInfo>\n";
      out += "          <Message>" + text(joined(messages)) + "</Message>\n";
      if (c.failure) {
        out += "          <StackTrace>" + text(c.failure->text) + "</StackTrace>\n";
      }
      out += "        </ErrorInfo>\n";
    }
    out += "      </Output>\n    </UnitTestResult>\n";
  }
  out += "  </Results>\n  <TestDefinitions>\n";
  for (const TrxCase& t : cases) {
    const std::string name = attr(t.c->rule.id);
    out += "    <UnitTest name=\"" + name + "\" storage=\"archwarden\" id=\"" + t.test_id +
           "\">\n      <Execution id=\"" + t.execution_id +
           "\" />\n      <TestMethod codeBase=\"archwarden\" "
           "adapterTypeName=\"executor://archwarden/v1\" className=\"archwarden." +
           attr(t.c->rule.family) + "\" name=\"" + name + "\" />\n    </UnitTest>\n";
  }
  out += "  </TestDefinitions>\n  <TestEntries>\n";
  for (const TrxCase& t : cases) {
    out += "    <TestEntry testId=\"" + t.test_id + "\" executionId=\"" + t.execution_id +
           "\" testListId=\"" + std::string(kResultsNotInAList) + "\" />\n";
  }
  out += "  </TestEntries>\n  <TestLists>\n";
  // Each result and entry above names this list by its id, so the same constant has to be used in
  // all three places.
  out += "    <TestList name=\"Results Not in a List\" id=\"" + std::string(kResultsNotInAList) +
         "\" />\n";
  out += "    <TestList name=\"All Loaded Results\" id=\"" + std::string(kAllLoadedResults) +
         "\" />\n";
  out += "  </TestLists>\n";
  const std::string total = std::to_string(cases.size());
  // One failed or errored case is enough for "Failed"; an empty catalogue gives "Completed" with
  // all counters at 0.
  out += "  <ResultSummary outcome=\"" +
         std::string(failed == 0 && error == 0 ? "Completed" : "Failed") + "\">\n";
  out += "    <Counters total=\"" + total + "\" executed=\"" + total + "\" passed=\"" +
         std::to_string(passed) + "\" failed=\"" + std::to_string(failed) + "\" error=\"" +
         std::to_string(error) +
         "\" timeout=\"0\" aborted=\"0\" inconclusive=\"0\" passedButRunAborted=\"0\" "
         "notRunnable=\"0\" notExecuted=\"0\" disconnected=\"0\" warning=\"0\" completed=\"0\" "
         "inProgress=\"0\" pending=\"0\" />\n";
  const auto properties = summary_properties(tree);
  if (!properties.empty()) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : properties) {
      lines.push_back(name + " = " + value);
    }
    out += "    <Output>\n      <StdOut>" + text(joined(lines)) + "</StdOut>\n    </Output>\n";
  }
  out += "  </ResultSummary>\n</TestRun>\n";
  return out;
}

}  // namespace aw::report
