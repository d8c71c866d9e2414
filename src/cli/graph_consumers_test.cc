// The graph and diagram outputs read by their real consumers: Graphviz `dot`, PlantUML's
// checker, mermaid-cli and the d2 compiler (tests/tools/diagram-consumers) and Chromium for the
// two pages. Every tool is required: a missing one fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "base/utf8.h"
#include "cli/dispatch.h"
#include "cli/run/graphviz.h"
#include "model/json_reader.h"
#include "report/dispatch.h"
#include "report/js_value.h"
#include "report/orderings.h"
#include "rules/plantuml_export.h"

namespace aw::cli {
namespace {

using model::JsonArray;
using model::JsonObject;
using model::JsonValue;

// An absolute base from the build, so the fixtures are found whatever the working directory of the
// test.
const std::string kSource = AW_SOURCE_DIR;
// All but the last are saved results under src/report/testdata/results; "zod" has no file there
// and is made by load() through a real cruise.
const char* const kFixtures[] = {"none",  "violations", "hostile", "graph",
                                 "names", "diagram",    "zod"};

// The result of cruising a real repository: zod's TypeScript sources, which the test tools
// install (tests/tools/ts-preprocess).
const JsonValue& real_cruise() {
  // Initialised by the first caller and then shared by the tests of this process, so zod is
  // cruised once. A failed cruise is reported once too, by the expectation inside; later callers
  // get the same default value without a message.
  static const JsonValue value = [] {
    std::istringstream no_input;
    std::error_code ec;
    // Resolves links in the install path, so the cruise starts from the real folder. On an error
    // the path comes back empty instead of throwing.
    const std::string dir =
        std::filesystem::canonical(kSource + "/tests/tools/ts-preprocess/node_modules/zod", ec)
            .string();
    RunContext context{dir, "", {}, &no_input, nullptr, false};
    const std::string args[] = {"cruise", "--no-config", "-T", "json", "src"};
    CommandOutput out = dispatch_command(context, args);
    auto tree = model::parse_json(out.stdout_text);
    EXPECT_TRUE(tree.has_value()) << "cruising zod failed: " << out.stderr_text;
    return tree.has_value() ? *tree : JsonValue();
  }();
  return value;
}

// Any name but "zod" must be that of a saved result that exists and parses.
JsonValue load(const std::string& name) {
  if (name == "zod") {
    return real_cruise();
  }
  std::ifstream in(kSource + "/src/report/testdata/results/" + name + ".json");
  std::stringstream s;
  s << in.rdbuf();
  return *model::parse_json(s.str());
}

// One temporary folder per test. The paths it gives out are meant for use while the object is in
// scope, so each test declares it before the files it collects.
class Workdir {
 public:
  std::string write(const std::string& name, const std::string& text) {
    std::string path = folder_.path(name).string();
    // Binary mode keeps the text's bytes as rendered. The unnamed stream is closed at the end of
    // this statement, so a tool started afterwards reads the complete file.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string path() const { return folder_.root().string(); }

 private:
  base::testing::TempFolder folder_{"aw-consumers"};
};

// Runs a tool; the failure text, or "" when it succeeded.
std::string run(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt,
                std::string* out = nullptr) {
  auto r = base::system_process_runner().run({std::move(argv), "", std::move(input), std::nullopt});
  if (!r.has_value()) {
    return "could not start: " + r.error().text();
  }
  // Filled before the exit status is looked at, so the output of a failed tool is handed over as
  // well.
  if (out != nullptr) {
    *out = r->stdout_bytes;
  }
  return r->succeeded() ? "" : r->stdout_bytes + r->stderr_bytes;
}

// Keeps document order and duplicates. A tree without a modules array gives an empty list, and a
// module whose source is no string is skipped.
std::vector<std::string> sources_of(const JsonValue& tree) {
  std::vector<std::string> out;
  if (const JsonValue* m = tree.find("modules"); m != nullptr && m->is_array()) {
    for (const JsonValue& x : m->as_array()) {
      if (const JsonValue* s = x.find("source"); s != nullptr && s->is_string()) {
        out.emplace_back(s->as_string());
      }
    }
  }
  return out;
}

// `over` is the JSON text of the reporter's options and must parse; null means no options at all.
// A render that fails gives the empty text, which callers have to tell apart from a document
// themselves.
std::string render(std::string_view type, const JsonValue& tree, const char* over = nullptr) {
  report::ReportOptions o;
  o.graphviz = run::make_graphviz_runner();
  std::optional<JsonValue> options;
  if (over != nullptr) {
    options = *model::parse_json(over);
  }
  report::RenderResult r = report::render_report(type, tree, o, options ? &*options : nullptr);
  return r.has_value() ? r.value().text : "";
}

std::string unescape_xml(std::string s) {
  // The ampersand comes last: "&amp;lt;" must end as "&lt;", and decoding it first would leave a
  // "&lt;" for the later step to turn into "<".
  const std::pair<std::string_view, std::string_view> entities[] = {
      {"&#45;", "-"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"},
      {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    // The search goes on behind the replacement, so "&amp;amp;" becomes "&amp;" and is not decoded
    // twice.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
      s.replace(at, from.size(), to);
    }
  }
  return s;
}

// A name shown as a\x0a, with one backslash, comes back as a\\x0a, the form expected in the
// drawings Graphviz makes.
std::string doubled_backslashes(std::string_view s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\\') {
      out += c;
    }
  }
  return out;
}

TEST(GraphConsumers, DotAcceptsEveryDocumentWithTheFixtureNames) {
  for (const char* fixture : kFixtures) {
    const JsonValue tree = load(fixture);
    for (std::string_view type : {"dot", "ddot", "archi", "cdot", "flat", "fdot"}) {
      SCOPED_TRACE(std::string(fixture) + " " + std::string(type));
      std::string svg;
      ASSERT_EQ(run({"dot", "-Tsvg"}, render(type, tree), &svg), "");
      // The other four types are only checked for being accepted by `dot`; the names are compared
      // for these two.
      if (type != "dot" && type != "flat") {
        continue;
      }
      std::set<std::string> titles;
      for (std::size_t at = svg.find("<title>"); at != std::string::npos;
           at = svg.find("<title>", at + 1)) {
        std::size_t end = svg.find("</title>", at);
        // 7 is the length of "<title>". An edge's title has its arrow escaped, so it is decoded to
        // match the plain "->" used below.
        std::string t = unescape_xml(svg.substr(at + 7, end - at - 7));
        // Clusters and the graph itself have titles too, which stand for no module or dependency.
        if (!t.starts_with("cluster_") && t != "voduvovuru-zarevad output") {
          titles.insert(t);
        }
      }
      // A set, so a dependency listed twice counts once, and a target that is no module of its own
      // still needs a node.
      std::set<std::string> want;
      if (const JsonValue* m = tree.find("modules"); m != nullptr && m->is_array()) {
        for (const JsonValue& x : m->as_array()) {
          // A control character in a name is written as the console shows it ("\x0a"), which
          // Graphviz keeps in the node's id.
          std::string from =
              doubled_backslashes(base::escape_control_characters(x.find("source")->as_string()));
          want.insert(from);
          if (const JsonValue* d = x.find("dependencies"); d != nullptr && d->is_array()) {
            for (const JsonValue& e : d->as_array()) {
              std::string to = doubled_backslashes(
                  base::escape_control_characters(e.find("resolved")->as_string()));
              want.insert(to);
              // A module that depends on itself has an edge in flat only: for a.js, flat wants
              // "a.js->a.js" and dot just the node "a.js".
              if (type == "flat" || to != from) {
                want.insert(from + "->" + to);
              }
            }
          }
        }
      }
      EXPECT_EQ(titles, want);
    }
  }
}

TEST(GraphConsumers, PlantumlChecksEveryOutput) {
  Workdir work;
  // Stands in for the C4 library with the few macros defined here, so the check depends on no
  // outside include.
  const std::string stub = work.write(
      "c4.puml",
      "!define HIDE_STEREOTYPE() hide stereotype\n!define Boundary(a, b) package b as a\n"
      "!define Container(a, b) component b as a\n");
  std::vector<std::string> argv = {"plantuml", "-checkonly"};
  // The null entry renders with the defaults. The patterns holding `(*)` before a quote need the
  // `j` delimiter, since `)"` would end a plain raw string early.
  const char* options[] = {nullptr,
                           R"({"from": "types", "IncludeDependenciesToOther": true})",
                           R"({"from": "folders", "IncludeDependenciesToOther": true})",
                           R"({"from": "folders", "LimitDependencies": true})",
                           R"j({"Matching": "Shop.(*)"})j",
                           R"j({"MatchingWithPackages": "Shop.(*)", "C4Style": true})j",
                           R"j({"MatchingWithPackages": "(*).(*)", "LimitDependencies": true})j",
                           R"({"from": "namespaces", "FocusOn": "^Shop"})"};
  int n = 0;
  for (const char* fixture : kFixtures) {
    const JsonValue tree = load(fixture);
    for (const char* o : options) {
      std::string text = render("plantuml", tree, o);
      if (text.empty()) {
        continue;  // the fixture is no graph document, or the options do not apply to it
      }
      std::string include = std::string("!include ") + std::string(rules::kC4ContainerInclude);
      if (std::size_t at = text.find(include); at != std::string::npos) {
        text.replace(at, include.size(), "!include " + stub);
      }
      // The files gather in one argument list, so PlantUML starts once for all of them.
      argv.push_back(work.write("d" + std::to_string(n++) + ".puml", text));
    }
  }
  // Renders that came out empty were skipped above; without a minimum of five files, the check
  // could pass on next to nothing.
  ASSERT_GT(n, 4);
  EXPECT_EQ(run(argv), "");
}

// Runs the node checker of the diagram consumers in one mode over (file, expectation) pairs.
void check_with_node(const std::string& mode, const std::vector<std::string>& files) {
  std::vector<std::string> argv = {"node", kSource + "/tests/tools/diagram-consumers/check.mjs",
                                   mode};
  // Order matters: each rendered file is followed directly by its expectation.
  argv.insert(argv.end(), files.begin(), files.end());
  EXPECT_EQ(run(argv), "") << "(tests/tools/diagram-consumers is installed by "
                              "scripts/setup-test-tools)";
}

std::string json_text(const JsonValue& v) {
  return report::compact_json(v);
}

TEST(GraphConsumers, MermaidRendersEveryTextWithItsSegments) {
  Workdir work;
  std::vector<std::string> files;
  int n = 0;
  for (const char* fixture : kFixtures) {
    const JsonValue tree = load(fixture);
    JsonArray labels;
    for (const std::string& s : sources_of(tree)) {
      // Splits the path at its slashes and drops empty segments: "/src//a.ts" gives "src" and
      // "a.ts". At the last segment `at` is npos, which as a length takes the rest.
      for (std::size_t start = 0;;) {
        std::size_t at = s.find('/', start);
        std::string seg = s.substr(start, at == std::string::npos ? at : at - start);
        if (!seg.empty()) {
          // Shown with its control characters as the console writes them ("\x0a").
          labels.emplace_back(base::escape_control_characters(seg));
        }
        if (at == std::string::npos) {
          break;
        }
        start = at + 1;
      }
    }
    JsonObject expect;
    expect.insert("labels", JsonValue(std::move(labels)));
    // Written once per fixture, before `n` moves on, and paired with both renderings: the first
    // fixture has m0.json for m0.mmd and m1.mmd, the next starts at m2.json.
    const std::string e = work.write("m" + std::to_string(n) + ".json", json_text(JsonValue(expect)));
    // The cast gives both elements the type const char*, without which the list's type could not
    // be deduced.
    for (const char* o : {static_cast<const char*>(nullptr), R"({"minify": false})"}) {
      files.push_back(work.write("m" + std::to_string(n++) + ".mmd", render("mermaid", tree, o)));
      files.push_back(e);
    }
  }
  check_with_node("mermaid", files);
}

TEST(GraphConsumers, D2CompilesEveryTextWithItsShapesAndConnections) {
  Workdir work;
  std::vector<std::string> files;
  int n = 0;
  for (const char* fixture : kFixtures) {
    const JsonValue tree = load(fixture);
    JsonArray labels;
    for (const std::string& s : sources_of(tree)) {
      labels.emplace_back(report::take_path_basename(s));
    }
    // Counts each listed dependency, repeats and self-references included, unlike the set of edges
    // in the Graphviz test.
    std::size_t connections = 0;
    if (const JsonValue* m = tree.find("modules"); m != nullptr && m->is_array()) {
      for (const JsonValue& x : m->as_array()) {
        if (const JsonValue* d = x.find("dependencies"); d != nullptr && d->is_array()) {
          connections += d->as_array().size();
        }
      }
    }
    JsonObject expect;
    expect.insert("labels", JsonValue(std::move(labels)));
    expect.insert("connections", JsonValue(connections));
    files.push_back(work.write("d" + std::to_string(n) + ".d2", render("d2", tree)));
    files.push_back(work.write("d" + std::to_string(n++) + ".json", json_text(JsonValue(expect))));
  }
  check_with_node("d2", files);
}

TEST(GraphConsumers, PagesLoadAndShowTheNamesAsText) {
  Workdir work;
  std::vector<std::string> files;
  int n = 0;
  for (const char* fixture : kFixtures) {
    const JsonValue tree = load(fixture);
    JsonArray texts;
    for (const std::string& s : sources_of(tree)) {
      // A name with a line break is not looked for in the page.
      if (s.find('\n') == std::string::npos) {
        texts.emplace_back(s);
      }
    }
    for (std::string_view type : {"html", "x-dot-webpage"}) {
      JsonObject expect;
      JsonArray t = texts;
      // The drawing in this page shows a backslash doubled, as in the Graphviz test, so its
      // expected texts are changed in a copy; the html page keeps the plain names.
      if (type == "x-dot-webpage") {
        for (JsonValue& v : t) {
          v = JsonValue(doubled_backslashes(v.as_string()));
        }
      }
      expect.insert("texts", JsonValue(std::move(t)));
      // Asks `texts`, not `t`, which was moved from just above. A page without names to look for
      // is not expected to be interactive.
      expect.insert("interactive", JsonValue(type == "x-dot-webpage" && !texts.empty()));
      std::string page = render(type, tree);
      // An empty page means the render failed; stopping here names the fixture and type, which the
      // checker's output might not.
      ASSERT_FALSE(page.empty()) << fixture << " " << type;
      files.push_back(work.write("p" + std::to_string(n) + ".html", page));
      files.push_back(work.write("p" + std::to_string(n++) + ".json", json_text(JsonValue(expect))));
    }
  }
  check_with_node("page", files);
}

}  // namespace
}  // namespace aw::cli
