// The graph and diagram reporters: the documented examples, option precedence, themes, the sorts
// against their literal procedures, links and the escaping of hostile names.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "model/json_reader.h"
#include "report/d2.h"
#include "report/dispatch.h"
#include "report/dot/dot_modules.h"
#include "report/dot/dot_report.h"
#include "report/dot/dot_theme.h"
#include "report/dot/dot_webpage.h"
#include "report/html.h"
#include "report/mermaid.h"
#include "report/metrics.h"
#include "report/report_util.h"
#include "report/reporter_options.h"
#include "report/testing/fake_graphviz.h"

namespace aw::report {
namespace {

// Checks the graph and diagram reporters on small inline JSON trees, mostly against exact output.
// The helper json parses a tree and, on bad text, records a failure and goes on with a default
// value; render sends a tree through the common dispatch and returns the text, or "failed: " and
// the error. Other tests call sorting, theme, link and escaping functions directly. Two of them
// compare a sort with a plainly written procedure over random lists from a fixed seed.
JsonValue json(std::string_view text) {
  auto v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? *v : JsonValue();
}

// The options are default ones, so no Graphviz is set and color is left at its default. The error
// count of a successful report is dropped; tests that need it call render_report themselves.
std::string render(std::string_view type, const JsonValue& tree, const char* override_json = nullptr) {
  ReportOptions o;
  std::optional<JsonValue> over;
  if (override_json != nullptr) {
    over = json(override_json);
  }
  RenderResult r = render_report(type, tree, o, over ? &*over : nullptr);
  if (!r.has_value()) {
    return "failed: " + format_render_error(r.error());
  }
  return r.value().text;
}

// The opening shared by the dot outputs under the default theme. It ends in a blank line, so the
// exact comparisons below append nodes and edges directly.
constexpr std::string_view kDotHead =
    "strict digraph \"voduvovuru-zarevad output\"{\n"
    "    rankdir=\"LR\" splines=\"true\" overlap=\"false\" nodesep=\"0.16\" ranksep=\"0.18\" "
    "fontname=\"Helvetica-bold\" fontsize=\"9\" style=\"rounded,bold,filled\" fillcolor=\"#ffffff\" "
    "compound=\"true\"\n"
    "    node [shape=\"box\" style=\"rounded, filled\" height=\"0.2\" color=\"black\" "
    "fillcolor=\"#ffffcc\" fontcolor=\"black\" fontname=\"Helvetica\" fontsize=\"9\"]\n"
    "    edge [arrowhead=\"normal\" arrowsize=\"0.6\" penwidth=\"2.0\" color=\"#00000033\" "
    "fontname=\"Helvetica\" fontsize=\"9\"]\n\n";

TEST(DotReport, DocumentedExampleAndEmptyResult) {
  // index.js has no folder and stands at the top level, while src/a.js is put in a cluster for src
  // and labeled with its base name only.
  JsonValue tree = json(R"({"modules": [
      {"source": "index.js", "dependencies": []},
      {"source": "src/a.js", "dependencies": [{"resolved": "index.js"}]}]})");
  EXPECT_EQ(render("dot", tree),
            std::string(kDotHead) +
                "    \"index.js\" [label=<index.js> tooltip=\"index.js\" URL=\"index.js\" ]\n"
                "    subgraph \"cluster_src\" {label=\"src\" \"src/a.js\" [label=<a.js> "
                "tooltip=\"a.js\" URL=\"src/a.js\" ] }\n"
                "    \"src/a.js\" -> \"index.js\"\n}\n");
  // A result without a modules list still gives a complete graph: the opening, an empty body and
  // the closing brace.
  EXPECT_EQ(render("dot", json("{}")), std::string(kDotHead) + "\n}\n");
  JsonValue folder = json(R"({"modules": [{"source": "src/report/x.js", "dependencies": []}]})");
  // The module x.js itself does not show here: its folder src/report is the node, placed in the
  // cluster of src beside an invisible point named "src/".
  EXPECT_NE(render("ddot", folder)
                .find("    subgraph \"cluster_src\" {label=\"src\" \"src/\" [width=\"0.05\" "
                      "shape=\"point\" style=\"invis\"] \"src/report\" [label=<report> "
                      "tooltip=\"report\" URL=\"src/report\" shape=\"box3d\"] }"),
            std::string::npos);
  EXPECT_NE(render("flat", tree).find("[label=<./<BR/><B>index.js</B>>"), std::string::npos);
}

TEST(DotReport, CollapsePatternPrecedence) {
  // The %s is filled with the reporter options of a case, so any other percent sign added to this
  // text would have to be doubled.
  const char* base = R"({"modules": [{"source": "src/a/x.js", "dependencies": []},
      {"source": "src/b/y.js", "dependencies": []}], "summary": {"optionsUsed":
      {"reporterOptions": %s}}})";
  auto tree = [&](const char* ro) {
    // snprintf cuts off what does not fit in 512 bytes, and the cut text would then fail to parse
    // in json. A much longer case needs a larger buffer.
    char buf[512];
    std::snprintf(buf, sizeof buf, base, ro);
    return json(buf);
  };
  struct Case {
    const char* type;
    const char* reporter_options;
    bool collapsed;
  };
  // Without options cdot and archi collapse and dot and flat do not. An explicit null switches the
  // collapsing off. The cdot row with only an "archi" section shows that this section is used: its
  // pattern matches no module, so nothing collapses, whereas the default would have collapsed.
  const Case cases[] = {
      {"cdot", "{}", true},
      {"archi", "{}", true},
      {"dot", "{}", false},
      {"flat", "{}", false},
      {"cdot", R"({"cdot": {"collapsePattern": null}})", false},
      {"cdot", R"({"archi": {"collapsePattern": "^nothing"}})", false},
      {"dot", R"({"dot": {"collapsePattern": "^src/[^/]+"}})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.reporter_options);
    std::string text = render(c.type, tree(c.reporter_options));
    // A node called "src/a" exists only when src/a/x.js has been collapsed into its folder;
    // otherwise the node carries the full file path.
    EXPECT_EQ(text.find("\"src/a\" [label") != std::string::npos, c.collapsed) << text;
  }
}

TEST(DotReport, FiltersAndPrefix) {
  EXPECT_FALSE(read_report_filter(nullptr, "exclude"));
  // Covers the shapes a filter may take: a bare string instead of an object, a usable depth, a
  // negative one, and 4294967296, which is one more than 32 bits can hold.
  JsonValue f = json(R"({"exclude": "x", "focus": {"path": "a", "depth": 3},
      "reaches": {"path": "b", "depth": -1}, "highlight": {"depth": 4294967296}})");
  auto exclude = read_report_filter(&f, "exclude");
  ASSERT_TRUE(exclude);
  // The string form yields a filter, but one without a path.
  EXPECT_FALSE(exclude->path);
  EXPECT_EQ(read_report_filter(&f, "focus")->depth, 3u);
  // A depth out of range is treated as absent, not clamped or wrapped; a wrapped 4294967296 would
  // read as 0.
  EXPECT_FALSE(read_report_filter(&f, "reaches")->depth);
  EXPECT_FALSE(read_report_filter(&f, "highlight")->depth);
  // The prefix is the boolean false, which is turned into text and joined like any folder name,
  // giving "false/a.js". The exclude filter removes b.js from the same output.
  JsonValue tree = json(R"({"modules": [{"source": "a.js", "dependencies": []},
      {"source": "b.js", "dependencies": []}], "summary": {"optionsUsed": {"prefix": false,
      "reporterOptions": {"dot": {"filters": {"exclude": {"path": "^b"}}}}}}})");
  std::string text = render("dot", tree);
  EXPECT_EQ(text.find("b.js"), std::string::npos);
  EXPECT_NE(text.find("URL=\"false/a.js\""), std::string::npos);
}

TEST(DotTheme, NormaliseAndAttributes) {
  EXPECT_EQ(normalize_theme(nullptr), default_dot_theme());
  JsonValue empty = json("{}");
  EXPECT_EQ(normalize_theme(&empty), default_dot_theme());
  // With "replace" set, the given theme is returned unchanged, including the "replace" key itself,
  // and no defaults are merged in.
  JsonValue replace = json(R"({"replace": true, "node": {"shape": "ellipse"}})");
  EXPECT_EQ(normalize_theme(&replace), replace);
  JsonValue graph = json(R"({"graph": {"rankdir": "TD", "bgcolor": "grey"}})");
  JsonValue merged = normalize_theme(&graph);
  const JsonObject& g = merged.find("graph")->as_object();
  // Merging keeps an existing key at its place and only changes its value, so rankdir stays first.
  // A new key such as bgcolor goes to the end. The order matters because attributes are printed in
  // it.
  EXPECT_EQ(g.at(0).key(), "rankdir");
  EXPECT_EQ(g.at(0).value(), JsonValue("TD"));
  EXPECT_EQ(g.at(g.size() - 1).key(), "bgcolor");
  // A single object where a list of module criteria is expected is accepted, and the merged result
  // is still a list.
  JsonValue one = json(R"({"modules": {"criteria": {}, "attributes": {}}})");
  EXPECT_EQ(normalize_theme(&one).find("modules")->as_array().size(), 19u);

  JsonValue theme = default_dot_theme();
  struct Case {
    const char* item;
    std::string_view want;
  };
  // The expected strings pin both which criteria match and the order of the attributes. The last
  // two rows match nothing: an extension that no default covers, and an orphan flag that is
  // present but false.
  const Case cases[] = {
      {R"({"source": "src/data.json", "rules": [{"name": "x", "severity": "error"}]})",
       "fillcolor=\"#ffee44\" fontcolor=\"red\" color=\"red\""},
      {R"({"source": "node_modules/x/index.js", "coreModule": true, "consolidated": true,
          "matchesHighlight": true})",
       "fillcolor=\"#c40b0a1a\" penwidth=\"2\" fontcolor=\"grey\" color=\"grey\" shape=\"box3d\""},
      {R"({"source": "a.ls"})", ""},
      {R"({"source": "a", "orphan": false})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(attributize_object(get_theme_attributes(json(c.item), member(&theme, "modules"))),
              c.want);
  }
  JsonValue npm_dev = json(R"({"dependencyTypes": ["npm-dev"]})");
  EXPECT_EQ(attributize_object(get_theme_attributes(npm_dev, member(&theme, "dependencies"))),
            "penwidth=\"1.0\"");
  // Keys are printed in the order JavaScript lists object properties: whole numbers ascending,
  // then the rest as inserted. So "2" comes before "10", and "01", which is not a canonical
  // number, stays last as plain text.
  EXPECT_EQ(attributize_object(json(R"({"b": 1, "10": 2, "2": 3, "a": 4, "01": 5})").as_object()),
            "2=\"3\" 10=\"2\" b=\"1\" a=\"4\" 01=\"5\"");
  // A value that is no object at all is still painted: it becomes a record with an empty
  // dependency list and empty attributes.
  JsonValue painted = apply_theme(theme, json("5"));
  EXPECT_EQ(painted, json(R"({"dependencies": [], "themeAttrs": ""})"));
  // A dependency that is only the number 5 becomes an object as well. The second one has a rule,
  // which is enough to set hasExtraAttributes though its theme attributes are empty.
  JsonValue dep = apply_theme(theme, json(R"({"dependencies": [5, {"rule": {"name": "r"}}]})"));
  EXPECT_EQ(*dep.find("dependencies"),
            json(R"([{"themeAttrs": "", "hasExtraAttributes": false},
                     {"rule": {"name": "r"}, "themeAttrs": "", "hasExtraAttributes": true}])"));
  // Unequal numbers are compared as pattern texts: 1 is found in 10.
  EXPECT_TRUE(value_matches_criterion(JsonValue(10), JsonValue(1)));
  // An unclosed parenthesis is not a valid pattern; it has to count as no match and must not end
  // the report.
  EXPECT_FALSE(value_matches_criterion(JsonValue("x"), JsonValue("(")));
}

TEST(DotModules, LabelsTransgressionsAndSelfDependencies) {
  // The folder is split into steps, each with its own name and the path up to it: "a" then "a/b".
  // The instability 0.25 is shown in the label as 25%.
  JsonValue m = with_folder_labels(json(R"({"source": "a/b/c.js", "instability": 0.25})"), true,
                                   LabelMarkup::kAsGiven);
  EXPECT_EQ(*m.find("folder"), JsonValue("a/b"));
  EXPECT_EQ(*m.find("path"), json(R"([{"snippet": "a", "aggregateSnippet": "a"},
                                       {"snippet": "b", "aggregateSnippet": "a/b"}])"));
  EXPECT_EQ(*m.find("label"),
            JsonValue("<c.js <FONT color=\"#808080\" point-size=\"8\">25%</FONT>>"));
  // With kEscaped the file name is escaped for the HTML-like label, whose angle brackets would
  // otherwise be read as markup.
  EXPECT_EQ(*with_folder_labels(json(R"({"source": "x&<y>.js"})"), false, LabelMarkup::kEscaped)
                 .find("label"),
            JsonValue("<x&amp;&lt;y&gt;.js>"));
  // The module's first rule has no name, and the tooltip is removed instead of keeping "c.js".
  // Among the dependencies, only the one with a non-empty rules list gains a "rule", the first of
  // that list.
  JsonValue t = extract_first_transgression(
      json(R"({"tooltip": "c.js", "rules": [{"severity": "warn"}],
               "dependencies": [{"rules": []}, {"x": 1}, {"rules": [{"name": "r"}]}]})"));
  EXPECT_EQ(t.find("tooltip"), nullptr);
  EXPECT_EQ(*t.find("dependencies"),
            json(R"([{"rules": []}, {"x": 1}, {"rules": [{"name": "r"}], "rule": {"name": "r"}}])"));
  // The dependency whose resolved name equals the module's source is dropped, and the other is
  // kept.
  JsonValue self = drop_self_dependencies(
      json(R"({"source": "a", "dependencies": [{"resolved": "a"}, {"resolved": "b"}]})"));
  EXPECT_EQ(*self.find("dependencies"), json(R"([{"resolved": "b"}])"));
  // A module that could not be resolved gets no URL key at all, not an empty one.
  EXPECT_EQ(add_url(json(R"({"source": "a", "couldNotResolve": true})"), "", "").find("URL"),
            nullptr);
}

// The module order as the dot reporters specify it: a leading run, then insertion by halving.
void literal_source_sort(JsonArray& list) {
  // Sources are compared after conversion to text by the JavaScript rules, so the procedure also
  // has an answer for a source that is not a string.
  auto greater = [](const JsonValue& a, const JsonValue& b) {
    return compare_js_strings(js_value_to_string(member(&a, "source")),
                              js_value_to_string(member(&b, "source"))) > 0;
  };
  auto may_precede = [&](const JsonValue& a, const JsonValue& b) { return !greater(a, b); };
  const std::size_t n = list.size();
  if (n < 2) {
    return;
  }
  // An equal pair counts as descending, because may_precede is true for equals. The run therefore
  // goes on through equal neighbors, and it is ascending only while each element is strictly
  // greater than the one before.
  const bool descending = may_precede(list[1], list[0]);
  std::size_t run = 2;
  while (run < n && may_precede(list[run], list[run - 1]) == descending) {
    ++run;
  }
  // Reversing the run also reverses equal elements. For the sources b, b, a the whole list is one
  // descending run, and the result is a, the second b, the first b, so this is not a stable sort.
  if (descending) {
    std::reverse(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(run));
  }
  // The elements before i are sorted at this point, which the halving search relies on.
  for (std::size_t i = run; i < n; ++i) {
    std::size_t lo = 0;
    std::size_t hi = i;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      // On a tie the search goes to the left, so an element is placed before its equals. With a,
      // b, a the last a is compared with b, then with the first a, and lands at index 0.
      if (greater(list[i], list[mid])) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    // Moves element i to position lo and shifts those between up by one place, leaving their order
    // unchanged.
    std::rotate(list.begin() + static_cast<std::ptrdiff_t>(lo),
                list.begin() + static_cast<std::ptrdiff_t>(i),
                list.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
}

TEST(DotModules, SortEqualsTheLiteralProcedure) {
  // The fixed seed gives the same lists on every run, so a failing round can be repeated.
  std::mt19937 random(7);
  // Few names make duplicates common, and ties are where sorts differ. The two escaped entries are
  // a four-byte and a three-byte UTF-8 character: by bytes the four-byte one sorts last, by UTF-16
  // units it sorts first of the two.
  const char* sources[] = {"a", "b", "c", "\xF0\x9F\x98\x80", "\xEE\x80\x80", "a/b", "B"};
  for (int round = 0; round < 300; ++round) {
    JsonArray list;
    // Lengths run from 0 to 39 over and over, so empty and one-element lists are covered too.
    const int n = round % 40;
    for (int i = 0; i < n; ++i) {
      JsonObject m;
      m.insert("source", JsonValue(sources[random() % 7]));
      // The starting index makes modules with equal sources distinguishable; without it the
      // comparison could not see in which order they ended up.
      m.insert("i", JsonValue(i));
      list.emplace_back(std::move(m));
    }
    JsonArray want = list;
    literal_source_sort(want);
    sort_dot_modules(list);
    ASSERT_EQ(list, want) << round;
  }
}

TEST(ModuleUrl, Links) {
  struct Case {
    const char* module;
    const char* prefix;
    const char* suffix;
    std::string_view want;
  };
  const Case cases[] = {
      {R"({"source": "bun:sqlite", "dependencyTypes": ["core"]})", "", "",
       "https://bun.sh/docs/api/sqlite"},
      {R"({"source": "fs/promises", "dependencyTypes": "core"})", "", "",
       "https://nodejs.org/api/fs.html"},
      {R"({"source": "node_modules/@scope/pkg/index.js", "dependencyTypes": ["npm"]})", "", "",
       "https://www.npmjs.com/package/@scope/pkg"},
      {R"({"source": "node_modules/a/index.js", "dependencyTypes": ["npm-dev"]})", "", "",
       "https://www.npmjs.com/package/"},
      {R"({"source": "src/a.js", "dependencyTypes": "npm"})", "docs/", ".html",
       "docs/src/a.js.html"},
      {R"({"source": "src/a.js"})", "../repo", "", "../repo/src/a.js"},
      {R"({"source": "src/a.js"})", "/srv/x/..", "", "/srv/src/a.js"},
      {R"({"source": "src/a.js"})", "https://h/r/", "", "https://h/r/src/a.js"},
      {R"({"source": "src/a.js"})", "HTTPS://h/", "", "./HTTPS:/h/src/a.js"},
      {R"j({"source": "javascript:alert(1)"})j", "", "", "./javascript:alert(1)"},
      {R"j({"source": "javascript:alert(1)"})j", ".", "", "./javascript:alert(1)"},
      {R"({"source": "src/a:b.js"})", "", "", "src/a:b.js"},
      {R"({})", "", "", "undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    EXPECT_EQ(module_url(json(c.module), c.prefix, c.suffix), c.want);
  }
}

TEST(DotWebpage, ProbeLayoutAndFailures) {
  JsonValue tree = json(R"({"modules": [{"source": "a.js", "dependencies": []}]})");
  testing::FakeGraphviz fake;
  // This calls the page renderer directly to hand it a fake, since the render helper sets no
  // Graphviz.
  auto page = render_x_dot_webpage_report(tree, std::nullopt, fake);
  ASSERT_TRUE(std::holds_alternative<RenderedReport>(page));
  const std::string& text = std::get<RenderedReport>(page).text;
  EXPECT_TRUE(text.starts_with("<!doctype html>\n<html lang=\"en\" dir=\"ltr\">\n"));
  EXPECT_NE(text.find("</svg>\n    <script>\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("    </script>\n  </body>\n</html>\n"));
  // The fake keeps the text it was given, which shows that the page lays out exactly what the dot
  // reporter produces in mode 0.
  EXPECT_EQ(fake.last_input, render_dot_report(tree, 0, std::nullopt).text);

  // Gives the error text, or the word "page" when rendering succeeded, so an unexpected success
  // fails the comparison with a readable value.
  auto message = [&](testing::FakeGraphviz& f) {
    auto r = render_x_dot_webpage_report(tree, std::nullopt, f);
    return std::holds_alternative<RenderError>(r) ? std::get<RenderError>(r).text : "page";
  };
  // The real dot program prints its version on the standard error stream. A probe that has the
  // same text in its output field is not accepted, even with exit code 0.
  testing::FakeGraphviz on_stdout;
  on_stdout.probe = DotRun{"dot - graphviz version 2.43.0", "", std::nullopt, 0};
  EXPECT_EQ(message(on_stdout), kGraphvizMissingText);
  testing::FakeGraphviz killed;
  // A run without an exit code, as when the process was killed, is reported with the word "null"
  // in place of the number.
  killed.layout = DotRun{"", "", std::nullopt, std::nullopt};
  EXPECT_EQ(message(killed), "GraphViz' dot returned an error (exit code null)");
  testing::FakeGraphviz failed;
  failed.layout = DotRun{"", "syntax error", std::nullopt, 1};
  EXPECT_EQ(message(failed), "GraphViz' dot returned an error (exit code 1)");
  testing::FakeGraphviz broken;
  // When the run carries its own error text, that text is the message, ahead of the one about the
  // exit code.
  broken.layout = DotRun{"", "", std::string("writing the input failed"), std::nullopt};
  EXPECT_EQ(message(broken), "writing the input failed");
  EXPECT_EQ(render("x-dot-webpage", tree), "failed: " + std::string(kGraphvizMissingText));
}

TEST(D2Report, DocumentedCases) {
  // The three section headings and the module class are written even when there is nothing to
  // list.
  EXPECT_EQ(render("d2", json("{}")),
            "# modules\n\n\n\n# dependencies\n\n\n\n# styling\n\nclasses: {\n  module: {\n"
            "    height: 30;\n    style.border-radius: 10;\n  }\n}\n");
  struct Case {
    std::string_view path;
    std::string_view id;
  };
  // Each path segment is quoted by itself. A leading or doubled slash leaves an empty segment, but
  // a trailing one adds none, so "src/a/" equals "src/a". The dollar sign is escaped as well as
  // quotes and backslashes.
  const Case ids[] = {{"fs", "\"fs\""},
                      {"/abs/x.js", "\"\".\"abs\".\"x.js\""},
                      {"src/a/", "\"src\".\"a\""},
                      {"src//a.ts", "\"src\".\"\".\"a.ts\""},
                      {"routes/$id.tsx", "\"routes\".\"\\$id.tsx\""},
                      {"a\"b\\/c\nd", "\"a\\\"b\\\\\".\"c\\nd\""}};
  for (const Case& c : ids) {
    EXPECT_EQ(d2_node_id(c.path), c.id);
  }
  // One module switches on many attributes together. Its first rule has no name, so the tooltip
  // begins with an empty line before "q". Three dependencies on the same target stay three
  // separate edges, and the empty dependency points to "undefined".
  JsonValue tree = json(R"({"modules": [{"source": "a.ts", "consolidated": true,
      "matchesHighlight": true, "matchesFocus": true, "valid": false,
      "rules": [{"severity": "info"}, {"name": "q"}], "dependencyTypes": ["npm", "npm-dev"],
      "dependencies": [{"resolved": "b.ts", "circular": true},
        {"resolved": "b.ts", "circular": true, "valid": false,
         "rules": [{"name": "no-circular", "severity": "error"}]},
        {"resolved": "b.ts", "circular": true, "dynamic": true, "valid": true}, {}]}]})");
  std::string text = render("d2", tree);
  EXPECT_NE(text.find("\"a.ts\": {class: module; style.multiple: true; style.fill: yellow; "
                      "style.stroke: blue; tooltip: \"\\nq\"; shape: package; link: \"https://www.npmjs.com/package/\"}"),
            std::string::npos);
  EXPECT_NE(text.find("\"a.ts\" -> \"b.ts\": { target-arrowhead: {shape: circle}}\n"
                      "\"a.ts\" -> \"b.ts\": {style: {stroke: red}; label: \"no-circular\"; "
                      "target-arrowhead: {shape: circle}}\n"
                      "\"a.ts\" -> \"b.ts\": { target-arrowhead: {shape: circle}; "
                      "target-arrowhead: {shape: arrow}}\n\"a.ts\" -> \"undefined\"\n"),
            std::string::npos);
}

TEST(MermaidReport, DocumentedExample) {
  JsonValue tree = json(R"({"modules": [
      {"source": "src/a.js", "dependencies": [{"resolved": "src/b.js"}], "matchesFocus": true},
      {"source": "src/b.js", "dependencies": []}]})");
  // Minified ids are numbers given out while the tree is built: the folder src gets 0, a.js 1 and
  // b.js 2. Edges and styles then refer to these numbers.
  EXPECT_EQ(render("mermaid", tree),
            "flowchart LR\n\nsubgraph 0[\"src\"]\n1[\"a.js\"]\n2[\"b.js\"]\nend\n1-->2\n\n"
            "style 1 fill:lime,color:black");
  EXPECT_EQ(render("mermaid", tree, R"({"minify": false})"),
            "flowchart LR\n\nsubgraph src[\"src\"]\n  src_a_js[\"a.js\"]\n  src_b_js[\"b.js\"]\n"
            "end\nsrc_a_js-->src_b_js\n\nstyle src_a_js fill:lime,color:black");
  // A modules value that is not a list counts as having no modules, and only the heading and blank
  // parts remain.
  EXPECT_EQ(render("mermaid", json(R"({"modules": 3})")), "flowchart LR\n\n\n\n");
  // Only a real boolean turns minifying off; the text "false" leaves the short ids in place.
  EXPECT_EQ(render("mermaid", tree, R"({"minify": "false"})"), render("mermaid", tree));
}

TEST(MermaidReport, TreeOrderPrototypeNamesAndIds) {
  JsonValue tree = json(R"({"modules": [{"source": "p/b"}, {"source": "p/10"}, {"source": "p/2"},
      {"source": "p/a"}, {"source": "p/01"}, {"source": "q/toString/x", "dependencies": [
      {"resolved": "nowhere"}]}]})");
  // Ids follow the first appearance of a name, but siblings are printed in JavaScript property
  // order, so "2" with id 3 comes before "10" with id 2, then b, a and 01. Below q the name
  // toString is not drawn, yet x has still taken id 8, as the edge shows. A target that is no
  // module prints as "undefined".
  EXPECT_EQ(render("mermaid", tree),
            "flowchart LR\n\nsubgraph 0[\"p\"]\n3[\"2\"]\n2[\"10\"]\n1[\"b\"]\n4[\"a\"]\n"
            "5[\"01\"]\nend\n6[\"q\"]\n8-->undefined\n");
  struct Case {
    std::string_view prefix;
    std::string_view id;
  };
  // Characters that Mermaid would take as syntax become underscores. The whole names "end", "o"
  // and "x" get one added, since Mermaid gives them a meaning of their own in a flowchart. The
  // last row shows that letters outside ASCII are kept.
  const Case ids[] = {{"./lib/x.js", "__currentPath__lib_x_js"},
                      {"..", "__prevPath__"},
                      {"../up", "__prevPath__up"},
                      {"my dir/a(b)=c|d", "my_dir_a_b__c_d"},
                      {"end", "end_"},
                      {"o", "o_"},
                      {"x", "x_"},
                      {"", "_"},
                      {"\xE2\x9C\x96", "__unknown__"},
                      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}};
  for (const Case& c : ids) {
    EXPECT_EQ(mermaid_readable_id(c.prefix), c.id);
  }
  // The "#" that starts each written code must not be escaped again, while one from the input must
  // be: "&#1;" becomes "#amp;#35;1;".
  EXPECT_EQ(escape_mermaid_label("<img src=\"x\">&#1;"), "#lt;img src=#quot;x#quot;#gt;#amp;#35;1;");
  // 35 is the last single digit and 36 the first value with two, which pins the carry and the
  // uppercase letters.
  EXPECT_EQ(to_base36(35), "Z");
  EXPECT_EQ(to_base36(36), "10");
}

// Each diagram format writes a control character in a label as the console does, in the form
// its reader shows as "\x1b": Graphviz drops a lone backslash of a quoted string, so there it is
// doubled; an HTML-like label, Mermaid and D2 (whose line feed keeps its own escape) read none.
TEST(DiagramLabels, ControlCharactersShowAsEscapes) {
  struct Case {
    std::string_view in, dot, dot_html, mermaid, d2;
  };
  const Case cases[] = {
      {"plain/a.ts", "plain/a.ts", "plain/a.ts", "plain/a.ts", "plain/a.ts"},
      {"e\x1b[1m", "e\\\\x1b[1m", "e\\x1b[1m", "e\\x1b[1m", "e\\\\x1b[1m"},
      {"a\nb\r\t", "a\\\\x0ab\\\\x0d\\\\x09", "a\\x0ab\\x0d\\x09", "a\\x0ab\\x0d\\x09",
       "a\\nb\\\\x0d\\\\x09"},
      {"c1\xC2\x9B \xC2\xA9", "c1\\\\u009b \xC2\xA9", "c1\\u009b \xC2\xA9", "c1\\u009b \xC2\xA9",
       "c1\\\\u009b \xC2\xA9"},
      {"q\"<&>\\", "q\\\"<&amp;>\\\\", "q\"&lt;&amp;&gt;\\", "q#quot;#lt;#amp;#gt;\\",
       "q\\\"<&>\\\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escape_dot_string(c.in), c.dot);
    EXPECT_EQ(escape_dot_html(c.in), c.dot_html);
    EXPECT_EQ(escape_mermaid_label(c.in), c.mermaid);
    EXPECT_EQ(escape_d2_string(c.in), c.d2);
  }
}

TEST(MermaidReport, DeepPathIsWalkedWithoutRecursion) {
  std::string path;
  for (int i = 0; i < 100000; ++i) {
    // The first segment has no slash before it, so the path holds exactly 100,000 names and no
    // empty one.
    path += i == 0 ? "d" : "/d";
  }
  JsonObject m;
  m.insert("source", JsonValue(path));
  JsonArray modules;
  modules.emplace_back(std::move(m));
  JsonObject tree;
  tree.insert("modules", JsonValue(std::move(modules)));
  std::string text = render("mermaid", JsonValue(std::move(tree)));
  // Two line feeds come from the heading, two from each of the 99,999 folders for its opening and
  // its "end", and two from the file's own line and the empty edge part.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 99999 * 2 + 2);
}

TEST(MetricsReport, DocumentedExampleAndErrors) {
  JsonValue tree = json(R"({"folders": [{"name": "src", "moduleCount": 2, "afferentCouplings": 0,
      "efferentCouplings": 1, "instability": 1}], "modules": [
      {"source": "src/a.js", "dependents": [], "dependencies": [{}], "instability": 1},
      {"source": "src/b.js", "dependents": [{}], "dependencies": [], "instability": 0}]})");
  EXPECT_EQ(render("metrics", tree),
            "type    name           N     Ca     Ce  I (%)        size   #tls\n"
            "------- --------- ------ ------ ------ ------ ----------- ------\n"
            "folder  src            2      0      1   100%\n"
            "module  src/a.js       1      0      1   100%\n"
            "module  src/b.js       1      1      0     0%\n");
  // The color option puts only the heading line between the bold codes; the dashes below it stay
  // plain.
  ReportOptions color;
  color.color = true;
  RenderResult r = render_report("metrics", json(R"({"folders": []})"), color);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r.value().text.starts_with("\x1b[1mtype "));
  EXPECT_TRUE(r.value().text.ends_with(
      "  #tls\x1b[22m\n------- ----- ------ ------ ------ ------ ----------- ------\n\n"));
  // With folders set to false there is still a result, not a render error: a message that counts
  // as one error. Its length is pinned instead of its wording.
  RenderResult missing = render_report("metrics", json(R"({"folders": false})"), color);
  EXPECT_EQ(missing.value().errors, 1u);
  EXPECT_EQ(missing.value().text.size(), 143u);
  // The larger count comes first, so a precedes b though it is listed later. Thousands are grouped
  // with a comma, and z with its fractional count must not appear as a row.
  std::string ordered = render("metrics", json(R"({"folders": [
      {"name": "b", "moduleCount": 1}, {"name": "a", "moduleCount": 3},
      {"name": "c", "moduleCount": 12345}, {"name": "z", "moduleCount": 2.5}]})"),
                               R"({"orderBy": "moduleCount", "hideModules": true})");
  EXPECT_NE(ordered.find("folder  c     12,345"), std::string::npos);
  EXPECT_LT(ordered.find("folder  a "), ordered.find("folder  b "));
  EXPECT_EQ(ordered.find("folder  z "), std::string::npos);
}

TEST(MetricsReport, SortEqualsTheLiteralProcedure) {
  std::mt19937 random(11);
  // The position of "x" matters: the loop recognizes it by index 3, so both must change together.
  // The list also has to keep seven entries for the random index.
  const char* values[] = {"1", "2", "0", "\"x\"", "null", "\"3\"", "true"};
  for (int round = 0; round < 300; ++round) {
    std::vector<NamedRecord> records;
    const int n = round % 30;
    bool nan = false;
    for (int i = 0; i < n; ++i) {
      int v = static_cast<int>(random() % 7);
      nan = nan || v == 3;
      records.push_back({{"name", JsonValue(std::to_string(random() % 5))},
                         {"m", json(values[v])},
                         {"i", JsonValue(i)}});
    }
    if (nan) {
      // A value that is no number is neither greater nor less than any other, which breaks the
      // ordering that std::stable_sort requires. Such rounds are left out.
      continue;
    }
    // Greater goes first, so the order is descending, and equal records must keep their original
    // order. The "i" field makes a swap of equals visible.
    auto before = [](const NamedRecord& a, const NamedRecord& b) {
      return metric_number_or_zero(a, "m") > metric_number_or_zero(b, "m");
    };
    std::vector<NamedRecord> literal = records;
    metrics_insertion_sort(literal, before);
    std::stable_sort(records.begin(), records.end(), before);
    ASSERT_EQ(records, literal) << round;
  }
}

TEST(HtmlReport, EscapingAndTitles) {
  // The "$$" in the name comes out as a single "$", because the table passes through the expansion
  // of JavaScript replacement patterns. The module depends on itself, so the same name stands on
  // both sides of the arrow.
  JsonValue tree = json(R"({"modules": [
      {"source": "a<&>$$.js", "dependencies": [{"resolved": "a<&>$$.js", "valid": false,
        "rules": [{"name": "r1", "severity": "error"}, {"name": "r2"}, {"name": "r3"}]}]},
      {"source": "core", "coreModule": true, "dependencies": []}]})");
  std::string text = render("html", tree);
  EXPECT_NE(text.find("<td class=\"first-cell\">a&lt;&amp;&gt;$.js</td>"), std::string::npos);
  // Three rules are summed up as the first name and "+2 others". The cell right after it is the
  // plain one for the column of core.
  EXPECT_NE(text.find("<td class=\"cell cell-error\" title=\"r1 (+2 others):\na&lt;&amp;&gt;$.js "
                      "-&gt; a&lt;&amp;&gt;$.js\"></td><td class=\"cell cell-false\"></td>"),
            std::string::npos);
  EXPECT_NE(text.find("<td class=\"first-cell cell-core-module\">core</td>"), std::string::npos);
  EXPECT_TRUE(text.starts_with("<!DOCTYPE html>\n<html>\n\n<head>\n"));
}

TEST(DotEscaping, HostileNamesStayInsideTheirStrings) {
  // After JSON decoding the source is src/a, a quote, b and a backslash, which are the two
  // characters that could end or distort a quoted dot string.
  JsonValue tree = json(R"({"modules": [{"source": "src/a\"b\\", "rules": [{"name": "r\"\\"}],
      "dependencies": [{"resolved": "x<y>&z", "rules": [{"name": "q\"]"}]}]}]})");
  std::string text = render("dot", tree);
  // The quoted id escapes both characters, but the HTML-like label shows them as they are, since
  // it is bounded by angle brackets instead of quotes.
  EXPECT_NE(text.find("\"src/a\\\"b\\\\\" [label=<a\"b\\>"), std::string::npos) << text;
  EXPECT_NE(text.find("tooltip=\"r\\\"\\\\\""), std::string::npos);
  // The ampersand is written as an entity even in a quoted string, because Graphviz decodes
  // entities there too.
  EXPECT_NE(text.find("-> \"x<y>&amp;z\" [xlabel=\"q\\\"]\" tooltip=\"q\\\"]\" "), std::string::npos);
}

}  // namespace
}  // namespace aw::report
