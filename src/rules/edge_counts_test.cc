/*
 * Runs the edge selection over small hand-built graphs and compares the outcome as one line of
 * text. Restrictions are written as JSON and read by the configuration's own reader, so the cases
 * also depend on its key names. Selected edges and refusals are flattened to a string by the same
 * helper, which lets one equality check cover order, duplicates and refusal messages. A final case
 * uses enough modules to spread the work over several blocks.
 */
#include "rules/edge_counts.h"

#include <gtest/gtest.h>

#include "config/restrictions.h"
#include "model/record_codec.h"
#include "rules/testing/architecture.h"

namespace aw::rules {
namespace {

using testing::json;

// A failed read marks the test as failed but does not stop it; the default restriction returned
// then lets the remaining cases run.
config::FromRestriction from_of(std::string_view text) {
  auto r = model::read_json_text<config::FromRestriction>(text);
  EXPECT_TRUE(r.has_value()) << text;
  return r.has_value() ? std::move(*r) : config::FromRestriction{};
}

config::ToRestriction to_of(std::string_view text) {
  auto r = model::read_json_text<config::ToRestriction>(text);
  EXPECT_TRUE(r.has_value()) << text;
  return r.has_value() ? std::move(*r) : config::ToRestriction{};
}

model::GraphDocument graph() {
  model::GraphDocument d;
  // The target `src/b/z.ts` is listed twice on purpose: the second copy gets no kind below, so it
  // shows both that duplicates are kept and how edges without a kind are treated.
  d.modules.push_back(testing::ts_module("src/a/x.ts", {"src/a/y.ts", "src/b/z.ts", "src/b/z.ts"}));
  d.modules.back().dependencies[0].dependency_kind = model::DependencyKind::kImport;
  d.modules.back().dependencies[1].dependency_kind = model::DependencyKind::kCall;
  d.modules.push_back(testing::ts_module("src/b/z.ts", {"src/a/x.ts"}));
  d.modules.push_back(testing::ts_module("src/a/y.ts", {}));
  return d;
}

// Each edge is followed by a space, the last one too, so expected texts must end in a space unless
// they are empty.
std::string edges(const EdgeSelection& s) {
  if (const auto* refused = std::get_if<RefusedEdgePattern>(&s)) {
    return "refused " + refused->message();
  }
  std::string out;
  for (const auto& [f, t] : std::get<std::vector<SelectedEdge>>(s)) {
    out += f + ">" + t + " ";
  }
  return out;
}

TEST(EdgeCounts, SelectionByRestrictions) {
  model::GraphDocument d = graph();
  struct Case {
    std::string_view from, to, want;
  } cases[] = {
      {"{}", "{}",
       "src/a/x.ts>src/a/y.ts src/a/x.ts>src/b/z.ts src/a/x.ts>src/b/z.ts "
       "src/b/z.ts>src/a/x.ts "},
      {R"({"path":"^src/([^/]+)/"})", R"({"path":"^src/$1/"})", "src/a/x.ts>src/a/y.ts "},
      {R"({"path":"^src/a/"})", R"({"pathNot":"y"})",
       "src/a/x.ts>src/b/z.ts src/a/x.ts>src/b/z.ts "},
      {"{}", R"({"dependencyKind":["call"]})", "src/a/x.ts>src/b/z.ts "},
      {"{}", R"({"dependencyKindNot":["import"]})", "src/a/x.ts>src/b/z.ts "},
      {R"({"language":"typescript"})", R"({"language":"python"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + std::string(c.to));
    EXPECT_EQ(edges(count_dependencies_by_kind(d, from_of(c.from), to_of(c.to))), c.want);
  }
  // Empty kind lists (the configuration refuses them, a caller may build them): an empty
  // `dependencyKind` lets nothing through; an empty `dependencyKindNot` filters nothing that has
  // a kind, but drops the edges without one.
  config::ToRestriction none;
  none.dependency_kind = config::WordList<model::DependencyKind>{};
  EXPECT_EQ(edges(count_dependencies_by_kind(d, {}, none)), "");
  config::ToRestriction not_none;
  not_none.dependency_kind_not = config::WordList<model::DependencyKind>{};
  EXPECT_EQ(edges(count_dependencies_by_kind(d, {}, not_none)),
            "src/a/x.ts>src/a/y.ts src/a/x.ts>src/b/z.ts ");
}

TEST(EdgeCounts, APatternThatDoesNotCompileIsRefusedNotEmpty) {
  model::GraphDocument d = graph();
  EXPECT_EQ(edges(count_dependencies_by_kind(d, from_of(R"({"path":"("})"), to_of("{}"))),
            "refused `from.path` is not a valid pattern: `(`");
  EXPECT_EQ(edges(count_dependencies_by_kind(d, from_of("{}"), to_of(R"({"pathNot":"[a"})"))),
            "refused `to.pathNot` is not a valid pattern: `[a`");
}

// A graph large enough to be judged in several blocks: the edges come in document order, the
// `to` side filled with each module's own captures.
TEST(EdgeCounts, ALargeGraphKeepsDocumentOrder) {
  model::GraphDocument d;
  std::string want;
  // Module 6 lies in `g6` and points to `g6` and `g0`; only the first target fits `^m/g6/`.
  // Captures leaking from a neighbouring module would select the wrong edge.
  for (int i = 0; i < 1000; ++i) {
    const std::string group = "m/g" + std::to_string(i % 7) + "/";
    const std::string source = group + "f" + std::to_string(i) + ".ts";
    const std::string target = group + "t" + std::to_string(i) + ".ts";
    d.modules.push_back(
        testing::ts_module(source, {target, "m/g" + std::to_string((i + 1) % 7) + "/u.ts"}));
    want += source + ">" + target + " ";
  }
  const config::FromRestriction from = from_of(R"({"path":"^m/([^/]+)/"})");
  const config::ToRestriction to = to_of(R"({"path":"^m/$1/"})");
  EXPECT_EQ(edges(count_dependencies_by_kind(d, from, to)), want);
}

}  // namespace
}  // namespace aw::rules
