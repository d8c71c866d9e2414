// The reporter bridge: a table of requests per export and per request message, with the answer
// text or the error text each must give.
#include "report/conformance.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "model/json_reader.h"
#include "report/testing/bridge_diff_checks.h"
#include "report/testing/report_fixtures.h"

namespace aw::report {
namespace {

// Sends request texts through answer_conformance_request and compares what comes back. answer_text
// folds both outcomes into one string, the answer itself or "error: " and the message, so one
// table can hold good and bad requests side by side; expect_answers runs such a table. Where only
// part of a large result matters, the tests parse the answer text again and look into the value.
// StateReading calls the argument readers directly, and the last test replays stored request
// files. The tests share no state: a request carries the words and cache it needs.
std::string answer_text(std::string_view request) {
  auto answer = answer_conformance_request(request);
  if (auto* error = std::get_if<ConformanceError>(&answer)) {
    return "error: " + rules::display_conformance_error(*error);
  }
  return std::get<std::string>(answer);
}

// Both members are views. The tables below build many requests as temporary strings, which live
// only until the end of the expect_answers call they are written in; a table kept in a named
// variable would be left with dangling views.
struct Case {
  std::string_view request;
  std::string_view want;
};

// EXPECT_EQ does not stop the loop, so one run reports all failing cases, and the trace names the
// request of each.
void expect_answers(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(answer_text(c.request), c.want);
  }
}

// Only the module member, without braces: a test adds the opening brace before it and the export
// and calls after it.
constexpr std::string_view kErr = R"("module":"#reporters/err-html/util.mjs")";

// "calls" is a list of argument lists. Left out, the function runs with no arguments and must
// still answer, as with the empty text and the empty list here. A null second argument to
// ruleWithCounts counts as no counts: both become 0 and the rule is unviolated.
TEST(ReporterBridge, ErrHtmlExports) {
  // A std::string, since a literal and a string_view cannot be joined with +.
  const std::string m(kErr);
  expect_answers({
      {"{" + m + R"(,"export":"violationSourceExtras"})", R"({"result":""})"},
      {"{" + m + R"(,"export":"violationTarget","calls":[[{"to":"b","type":"dependency"}]]})",
       R"({"result":"b"})"},
      // A string where a violation belongs reaches the function unchanged.
      {"{" + m + R"(,"export":"violationTarget","calls":[["x"]]})", R"({"result":"undefined"})"},
      {"{" + m + R"(,"export":"allowedRuleEntry","calls":[[{"forbidden":[]}]]})",
       R"({"result":[]})"},
      {"{" + m + R"(,"export":"allowedRuleEntry"})", R"({"result":[]})"},
      {"{" + m + R"(,"export":"ruleWithCounts","calls":[[{"name":"r"},null]]})",
       R"({"result":{"name":"r","unviolated":true,"count":0,"ignoredCount":0}})"},
  });
}

// In the first case shop takes alpha and cart takes beta, so no words are left; src stays and is
// not cached, while ts is cached as itself. The cache is listed in key order, not in order of use.
// In the second, the later pair for shop wins, the malformed entries x and 5 are dropped, and keep
// matches the pattern, so w is not used up.
TEST(ReporterBridge, AnonymiserExports) {
  // The last two cases differ in the fourth argument: false passes over the cached S, takes w1 and
  // leaves the cache as it was, while null acts as if the argument were left out and uses S.
  expect_answers({
      {R"({"module":"#reporters/anon/path.mjs","export":"maskPath",
           "calls":[["src/shop/cart.ts",["alpha","beta"]]]})",
       R"({"result":{"value":"src/alpha/beta.ts","wordList":[],"cache":[["cart","beta"],["shop","alpha"],["ts","ts"]]}})"},
      // Cached pairs are reused; the allowed-names pattern is the request's own.
      {R"({"module":"#reporters/anon/path.mjs","export":"maskPath",
           "calls":[["keep/shop",["w"],"^keep$",[["shop","S"],["shop","T"],["x"],5]]]})",
       R"({"result":{"value":"keep/T","wordList":["w"],"cache":[["shop","T"]]}})"},
      {R"({"module":"#reporters/anon/path-element.mjs","export":"maskPathElement",
           "calls":[["shop",["w1","w2"],null,false,[["shop","S"]]]]})",
       R"({"result":{"value":"w1","wordList":["w2"],"cache":[["shop","S"]]}})"},
      {R"({"module":"#reporters/anon/path-element.mjs","export":"maskPathElement",
           "calls":[["shop",["w1"],null,null,[["shop","S"]]]]})",
       R"({"result":{"value":"S","wordList":["w1"],"cache":[["shop","S"]]}})"},
  });
  // The random text keeps the shape of its input and is the same on every request.
  std::string a = answer_text(R"(["#reporters/anon/random-text.mjs","default",[],null,[["Ab-1.c_"]]])");
  // The first request is written as an array of the five request fields in order, this one as an
  // object; both forms must read to the same call.
  EXPECT_EQ(a, answer_text(R"({"module":"#reporters/anon/random-text.mjs","export":"default",
                               "calls":[["Ab-1.c_"]]})"));
  // An assertion, because the checks below index into the text. The answer's opening takes 11
  // characters, so the masked text starts at index 11: the capital there, the dash at 13 and the
  // digit at 14.
  ASSERT_EQ(a.size(), std::string(R"({"result":"Ab-1.c_"})").size()) << a;
  EXPECT_EQ(a.substr(13, 1), "-");
  // The cast matters where char is signed: a negative value other than EOF is undefined for the
  // character class functions.
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(a[11]))) << a;
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(a[14]))) << a;
  EXPECT_EQ(answer_text(R"({"module":"#reporters/anon/random-text.mjs","export":"default"})"),
            R"({"result":""})");
}

// These exports are called in two steps: the first argument list holds the settings, the second
// the module. A missing or mistyped module still gives an answer, with "undefined" where its text
// would stand. A key whose value is undefined is left out of the JSON, as the tooltip is when the
// first rule has no name.
TEST(ReporterBridge, DotModuleExports) {
  // The attributeText case pins JavaScript's key order: array indexes first, by number (2, then
  // 10), then the other keys as inserted. "01" is no index because of its leading zero, and
  // neither is 4294967295, one above the largest. resolveTheme belongs to the theme module, so
  // asking for it here is not ported.
  const std::string m = R"("module":"#reporters/dot/modules.mjs")";
  // In the first themeAttributesFor case the entries for x and y both set b, and the earlier one
  // wins with "1". The keys come out from the last matching entry to the first: d, then b and c,
  // then a. Criteria of 5 set no condition and match, null criteria do not, and "other" fails
  // because the module lacks it.
  const std::string t = R"("module":"#reporters/dot/theme.mjs")";
  // Type criteria match by part of the text, so "npm" finds "npm-dev", and an empty list matches
  // nothing. In paintWithTheme a dependency has extra attributes when the theme gives it some or
  // when it has a rule, even if its attribute text is empty.
  expect_answers({
      {"{" + m + R"(,"export":"attributeText","calls":[[{"b":1,"10":2,"2":3,"a":4,"01":[1,null],"4294967295":{}}]]})",
       R"({"result":"2=\"3\" 10=\"2\" b=\"1\" a=\"4\" 01=\"1,\" 4294967295=\"[object Object]\""})"},
      {"{" + m + R"(,"export":"attributeText","calls":[[["x"]]]})", R"({"result":""})"},
      {"{" + m + R"(,"export":"flatModuleLabel","calls":[[true],[{"source":"index.js","instability":0.25}]]})",
       R"({"result":{"source":"index.js","instability":0.25,"label":"<./<BR/><B>index.js</B> <FONT color=\"#808080\" point-size=\"8\">25%</FONT>>","tooltip":"index.js"}})"},
      {"{" + m + R"(,"export":"flatModuleLabel"})",
       R"({"result":{"label":"<./<BR/><B>undefined</B>>","tooltip":"undefined"}})"},
      {"{" + m + R"(,"export":"withFolderLabels","calls":[[1],[{"source":"a/b/c.js","consolidated":true,"instability":1}]]})",
       R"({"result":{"source":"a/b/c.js","consolidated":true,"instability":1,"folder":"a/b","path":[{"snippet":"a","aggregateSnippet":"a"},{"snippet":"b","aggregateSnippet":"a/b"}],"label":"<c.js>","tooltip":"c.js"}})"},
      {"{" + m + R"(,"export":"withFolderLabels","calls":[[],[{"source":"/x"}]]})",
       R"({"result":{"source":"/x","folder":"/","path":[{"snippet":"","aggregateSnippet":""},{"snippet":"","aggregateSnippet":"/"}],"label":"<x>","tooltip":"x"}})"},
      {"{" + m + R"(,"export":"firstViolationOf","calls":[[{"tooltip":"t","rules":[{"name":"r1"}],"dependencies":[{"rules":[]},{"rules":[{"name":"d"}],"rule":1},5]}]]})",
       R"({"result":{"tooltip":"r1","rules":[{"name":"r1"}],"dependencies":[{"rules":[]},{"rules":[{"name":"d"}],"rule":{"name":"d"}},5]}})"},
      {"{" + m + R"(,"export":"firstViolationOf","calls":[[{"tooltip":"t","rules":[{"severity":"x"}]}]]})",
       R"({"result":{"rules":[{"severity":"x"}],"dependencies":[]}})"},
      {"{" + m + R"(,"export":"firstViolationOf","calls":[["a string"]]})",
       R"({"result":{"dependencies":[]}})"},
      {"{" + m + R"(,"export":"withModuleLinks"})", R"({"result":{"URL":"undefined"}})"},
      {"{" + m + R"(,"export":"withModuleLinks","calls":[[],[{"source":"x","couldNotResolve":true}]]})",
       R"({"result":{"source":"x","couldNotResolve":true}})"},
      {"{" + m + R"(,"export":"resolveTheme"})",
       "error: #reporters/dot/modules.mjs resolveTheme: not ported"},
      {"{" + t + R"(,"export":"themeAttributesFor","calls":[[{"source":"xy"},[
           {"criteria":{"source":"x"},"attributes":{"a":"1","b":"1"}},
           {"criteria":{"source":"y"},"attributes":{"b":"2","c":"2"}},
           {"criteria":{"source":"y","other":true},"attributes":{"e":"4"}},
           {"criteria":null,"attributes":{"z":1}},{"criteria":5,"attributes":{"d":"3"}},7]]]})",
       R"({"result":{"d":"3","b":"1","c":"2","a":"1"}})"},
      {"{" + t + R"(,"export":"themeAttributesFor","calls":[[{"dependencyTypes":["npm-dev"],"n":2.0},[
           {"criteria":{"dependencyTypes":["core","npm"],"n":2},"attributes":{"a":"1"}},
           {"criteria":{"dependencyTypes":[]},"attributes":{"b":"1"}}]]]})",
       R"({"result":{"a":"1"}})"},
      {"{" + t + R"(,"export":"paintWithTheme","calls":[[{"modules":[{"criteria":{"source":"a"},"attributes":{"color":"red"}}],
           "dependencies":[{"criteria":{"dependencyTypes":"npm"},"attributes":{"penwidth":"1.0"}}]}],
           [{"source":"a","dependencies":[{"dependencyTypes":["npm-dev"]},{"rule":{"name":"r"}},{}]}]]})",
       R"({"result":{"source":"a","dependencies":[{"dependencyTypes":["npm-dev"],"themeAttrs":"penwidth=\"1.0\"","hasExtraAttributes":true},{"rule":{"name":"r"},"themeAttrs":"","hasExtraAttributes":true},{"themeAttrs":"","hasExtraAttributes":false}],"themeAttrs":"color=\"red\""}})"},
      {"{" + t + R"(,"export":"paintWithTheme"})",
       R"({"result":{"dependencies":[],"themeAttrs":""}})"},
      {"{" + t + R"(,"export":"resolveTheme","calls":[[{"replace":1,"graph":{"a":1}}]]})",
       R"({"result":{"replace":1,"graph":{"a":1}}})"},
  });
}

TEST(ReporterBridge, ResolvedThemes) {
  // The text is spliced in right after the export member, so it is either empty or starts with a
  // comma.
  auto resolve = [](std::string_view call) {
    auto v = model::parse_json(answer_text(
        std::string(R"({"module":"#reporters/dot/theme.mjs","export":"resolveTheme")") + std::string(call) + "}"));
    EXPECT_TRUE(v.has_value());
    return *v->as_object().find("result");
  };
  // No argument, one that is no object and a false "replace" all lead to the same default theme.
  const JsonValue defaults = resolve("");
  EXPECT_EQ(defaults, resolve(R"(,"calls":[[true]])"));
  EXPECT_EQ(defaults, resolve(R"(,"calls":[[{"replace":false}]])"));
  EXPECT_EQ(defaults.find("modules")->as_array().size(), 18U);
  EXPECT_EQ(defaults.find("dependencies")->as_array().size(), 9U);
  EXPECT_EQ(*defaults.find("node")->find("fontsize"), JsonValue(9));
  EXPECT_EQ(compact_json(defaults.find("modules")->as_array()[16]),
            R"({"criteria":{"source":"\\.ls$/g"},"attributes":{"fillcolor":"pink"}})");
  // A given graph is merged into the default one: rankdir keeps its first place and takes the new
  // value, and the default splines follows it. A modules value that is a single object is added as
  // one more entry, 18 + 1 = 19, and an unknown top-level key is dropped.
  const JsonValue merged = resolve(
      R"(,"calls":[[{"graph":{"x":"1","rankdir":"TD"},"modules":{"criteria":{},"attributes":{}},"other":1}]])");
  EXPECT_EQ(compact_json(*merged.find("graph")).substr(0, 30), R"({"rankdir":"TD","splines":"tru)");
  EXPECT_EQ(merged.find("modules")->as_array().size(), 19U);
  EXPECT_EQ(merged.find("other"), nullptr);
}

TEST(ReporterBridge, ModuleLinks) {
  // The prefix and suffix are put between quotes in the request without escaping, so they must
  // hold no quote or backslash. The module is JSON text and goes in as it is.
  struct Link {
    std::string_view module, prefix, suffix, want;
  };
  // Core and npm modules link to their documentation and ignore the prefix. "core" is found in a
  // list or inside a plain string, but "npm" only in a list, so the plain string falls through to
  // the local path. A prefix that is no lower-case web address is joined as a path: a slash is put
  // in where needed and ".." is resolved, so "/srv/x/.." with src/a.js gives /srv/src/a.js.
  const Link links[] = {
      {R"({"source":"bun:sqlite","dependencyTypes":["core"]})", "p", "", "https://bun.sh/docs/api/sqlite"},
      {R"({"source":"bun:","dependencyTypes":"core"})", "", "", "https://bun.sh/docs/api/"},
      {R"({"source":"fs/promises","dependencyTypes":"has core in it"})", "", "", "https://nodejs.org/api/fs.html"},
      {R"({"source":"node_modules/@scope/pkg/index.js","dependencyTypes":["npm"]})", "", "",
       "https://www.npmjs.com/package/@scope/pkg"},
      {R"({"source":"node_modules/lodash/lodash.js","dependencyTypes":["npm-dev"]})", "", "",
       "https://www.npmjs.com/package/lodash"},
      {R"({"source":"node_modules/a/index.js","dependencyTypes":["npm"]})", "", "",
       "https://www.npmjs.com/package/"},
      {R"({"source":"x","dependencyTypes":"npm"})", "", "", "x"},
      {R"({"source":"src/a.js"})", "docs/", ".html", "docs/src/a.js.html"},
      {R"({"source":"src/a.js"})", "../repo", "", "../repo/src/a.js"},
      {R"({"source":"src/a.js"})", "/srv/x/..", "", "/srv/src/a.js"},
      {R"({"source":"src/a.js"})", "https://h.example/r/", "", "https://h.example/r/src/a.js"},
      // Joined as a path, a capital scheme would read as an address: it is kept local.
      {R"({"source":"src/a.js"})", "HTTPS://h.example/r", "", "./HTTPS:/h.example/r/src/a.js"},
      {R"({"source":""})", "a/..", "", "."},
  };
  for (const Link& l : links) {
    SCOPED_TRACE(l.module);
    std::string request = R"({"module":"#reporters/dot/modules.mjs","export":"withModuleLinks","calls":[[")" +
                          std::string(l.prefix) + R"(",")" + std::string(l.suffix) + R"("],[)" +
                          std::string(l.module) + "]]}";
    auto answer = model::parse_json(answer_text(request));
    // The assertions guard the dereferences after them; a failing one ends the test, so later
    // links are not tried.
    ASSERT_TRUE(answer.has_value());
    const JsonValue* url = answer->as_object().find("result")->find("URL");
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->as_string(), l.want);
  }
}

// The error names the module, a space, then the export with its path parts joined by dots. With
// both names empty only the separators remain, hence the two spaces. Names are case-sensitive, and
// an unknown field is ignored.
TEST(ReporterBridge, RequestMessages) {
  expect_answers({
      {R"({"module":"#reporters/dot/theme.mjs","export":"violationOrder","path":["a","b"]})",
       "error: #reporters/dot/theme.mjs violationOrder.a.b: not ported"},
      {R"({"module":"#REPORT/dot/theming.mjs","export":"resolveTheme"})",
       "error: #REPORT/dot/theming.mjs resolveTheme: not ported"},
      {R"({"module":"#reporters/anon/path.mjs","export":"MaskPath"})",
       "error: #reporters/anon/path.mjs MaskPath: not ported"},
      {R"({"module":"","export":""})", "error:  : not ported"},
      {R"({"module":"#reporters/anon/random-text.mjs","export":"default","constructorArgs":[1,{}]})",
       R"({"result":""})"},
      {R"({"module":"#reporters/anon/random-text.mjs","export":"default","other":1})",
       R"({"result":""})"},
  });
  // Requests that do not read: the message names the fault and where it is.
  for (std::string_view bad : {
           R"({"module":"#reporters/x"})",
           R"({"module":"#reporters/x","export":"y","export":"z"})",
           R"({"module":"#reporters/x","export":"y","constructorArgs":{}})",
           R"({"module":"#reporters/x","export":"y","calls":[1]})",
           R"({"module":"#reporters/x","export":"y","path":"a"})",
           R"({"module":"#reporters/x","export":"y"} x)",
           R"(["#reporters/x"])",
           R"([)",
       }) {
    SCOPED_TRACE(bad);
    std::string text = answer_text(bad);
    // Only the common start is checked here; the two exact messages follow.
    EXPECT_TRUE(text.starts_with("error: argument 0: not a request: ")) << text;
  }
  // Columns count from 1, and the fault is found at the closing brace, the 25th character.
  EXPECT_EQ(answer_text(R"({"module":"#reporters/x"})"),
            "error: argument 0: not a request: missing field `export` at line 1 column 25");
  EXPECT_EQ(answer_text(R"(["#reporters/x"])"),
            "error: argument 0: not a request: invalid length 1, expected struct Request with 5 "
            "elements at line 1 column 16");
}

// Pairs are read in order, so c replaces b for the same key; the one-item list and the number are
// skipped. Words that are no strings are turned into text, null included.
TEST(ReporterBridge, StateReading) {
  auto cache = model::parse_json(R"([["a","b"],["a","c"],["d"],5])");
  auto words = model::parse_json(R"(["x",1,null])");
  AnonymizerState s = read_anonymizer_state(&*words, &*cache);
  EXPECT_EQ(s.cache, (std::map<std::string, std::string, std::less<>>{{"a", "c"}}));
  EXPECT_EQ(s.word_list, (std::deque<std::string>{"x", "1", "null"}));
  EXPECT_TRUE(object_or_empty(&*cache).empty());
}

// A replayed file passes when the check returns an empty text; the trace names the file, as the
// directory order is not fixed.
TEST(ReporterBridge, FuzzCorpusReplays) {
  const std::filesystem::path dir =
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/report_bridge_fuzzer";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string text = testing::read_file(entry.path().string());
    EXPECT_EQ(testing::check_bridge_request(text), "");
  }
}

}  // namespace
}  // namespace aw::report
