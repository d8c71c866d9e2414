// The graph and diagram reporters over the fixture results, compared with their golden files.
#include <gtest/gtest.h>

#include <filesystem>

#include "report/dispatch.h"
#include "report/testing/fake_graphviz.h"
#include "report/testing/report_fixtures.h"

namespace aw::report {
namespace {

// Renders each of five fixtures through sixteen reporter setups and compares every text with its
// own golden file. A row of the table names the output type, a variant that only labels the file,
// optional JSON overriding the reporter options, and whether color is on. The fixture is loaded
// once and shared by all rows, while the options are built anew for each one.
TEST(GraphGolden, EveryGraphReporterOverEveryFixture) {
  struct Type {
    std::string_view name;
    std::string_view variant;
    const char* override_json;
    bool color;
  };
  const Type types[] = {
      {"dot", "", nullptr, false},
      {"dot", "metrics", R"({"showMetrics": true})", false},
      {"ddot", "", nullptr, false},
      {"archi", "", nullptr, false},
      {"cdot", "", nullptr, false},
      {"flat", "", nullptr, false},
      {"fdot", "", nullptr, false},
      {"x-dot-webpage", "", nullptr, false},
      {"d2", "", nullptr, false},
      {"mermaid", "", nullptr, false},
      {"mermaid", "readable", R"({"minify": false})", false},
      {"html", "", nullptr, false},
      {"metrics", "", nullptr, false},
      {"metrics", "color", nullptr, true},
      {"plantuml", "", nullptr, false},
      {"plantuml", "types", R"({"from": "types"})", false},
  };
  for (std::string fixture : {"none", "violations", "hostile", "graph", "names"}) {
    const model::JsonValue result = testing::load_result(fixture);
    std::filesystem::create_directories(std::string(AW_TESTDATA_DIR) + "/golden/" + fixture);
    for (const Type& t : types) {
      SCOPED_TRACE(fixture + " " + std::string(t.name) + " " + std::string(t.variant));
      ReportOptions options = testing::golden_options(t.color);
      // x-dot-webpage fails when no Graphviz is set, so the fake lets that row produce a page.
      options.graphviz = std::make_shared<testing::FakeGraphviz>();
      std::optional<model::JsonValue> override_options;
      if (t.override_json != nullptr) {
        override_options = *model::parse_json(t.override_json);
      }
      RenderResult r = render_report(t.name, result, options,
                                     override_options ? &*override_options : nullptr);
      // A failed render becomes golden text too, so a changed error message shows up as a
      // difference just like a changed report.
      std::string text = r.has_value() ? "errors " + std::to_string(r.value().errors) + "\n" +
                                             r.value().text
                                       : "failed: " + format_render_error(r.error()) + "\n";
      // For example, the fixture "graph" with the readable mermaid row gives
      // "graph/mermaid.readable.txt". Without the variant, two rows of one type would share a
      // file.
      std::string file = fixture + "/" + std::string(t.name) +
                         (t.variant.empty() ? "" : "." + std::string(t.variant)) + ".txt";
      testing::expect_golden(file, text);
    }
  }
}

}  // namespace
}  // namespace aw::report
