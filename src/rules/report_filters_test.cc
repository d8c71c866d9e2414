/*
 * Sends small JSON graphs through the report filters and compares what is kept, as one line of
 * text, with the expected line. A table fills different slots of ReportFilters and runs them over
 * the same chain graph, while a second test calls the reaches filter directly on modules that
 * carry no dependents lists. The text lists modules in the order the filter returns them, so a
 * changed order fails like a wrong module, edge or mark.
 */
#include "rules/report_filters.h"

#include <gtest/gtest.h>

#include "rules/testing/values.h"

namespace aw::rules {
namespace {

using testing::json_list;

// "source:target,target" per kept module, with the marks as +F, +R, +H (or -F ...).
std::string shown(const JsonArray& modules) {
  std::string out;
  for (const JsonValue& m : modules) {
    out += get_json_property_text(m, "source");
    for (auto [key, tag] : {std::pair{"matchesFocus", "F"}, std::pair{"matchesReaches", "R"},
                            std::pair{"matchesHighlight", "H"}}) {
      // A missing mark prints nothing and a false one prints a minus, so `b-F` and `b` tell a
      // module that was marked as not matching from one that got no mark. The last value of kChain
      // has no such keys and prints as a bare `undefined:`.
      if (const JsonValue* v = m.find(key)) {
        out += std::string(v->as_bool() ? "+" : "-") + tag;
      }
    }
    out += ":";
    if (const JsonArray* deps = json_array_property(m, "dependencies")) {
      for (const JsonValue& d : *deps) {
        out += get_json_property_text(d, "resolved") + ",";
      }
    }
    out += " ";
  }
  return out;
}

// a -> b -> c -> d, e -> b, c -> "undefined"; with the dependents lists the dependents pass
// writes. The last value is no object: it is the module "undefined" and takes no marks.
constexpr std::string_view kChain =
    R"([{"source":"a","dependencies":[{"resolved":"b"}],"dependents":[]},)"
    R"({"source":"b","dependencies":[{"resolved":"c"}],"dependents":["a","e"]},)"
    R"({"source":"c","dependencies":[{"resolved":"d"},{}],"dependents":["b"]},)"
    R"({"source":"d","dependencies":[],"dependents":["c"]},)"
    R"({"source":"e","dependencies":[{"resolved":"b"}],"dependents":[]},"odd"])";

TEST(ReportFilters, EachFilter) {
  using F = PathDepthFilter;
  struct Case {
    const char* name;
    ReportFilters filters;
    std::string want;
  };
  // In the last case exclude first removes b and a's edge to it, so the unlimited focus on a finds
  // no neighbour and leaves `a+F: `.
  const Case cases[] = {
      {"exclude drops modules and edges", {F{"^(c|undefined)$", {}}, {}, {}, {}, {}},
       "a:b, b: d: e:b, "},
      {"include only", {{}, F{"^[abc]$", {}}, {}, {}, {}}, "a:b, b:c, c: "},
      {"empty paths change nothing", {F{"", {}}, F{std::nullopt, {}}, F{"", {}}, F{"", {}}, {}},
       "a:b, b:c, c:d,undefined, d: e:b, undefined: "},
      {"a pattern that does not compile", {F{"(", {}}, {}, {}, {}, {}},
       "a:b, b:c, c:d,undefined, d: e:b, undefined: "},
      {"include only that does not compile", {{}, F{"(", {}}, {}, {}, {}}, ""},
      {"focus depth 1", {{}, {}, F{"^c$", {}}, {}, {}},
       "b-F:c, c+F:d,undefined, d-F: undefined: "},
      {"focus without limit does not change direction", {{}, {}, F{"^c$", 0}, {}, {}},
       "a-F:b, b-F:c, c+F:d,undefined, d-F: e-F:b, undefined: "},
      {"focus matching nothing", {{}, {}, F{"^zz$", 0}, {}, {}}, ""},
      {"reaches along dependents", {{}, {}, {}, F{"^c$", {}}, {}}, "a-R:b, b-R:c, c+R: e-R:b, "},
      {"reaches with a depth", {{}, {}, {}, F{"^c$", 1}, {}}, "b-R:c, c+R: "},
      {"highlight marks only", {{}, {}, {}, {}, F{"^[ab]$", {}}},
       "a+H:b, b+H:c, c-H:d,undefined, d-H: e-H:b, undefined: "},
      {"highlight without a path matches all", {{}, {}, {}, {}, F{}},
       "a+H:b, b+H:c, c+H:d,undefined, d+H: e+H:b, undefined: "},
      {"focus runs on what exclude left", {F{"^b$", {}}, {}, F{"^a$", 0}, {}, {}}, "a+F: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(apply_report_filters(json_list(kChain), c.filters)), c.want);
  }
}

TEST(ReportFilters, ReachesWithoutDependentsListsKeepsTheMatchesOnly) {
  JsonArray modules = json_list(R"([{"source":"a","dependencies":[{"resolved":"b"}]},)"
                                R"({"source":"b","dependencies":[]}])");
  // Without a depth the filter goes by the dependents lists, which these modules lack, so a is
  // missed although it depends on b.
  EXPECT_EQ(shown(apply_reaches_filter(modules, PathDepthFilter{"b", std::nullopt})), "b+R: ");
  // With a depth the reverse map comes from the dependency lists themselves.
  EXPECT_EQ(shown(apply_reaches_filter(modules, PathDepthFilter{"b", 2})), "a-R:b, b+R: ");
}

}  // namespace
}  // namespace aw::rules
