// The no-verdict notice in the page, markdown and agent reports: found where each renderer
// writes its summary, the pass summary replaced, and the reason written as text of the form.
#include "report/no_verdict.h"

#include <gtest/gtest.h>

#include "model/json_reader.h"
#include "report/dispatch.h"

namespace aw::report {
namespace {

TEST(NoVerdictNotice, InThePagesMarkdownAndAgent) {
  // A reason with what each form must escape: markup, an entity, quotes and link brackets.
  constexpr std::string_view kReason = "old <b>build</b> & \"x\" [y]";
  Result<JsonValue> tree = model::parse_json(
      R"({"modules":[],"summary":{"violations":[],"error":0,"warn":0,"info":0,"ignore":0,)"
      R"("totalCruised":0,"totalDependenciesCruised":0,"optionsUsed":{}}})");
  ASSERT_TRUE(tree.has_value());
  struct Case {
    std::string_view type;
    std::string_view notice;  // what the report holds afterwards
    std::string_view passed;  // the pass summary the notice replaces, or empty
  };
  const Case cases[] = {
      {"html",
       "<body>\n  <p class=\"no-verdict\" role=\"alert\" style=\"color:red;font-weight:bold\">"
       "no verdict: old &lt;b&gt;build&lt;/b&gt; &amp; &quot;x&quot; [y]</p>\n",
       ""},
      {"err-html",
       " Summary</h2>\n    <p class=\"error\" role=\"alert\"><strong>no verdict: old "
       "&lt;b&gt;build&lt;/b&gt; &amp; &quot;x&quot; [y]</strong></p>\n",
       "No violations found"},
      {"err-html", "<h2 class=\"error\">No verdict</h2>", ""},
      {"markdown",
       "\n> :no_entry: **no verdict: old &lt;b&gt;build&lt;/b&gt; &amp; \"x\" \\[y\\]**\n",
       "No violations found"},
      {"agent",
       "{\n  \"noVerdict\": \"no verdict: old <b>build</b> & \\\"x\\\" [y]\",\n  \"inspected\"",
       ""},
  };
  for (const Case& c : cases) {
    RenderResult rendered = render_report(c.type, *tree, ReportOptions{});
    ASSERT_TRUE(rendered.has_value()) << c.type;
    ASSERT_TRUE(has_no_verdict_place(c.type)) << c.type;
    const std::string text = add_no_verdict_notice(rendered.value().text, c.type, kReason);
    EXPECT_NE(text.find(c.notice), std::string::npos) << c.type << ":\n" << text;
    if (!c.passed.empty()) {
      EXPECT_EQ(text.find(c.passed), std::string::npos) << c.type << ":\n" << text;
    }
    if (c.type == "agent") {
      EXPECT_TRUE(model::parse_json(text).has_value()) << text;
    } else {
      EXPECT_EQ(text.find("<b>"), std::string::npos) << c.type << ":\n" << text;
    }
  }
}

}  // namespace
}  // namespace aw::report
