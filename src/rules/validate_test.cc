/*
 * Runs JSON-written rule sets through parsing, preparation and judging, and compares the verdicts
 * with fixed strings. The table test judges one small module graph per rule set in place and
 * flattens the marks it finds there into one line of text. The other tests call single parts
 * directly: the result shape, the severity sort, the ancestor, via and scope tests, and the graph
 * edge filter. Parsed rules and their prepared form travel together, because the prepared form
 * refers back to the parsed one. No test shares state with another through this code.
 */
#include "rules/validate.h"

#include <gtest/gtest.h>

#include <string>

#include "config/rule.h"
#include "rules/testing/values.h"

namespace aw::rules {
namespace {

using testing::json;
using testing::json_list;

// Keeps the parsed rules alive beside their prepared form. A PreparedRule holds a pointer to its
// config::Rule and string views, so the vectors must neither be changed nor destroyed while
// prepared is in use.
struct Rules {
  std::vector<config::Rule> forbidden, allowed, required;
  std::optional<model::Severity> allowed_severity;
  PreparedRuleSet prepared;
};

// A rule set from {"forbidden": [...], "allowed": [...], "required": [...], "allowedSeverity"}.
std::unique_ptr<Rules> rules_of(std::string_view text) {
  auto out = std::make_unique<Rules>();
  JsonValue v = json(text);
  const JsonObject& o = v.as_object();
  auto read = [&](std::string_view key, std::vector<config::Rule>& into) {
    auto list = config::rule_list_from_key(o, key);
    // A key that the text leaves out must also come back as a value, since nearly every case gives
    // just one of the three lists. An unreadable list fails here with its key and message, and its
    // vector stays empty.
    EXPECT_TRUE(list.has_value()) << key << ": " << (list.has_value() ? "" : list.error().message);
    if (list.has_value()) {
      into = std::move(*list);
    }
  };
  read("forbidden", out->forbidden);
  read("allowed", out->allowed);
  read("required", out->required);
  // Stays unset when the text has no such key; a not-in-allowed entry then carries no severity and
  // prints as "undefined/not-in-allowed".
  if (const JsonValue* s = o.find("allowedSeverity")) {
    out->allowed_severity = model::parse_severity(s->as_string()).value();
  }
  // Preparing comes last, once the three vectors have their final contents, because growing or
  // refilling one afterwards would move the rules that the prepared set refers to.
  out->prepared =
      prepare_rule_set(out->forbidden, out->allowed, out->required, out->allowed_severity);
  return out;
}

// Gives an empty text only for a `valid` that is really true. A missing or non-boolean `valid`
// gives "!" just as false does, so a value the validation forgot to mark shows up as a difference.
// Two entries read "!warn/t;warn/u;", in stored order.
std::string entries_text(const JsonValue& value) {
  std::string out;
  const JsonValue* valid = value.find("valid");
  if (valid != nullptr && valid->is_bool() && valid->as_bool()) {
    return out;
  }
  out += "!";
  if (const JsonArray* rules = json_array_property(value, "rules")) {
    for (const JsonValue& r : *rules) {
      out += get_json_property_text(r, "severity") + "/" + get_json_property_text(r, "name") + ";";
    }
  }
  return out;
}

// "a! warn/x; ->b!warn/y; " per module.
std::string verdicts(const JsonArray& modules) {
  std::string out;
  for (const JsonValue& m : modules) {
    out += get_json_property_text(m, "source") + entries_text(m);
    if (const JsonArray* deps = json_array_property(m, "dependencies")) {
      for (const JsonValue& d : *deps) {
        out += " ->" + get_json_property_text(d, "resolved") + entries_text(d);
      }
    }
    out += " | ";
  }
  return out;
}

// Two- and three-module graphs: src/a/x.ts -> src/b/y.ts -> lib/z.js.
constexpr std::string_view kThree =
    R"([{"source":"src/a/x.ts","dependencies":[{"resolved":"src/b/y.ts","module":"../b/y",)"
    R"("dependencyTypes":["local","import"],"circular":false,"dependencyKind":"import",)"
    R"("license":"MIT","instability":0.5}],"orphan":false,"instability":0.25},)"
    R"({"source":"src/b/y.ts","dependencies":[{"resolved":"lib/z.js","dependencyTypes":["npm","npm-dev"],)"
    R"("circular":false,"license":["GPL-3.0"]}],"orphan":false,"instability":0.5},)"
    R"({"source":"lib/z.js","dependencies":[],"orphan":true,"dependents":["src/b/y.ts"]}])";

// One row of the table: `rules` is the JSON for rules_of and `expected` the whole verdicts text.
// Since that text covers every module and dependency, a row also proves which ones are not
// reported.
struct Case {
  const char* label;
  const char* rules;
  const char* expected;
};

// Module marks stand right after a source and dependency marks after the "->" target, so each row
// also fixes the level a rule is judged on. An orphan rule in `allowed` marks the two modules that
// are no orphans and leaves their dependencies alone, while a path pair in `allowed` marks only
// dependencies.
TEST(ValidateModules, EachRuleKindAndKeyOnAThreeModuleGraph) {
  // Some rows traced: "^src/([^/]+)/" captures "a" from src/a/x.ts, so "^src/$1/" becomes
  // "^src/a/" and src/b/y.ts does not match. Instability 0.25 against 0.5 meets moreUnstable true;
  // the second edge has no instability and meets neither true nor false. The types npm and npm-dev
  // count as more than one origin, local and import do not. One dependent is less than 2, so
  // lib/z.js is reported, while modules without a dependents list are not. A redirected edge is
  // judged as lib/q.js, but its mark lands on the stored lib/z.js.
  const Case cases[] = {
      {"forbidden path pair, defaults of an unnamed rule",
       R"({"forbidden":[{"from":{"path":"^src/a"},"to":{"path":"^src/b"}}]})",
       "src/a/x.ts ->src/b/y.ts!warn/unnamed; | src/b/y.ts ->lib/z.js | lib/z.js | "},
      {"pathNot on both sides",
       R"({"forbidden":[{"name":"n","severity":"error","from":{"pathNot":"^src/a"},"to":{"pathNot":"^src"}}]})",
       "src/a/x.ts ->src/b/y.ts | src/b/y.ts ->lib/z.js!error/n; | lib/z.js | "},
      {"capture group fills the to pattern",
       R"({"forbidden":[{"name":"c","from":{"path":"^src/([^/]+)/"},"to":{"path":"^src/$1/"}}]})",
       "src/a/x.ts ->src/b/y.ts | src/b/y.ts ->lib/z.js | lib/z.js | "},
      {"capture group not filled keeps pattern as written",
       R"({"forbidden":[{"name":"c","from":{"path":"^src/(a)/"},"to":{"pathNot":"^src/$1/"}}]})",
       "src/a/x.ts ->src/b/y.ts!warn/c; | src/b/y.ts ->lib/z.js | lib/z.js | "},
      {"allowed list with a severity",
       R"({"allowed":[{"from":{"path":"^src"},"to":{"path":"^src"}}],"allowedSeverity":"error"})",
       "src/a/x.ts ->src/b/y.ts | src/b/y.ts ->lib/z.js!error/not-in-allowed; | lib/z.js | "},
      {"allowed list without a severity",
       R"({"allowed":[{"from":{"path":"^src"},"to":{"path":"^src"}}]})",
       "src/a/x.ts ->src/b/y.ts | src/b/y.ts ->lib/z.js!undefined/not-in-allowed; | lib/z.js | "},
      {"allowed list of orphan rules judges no dependency",
       R"({"allowed":[{"from":{"orphan":true}}]})",
       "src/a/x.ts!undefined/not-in-allowed; ->src/b/y.ts | src/b/y.ts!undefined/not-in-allowed; "
       "->lib/z.js | lib/z.js | "},
      {"orphan rule", R"({"forbidden":[{"name":"o","severity":"info","from":{"orphan":true}}]})",
       "src/a/x.ts ->src/b/y.ts | src/b/y.ts ->lib/z.js | lib/z.js!info/o; | "},
      {"required rule: own source satisfies, missing dependency violates",
       R"({"required":[{"name":"r","module":{"path":"^src"},"to":{"path":"^src/b"}}]})",
       "src/a/x.ts ->src/b/y.ts | src/b/y.ts ->lib/z.js | lib/z.js | "},
      {"required rule violated",
       R"({"required":[{"name":"r","severity":"error","module":{"path":"^src"},"to":{"path":"^lib"}}]})",
       "src/a/x.ts!error/r; ->src/b/y.ts | src/b/y.ts ->lib/z.js | lib/z.js | "},
      {"dependents bound",
       R"({"forbidden":[{"name":"d","module":{"numberOfDependentsLessThan":2},"from":{"path":"^src"}}]})",
       "src/a/x.ts ->src/b/y.ts | src/b/y.ts ->lib/z.js | lib/z.js!warn/d; | "},
      {"dependency types",
       R"({"forbidden":[{"name":"t","to":{"dependencyTypes":["npm-dev"]}},{"name":"u","to":{"dependencyTypesNot":["local"]}}]})",
       "src/a/x.ts ->src/b/y.ts | src/b/y.ts ->lib/z.js!warn/t;warn/u; | lib/z.js | "},
      {"more than one origin type",
       R"({"forbidden":[{"name":"m","to":{"moreThanOneDependencyType":true}}]})",
       "src/a/x.ts ->src/b/y.ts | src/b/y.ts ->lib/z.js!warn/m; | lib/z.js | "},
      {"circular false needs the property",
       R"({"forbidden":[{"name":"c","to":{"circular":false}}]})",
       "src/a/x.ts ->src/b/y.ts!warn/c; | src/b/y.ts ->lib/z.js!warn/c; | lib/z.js | "},
      {"dynamic true fails on a missing property",
       R"({"forbidden":[{"name":"d","to":{"dynamic":false}}]})",
       "src/a/x.ts ->src/b/y.ts | src/b/y.ts ->lib/z.js | lib/z.js | "},
      {"license as text and as an array",
       R"({"forbidden":[{"name":"l","to":{"license":"GPL"}},{"name":"n","to":{"licenseNot":"GPL"}}]})",
       "src/a/x.ts ->src/b/y.ts!warn/n; | src/b/y.ts ->lib/z.js!warn/l; | lib/z.js | "},
      {"more unstable", R"({"forbidden":[{"name":"u","to":{"moreUnstable":true}}]})",
       "src/a/x.ts ->src/b/y.ts!warn/u; | src/b/y.ts ->lib/z.js | lib/z.js | "},
      {"more unstable false on equal values",
       R"({"forbidden":[{"name":"u","to":{"moreUnstable":false}}]})",
       "src/a/x.ts ->src/b/y.ts | src/b/y.ts ->lib/z.js | lib/z.js | "},
      {"dependency kind and its negation need the property",
       R"({"forbidden":[{"name":"k","to":{"dependencyKind":"import"}},{"name":"n","to":{"dependencyKindNot":"call"}}]})",
       "src/a/x.ts ->src/b/y.ts!warn/k;warn/n; | src/b/y.ts ->lib/z.js | lib/z.js | "},
      {"graph redirect judged with the new target",
       R"({"forbidden":[{"name":"g","to":{"path":"^lib/q"},"graph":{"redirect":[{"to":"^lib/z","into":"lib/q.js"}]}}]})",
       "src/a/x.ts ->src/b/y.ts | src/b/y.ts ->lib/z.js!warn/g; | lib/z.js | "},
      {"graph ignore drops the edge",
       R"({"forbidden":[{"name":"g","graph":{"ignore":[{"from":"^src/b"}]}}]})",
       "src/a/x.ts ->src/b/y.ts!warn/g; | src/b/y.ts ->lib/z.js | lib/z.js | "},
      {"language key with empty language groups never matches",
       R"({"forbidden":[{"name":"s","from":{"language":"typescript"}}]})",
       "src/a/x.ts ->src/b/y.ts | src/b/y.ts ->lib/z.js | lib/z.js | "},
      {"folder scope is never judged on modules",
       R"({"forbidden":[{"name":"f","scope":"folder"}]})",
       "src/a/x.ts ->src/b/y.ts | src/b/y.ts ->lib/z.js | lib/z.js | "},
      {"entries ordered by severity rank",
       R"({"forbidden":[{"name":"a","severity":"info"},{"name":"b","severity":"error"},{"name":"c"}]})",
       "src/a/x.ts ->src/b/y.ts!error/b;warn/c;info/a; | src/b/y.ts "
       "->lib/z.js!error/b;warn/c;info/a; "
       "| lib/z.js | "},
  };
  for (const Case& c : cases) {
    auto rules = rules_of(c.rules);
    // Parsed anew for every case, because validation writes its marks into the modules and those
    // of an earlier case must not be there to be read.
    JsonArray modules = json_list(kThree);
    // With empty language groups no module has facts, so a rule that sets a language key cannot
    // match in this table.
    validate_modules_parallel(modules, true, rules->prepared, LanguageGroups{});
    EXPECT_EQ(verdicts(modules), c.expected) << c.label;
  }
}

TEST(ValidateModules, OffMarksEverythingValid) {
  auto rules = rules_of(R"({"forbidden":[{"name":"x"}]})");
  JsonArray modules = json_list(kThree);
  validate_modules_parallel(modules, false, rules->prepared, LanguageGroups{});
  EXPECT_EQ(verdicts(modules), "src/a/x.ts ->src/b/y.ts | src/b/y.ts ->lib/z.js | lib/z.js | ");
  // The verdict text cannot show this: entries_text stops at a true `valid` and would not print a
  // `rules` list left beside it.
  EXPECT_EQ(modules[0].find("rules"), nullptr);
}

// A rule without keys passes every restriction test, so even these bare values match it. Comparing
// the serialized text also fixes the key order, severity before name, and that an entry holds
// nothing else.
TEST(ValidateModules, EntryKeysAndResultShape) {
  auto rules = rules_of(R"({"forbidden":[{}]})");
  JsonValue m = json(R"({"source":"a"})");
  JsonValue d = json(R"({"resolved":"b"})");
  EXPECT_EQ(testing::text(validate_against_rules(rules->prepared, m, d, ValidationMode::kDependency,
                                                 LanguageGroups{})),
            R"({"valid":false,"rules":[{"severity":"warn","name":"unnamed"}]})");
}

// Builds one entry per letter and names it by letter and starting position, so "iew" becomes i0,
// e1, w2 and the result shows where each entry moved. A letter other than e, w, i or g gives an
// entry without a severity key.
std::string sorted(std::string_view list) {
  JsonArray entries;
  for (char c : list) {
    const char* word = c == 'e'   ? "error"
                       : c == 'w' ? "warn"
                       : c == 'i' ? "info"
                       : c == 'g' ? "ignore"
                                  : nullptr;
    JsonObject o;
    if (word != nullptr) {
      o.append_new("severity", JsonValue(word));
    }
    o.append_new("name", JsonValue(std::string(1, c) + std::to_string(entries.size())));
    entries.emplace_back(std::move(o));
  }
  sort_by_severity_rank(entries);
  std::string out;
  for (const JsonValue& e : entries) {
    out += get_json_property_text(e, "name") + " ";
  }
  return out;
}

// Unranked entries have no fixed place: g0 stays first in "gew", yet g2 ends last in "iwge".
// Giving them a rank before or after the others therefore cannot produce both results. Entries of
// equal rank keep their starting order, as "ww" shows.
TEST(SortBySeverityRank, JavaScriptOrderWithUnrankedEntries) {
  EXPECT_EQ(sorted("iew"), "e1 w2 i0 ");
  EXPECT_EQ(sorted("ww"), "w0 w1 ");
  EXPECT_EQ(sorted("gew"), "g0 e1 w2 ");
  EXPECT_EQ(sorted("iwge"), "e3 w1 i0 g2 ");
  EXPECT_EQ(sorted("-ew"), "-0 e1 w2 ");
  // Ranked lists alone, and unranked entries among many ranked ones.
  EXPECT_EQ(sorted("wewiewie"), "e1 e4 e7 w0 w2 w5 i3 i6 ");
  EXPECT_EQ(sorted("ieww"), "e1 w2 w3 i0 ");
  // Here e10 ends behind w0 and g2, so with unranked entries in between even the ranked ones need
  // not come out in rank order. The expected text follows JavaScript's result, not a tidy
  // grouping.
  EXPECT_EQ(sorted("wegewiwgeie"), "e1 e3 e8 w0 g2 e10 w4 w6 i5 g7 i9 ");
  EXPECT_EQ(sorted("iiweg-ewwe"), "e3 e6 e9 w2 w7 w8 i0 i1 g4 -5 ");
}

TEST(RestrictionTests, AncestorAndFolders) {
  // A relative path is set below a fixed root instead of the process's working directory, so the
  // result is the same wherever the test runs. The file name is dropped and the folder ends in a
  // slash.
  EXPECT_EQ(absolute_folder_of("src/a/b.ts"), "/a/r/c/h/w/a/r/d/e/n/w/o/r/k/i/n/g/d/i/r/src/a/");
  // The folder of a file at the root is "/" and still gets the closing slash, hence two.
  EXPECT_EQ(absolute_folder_of("/x"), "//");
  EXPECT_EQ(absolute_folder_of("/x/../y/./z.ts"), "/y/");
  auto rules = rules_of(R"({"forbidden":[{"name":"a","to":{"ancestor":true}}]})");
  const PreparedRule& r = rules->prepared.forbidden[0];
  // The paths are pasted into JSON text unescaped, so they must hold no quotes or backslashes.
  auto test = [&](const char* from, const char* to) {
    return matches_ancestor(r, json(std::string(R"({"source":")") + from + "\"}"),
                            json(std::string(R"({"resolved":")") + to + "\"}"));
  };
  // The target's folder src/a/ lies above the source's folder src/a/b/. The next two checks show
  // that the same folder is no ancestor, nor is a sibling whose name merely begins alike.
  EXPECT_TRUE(test("src/a/b/c.ts", "src/a/d.ts"));
  EXPECT_FALSE(test("src/a/b/c.ts", "src/a/b/e.ts"));
  EXPECT_FALSE(test("src/a/y.ts", "src/ab/x.ts"));
  // The same paths as in the passing check above; only coreModule turns the match off.
  EXPECT_FALSE(matches_ancestor(r, json(R"({"source":"src/a/b/c.ts"})"),
                                json(R"({"resolved":"src/a/d.ts","coreModule":true})")));
}

TEST(RestrictionTests, ViaObjectsOnCycles) {
  auto rules = rules_of(
      R"({"forbidden":[{"name":"v","to":{"via":{"path":"^b"}}},{"name":"o","to":{"viaOnly":{"path":"^b"}}}]})");
  const PreparedRule& via = rules->prepared.forbidden[0];
  const PreparedRule& only = rules->prepared.forbidden[1];
  JsonValue m = json(R"({"source":"a"})");
  // "^b" matches b but not c, which separates the two keys: `via` is content with one matching
  // member, while `viaOnly` needs the whole cycle to match, as b and b2 do in the next value.
  JsonValue some = json(R"({"resolved":"b","cycle":[{"name":"b"},{"name":"c"}]})");
  JsonValue all = json(R"({"resolved":"b","cycle":[{"name":"b"},{"name":"b2"}]})");
  JsonValue none = json(R"({"resolved":"b"})");
  EXPECT_TRUE(match_dependency_rule(via, m, some, {}));
  EXPECT_FALSE(match_dependency_rule(only, m, some, {}));
  EXPECT_TRUE(match_dependency_rule(only, m, all, {}));
  // A dependency without a recorded cycle has nothing for a via key to reject, so both rules match
  // it.
  EXPECT_TRUE(match_dependency_rule(via, m, none, {}));
  EXPECT_TRUE(match_dependency_rule(only, m, none, {}));
}

TEST(RestrictionTests, ScopeKeysOnFacts) {
  // The two records differ in what is absent and what is empty: this one has no namespace list at
  // all, the next has a list with nothing in it.
  ModuleScopeFacts ts{{}, std::string("typescript"), std::nullopt, std::nullopt};
  ModuleScopeFacts cs{{"App"}, std::string("dotnet"), std::vector<std::string>{}, std::string("P")};
  auto scope = [](const char* side) {
    auto rules = rules_of(std::string(R"({"forbidden":[{"from":)") + side + "}]}");
    return rules->prepared.forbidden[0].from_scope;
  };
  EXPECT_TRUE(matches_scope(scope(R"({"language":"typescript"})"), &ts));
  EXPECT_FALSE(matches_scope(scope(R"({"language":"typescript"})"), nullptr));
  EXPECT_FALSE(matches_scope(scope(R"({"namespace":"x"})"), &cs));
  // A negated key passes on an empty namespace list but fails when the list is absent, so "not x"
  // does not match modules that have no namespaces to speak of.
  EXPECT_TRUE(matches_scope(scope(R"({"namespaceNot":"x"})"), &cs));
  EXPECT_FALSE(matches_scope(scope(R"({"namespaceNot":"x"})"), &ts));
  // Assemblies are a plain vector without an unset state, so here an empty list plays the part of
  // the absent one and fails the negated key.
  EXPECT_FALSE(matches_scope(scope(R"({"assemblyNot":"x"})"), &ts));
  EXPECT_TRUE(matches_scope(scope(R"({"assembly":"^App$"})"), &cs));
  EXPECT_FALSE(matches_scope(scope(R"({"projectNot":"P"})"), &cs));
  // A side without the keys holds none and passes every module, with facts or without.
  EXPECT_FALSE(scope(R"({"path":"^src"})").has_value());
  EXPECT_TRUE(matches_scope(scope(R"({"path":"^src"})"), nullptr));
  EXPECT_TRUE(matches_scope(scope(R"({"path":"^src"})"), &cs));
}

TEST(GraphFilter, EdgeTests) {
  auto filter = [](const char* text) {
    auto g = config::graph_filter_from_value(json(text));
    EXPECT_TRUE(g.has_value());
    return compile_graph_filter(*g);
  };
  JsonValue d = json(R"({"resolved":"lib/z.js","dependencyTypes":["npm"]})");
  // The redirect turns lib/z.js into src/a.ts, the edge's own source, and an edge from a module to
  // itself is left out.
  EXPECT_TRUE(
      is_edge_ignored(filter(R"({"redirect":[{"to":"^lib","into":"src/a.ts"}]})"), "src/a.ts", d));
  EXPECT_TRUE(is_edge_ignored(filter(R"({"modulesNot":"^lib"})"), "src/a.ts", d));
  EXPECT_TRUE(is_edge_ignored(filter(R"({"dependencyTypesNot":["npm"]})"), "src/a.ts", d));
  // "(" is no valid pattern. A refused pattern matches nothing, so the entry does not apply
  // although its `to` fits; an unset `from` or `to`, by contrast, places no limit.
  EXPECT_FALSE(is_edge_ignored(filter(R"({"ignore":[{"from":"(","to":"lib"}]})"), "src/a.ts", d));
  EXPECT_TRUE(is_edge_ignored(filter(R"({"ignore":[{"from":"src","to":"lib"}]})"), "src/a.ts", d));
  // Both ends of an ignore entry must match: `from` fits src/a.ts, but "other" does not fit
  // lib/z.js, so the edge stays.
  EXPECT_FALSE(
      is_edge_ignored(filter(R"({"ignore":[{"from":"src","to":"other"}]})"), "src/a.ts", d));
}

}  // namespace
}  // namespace aw::rules
