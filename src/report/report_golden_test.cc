// Every built reporter over the fixture results, compared with its golden file byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "report/dispatch.h"
#include "report/testing/report_fixtures.h"

namespace aw::report {
namespace {

// Renders stored results through render_report and compares the output with golden files, so a
// change in a reporter's bytes shows up as a failing comparison. The first test crosses each
// fixture with a table of reporters and colour settings; the second covers the strict form of the
// JSON reporter.
TEST(ReportGolden, EveryReporterOverEveryFixture) {
  struct Type {
    std::string_view name;
    bool color;
  };
  const Type types[] = {
      {"err", false},          {"err", true},
      {"err-long", false},     {"err-long", true},
      {"text", false},         {"text", true},
      {"csv", false},          {"teamcity", false},
      {"azure-devops", false}, {"github-annotations", false},
      {"json", false},         {"agent", false},
      {"baseline", false},     {"err-html", false},
      {"markdown", false},     {"anon", false},
      {"null", false},
  };
  for (std::string fixture : {"none", "violations", "hostile"}) {
    const model::JsonValue result = testing::load_result(fixture);
    // Makes the fixture's golden directory when it is absent and does nothing when it exists.
    std::filesystem::create_directories(std::string(AW_TESTDATA_DIR) + "/golden/" + fixture);
    for (const Type& t : types) {
      SCOPED_TRACE(fixture + " " + std::string(t.name) + (t.color ? " colour" : ""));
      RenderResult r = render_report(t.name, result, testing::golden_options(t.color));
      // A failed render ends the whole test, so later reporters and fixtures are not run.
      ASSERT_TRUE(r.has_value()) << format_render_error(r.error());
      // Coloured `err` over `violations` gives `violations/err.color.txt`, apart from the plain
      // `violations/err.txt`.
      std::string file = fixture + "/" + std::string(t.name) + (t.color ? ".color" : "") + ".txt";
      // The error count goes in front of the text, so a wrong count fails too.
      testing::expect_golden(file,
                             "errors " + std::to_string(r.value().errors) + "\n" + r.value().text);
    }
  }
}

TEST(ReportGolden, StrictJsonDropsTheAdditions) {
  const model::JsonValue result = testing::load_result("violations");
  ReportOptions o = testing::golden_options(false);
  o.strict_schema = true;
  RenderResult r = render_report("json", result, o);
  ASSERT_TRUE(r.has_value());
  testing::expect_golden("violations/json.strict.txt", r.value().text);
}

}  // namespace
}  // namespace aw::report
