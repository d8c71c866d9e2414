// The architecture diff on small documents built in code, and its three forms as goldens.
#include "report/diff.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "model/violation_id.h"
#include "report/testing/bridge_diff_checks.h"
#include "report/testing/report_fixtures.h"

namespace aw::report {
namespace {

using model::Severity;

// Small graph documents are put together from edges, violations and ratchets, then diffed and
// checked in two ways: by direct assertions on the diff, and by comparing its json, agent and
// markdown renderings with golden files. A test lists its edges first and adds violations and
// ratchets to the summary afterwards, filling both sides before the diff is computed. The small
// text functions behind the renderings are also tested on their own inputs, and the last test
// replays stored fuzz inputs through a shared check.
struct Edge {
  std::string from, to;
  std::optional<std::uint32_t> line, column;
  std::optional<model::DependencyKind> kind;
};

// Compares an edge's source with the last module only, so edges from one source must stand next to
// each other; a source that returns later in the list opens a second module with the same name. An
// empty sha leaves revision_data absent rather than present and blank.
model::GraphDocument document(const std::vector<Edge>& edges, std::string sha = "") {
  model::GraphDocument d;
  for (const Edge& e : edges) {
    if (d.modules.empty() || d.modules.back().source != e.from) {
      d.modules.emplace_back();
      d.modules.back().source = e.from;
    }
    model::Dependency dep;
    dep.resolved = e.to;
    dep.line = e.line;
    dep.column = e.column;
    dep.dependency_kind = e.kind;
    d.modules.back().dependencies.push_back(dep);
  }
  if (!sha.empty()) {
    d.revision_data.emplace();
    d.revision_data->sha1 = sha;
  }
  return d;
}

// Appends to the violation list alone; the summary's counts stay as they were. Leaving out the id
// makes a violation without a stored id, which is what the recomputed-key cases need.
void add_violation(model::GraphDocument& d,
                   std::string rule,
                   Severity severity,
                   std::string from,
                   std::string to,
                   std::optional<std::string> id = std::nullopt,
                   std::optional<std::string> fix = std::nullopt) {
  model::Violation v;
  v.rule.name = std::move(rule);
  v.rule.severity = severity;
  v.from = std::move(from);
  v.to = std::move(to);
  v.type = model::ViolationType::kDependency;
  v.id = std::move(id);
  v.fix = std::move(fix);
  d.summary.violations.push_back(std::move(v));
}

// Creates the list on first use, so a document with no ratchet has none at all instead of an empty
// list. Repeated names are appended, not merged, which lets a test give duplicates.
void add_ratchet(model::GraphDocument& d, std::string name, std::uint64_t count) {
  if (!d.summary.ratchets) {
    d.summary.ratchets.emplace();
  }
  model::RatchetResult r;
  r.name = std::move(name);
  r.count = count;
  d.summary.ratchets->push_back(r);
}

// A failed ASSERT_TRUE returns from this helper only, so the calling test still runs on. The name
// "stored-ids" with form "json" is compared with the golden "diff/stored-ids.json".
void expect_forms(const std::string& name, const ArchitectureDiff& diff) {
  for (std::string_view form : {"json", "agent", "markdown"}) {
    auto text = render_architecture_diff(form, diff);
    ASSERT_TRUE(text.has_value());
    testing::expect_golden("diff/" + name + "." + std::string(form), *text);
  }
}

TEST(ArchitectureDiff, StoredIds) {
  auto base = document({{"src/a.ts", "src/b.ts", 3, 1, std::nullopt},
                        {"src/a.ts", "src/c.ts", 4, std::nullopt, std::nullopt},
                        {"src/old.ts", "src/b.ts", std::nullopt, std::nullopt, std::nullopt}},
                       "1111111");
  // Two edges lead to "src/d|e.ts" from different places, and the names hold a pipe and backticks,
  // so the Markdown golden covers escaping as well.
  auto head = document({{"src/a.ts", "src/b.ts", 9, 9, std::nullopt},  // moved: not listed
                        {"src/a.ts", "src/c.ts", 4, 2, std::nullopt},
                        {"src/a.ts", "src/d|e.ts", 7, std::nullopt, std::nullopt},
                        {"src/a.ts", "src/d|e.ts", 8, 8, std::nullopt},
                        {"src/n`ew.ts", "``x", 1, 1, std::nullopt}},
                       "2222222");
  add_violation(base, "no-b", Severity::kError, "src/a.ts", "src/b.ts", "AW-00000001");
  add_violation(base, "gone", Severity::kWarn, "src/old.ts", "src/b.ts", "AW-00000002");
  add_violation(base, "known", Severity::kIgnore, "src/a.ts", "src/c.ts");
  add_violation(head, "no-b", Severity::kError, "src/a.ts", "src/b.ts", "AW-00000001", "moved");
  add_violation(head, "zeta", Severity::kError, "src/a.ts", "src/c.ts", "AW-0000000a");
  add_violation(head, "alpha", Severity::kWarn, "src/a.ts", "src/d|e.ts", "AW-0000000b",
                "split   the\nmodule | twice ");
  add_violation(head, "alpha", Severity::kWarn, "src/a.ts", "src/d|e.ts", "AW-0000000b");
  add_violation(head, "line\nbreak", Severity::kInfo, "src/n`ew.ts", "``x", "AW-0000000c", "");
  add_violation(head, "known", Severity::kIgnore, "src/z.ts", "src/c.ts");
  add_ratchet(base, "both", 3);
  add_ratchet(head, "both", 3);
  add_ratchet(base, "base-only", 2);
  add_ratchet(head, "head-only", 5);
  // Taking the first base entry would compare 4 with 4 and show no change; taking the last
  // compares 6 with 4, so a wrong choice shows up in the goldens.
  add_ratchet(base, "moved", 4);
  add_ratchet(base, "moved", 6);  // the later entry wins
  add_ratchet(head, "moved", 4);
  ArchitectureDiff diff = compute_architecture_diff(base, head);
  // "alpha" is a warning and was added after the error "zeta", so neither insertion order nor
  // severity puts it in front.
  EXPECT_EQ(diff.new_violations.front().rule, "alpha");
  // Three is the count when the two "alpha" entries sharing one id count once and the ignored
  // "known" entry is left out.
  EXPECT_EQ(diff.new_violations.size(), 3U);
  EXPECT_EQ(diff.resolved_violations.size(), 1U);
  expect_forms("stored-ids", diff);
}

TEST(ArchitectureDiff, RecomputedKeysAndFixLookup) {
  auto base = document({{"src/a.ts", "src/b.ts", 3, 1, model::DependencyKind::kCall}});
  auto head = document({{"src/a.ts", "src/b.ts", 3, 1, model::DependencyKind::kCall}});
  add_violation(base, "no-b", Severity::kError, "src/a.ts", "src/b.ts", "AW-stored");
  // The head has no id: both sides match on recomputed keys, so this is neither new nor resolved.
  add_violation(head, "no-b", Severity::kError, "src/a.ts", "src/b.ts");
  add_violation(head, "req", Severity::kError, "src/a.ts", "src/b.ts");
  add_violation(head, "both", Severity::kWarn, "src/a.ts", "src/x.ts", "AW-shown");
  head.summary.rule_set_used.emplace();
  auto rule = [](std::string name, std::optional<std::string> fix) {
    model::JsonObject o;
    o.insert("name", name);
    if (fix) {
      o.insert("fix", *fix);
    }
    return model::JsonValue(std::move(o));
  };
  // The plain string checks that an array element which is not an object is passed over.
  head.summary.rule_set_used->insert(
      "forbidden", model::JsonArray{model::JsonValue("not a rule"), rule("both", std::nullopt)});
  // "both" is found under "forbidden" first, without a fix. The search ends at that rule, so the
  // text given here must not appear, while "req" is found only in this list.
  head.summary.rule_set_used->insert(
      "required", model::JsonArray{rule("both", "never used"), rule("req", "from required")});
  ArchitectureDiff diff = compute_architecture_diff(base, head);
  ASSERT_EQ(diff.new_violations.size(), 2U);
  EXPECT_TRUE(diff.resolved_violations.empty());
  EXPECT_EQ(diff.new_violations[0].id, "AW-shown");
  EXPECT_FALSE(diff.new_violations[0].fix);
  // Without a stored id the shown id carries the dependency's kind.
  EXPECT_EQ(diff.new_violations[1].id,
            model::compute_violation_id("req", "src/a.ts", "src/b.ts", "call"));
  EXPECT_EQ(diff.new_violations[1].fix, "from required");
  expect_forms("recomputed", diff);
  expect_forms("empty", compute_architecture_diff(model::GraphDocument{}, model::GraphDocument{}));
  // Covers a side with both texts, one holding a backtick, and a side with a sha alone.
  expect_forms("revisions", set_diff_revisions(diff, "main", "abc`def", std::nullopt, "0123"));
}

TEST(ArchitectureDiff, FormsAndPieces) {
  for (std::string_view bad : {"MARKDOWN", "Json", "md", ""}) {
    auto r = render_architecture_diff(bad, ArchitectureDiff{});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, bad);
  }
  struct Case {
    std::string_view in, want;
  };
  // The fence grows with the longest run inside: two backticks in "a``b" need three outside.
  // Blanks are added inside the fence only where the text starts or ends with a backtick.
  const Case spans[] = {{"", "``"},           {"a|b", "`a\\|b`"},   {"`x", "`` `x ``"},
                        {"a``b", "```a``b```"}, {"a\nb\rc", "`a b c`"}, {"x`", "`` x` ``"}};
  for (const Case& c : spans) {
    EXPECT_EQ(markdown_code_span(c.in), c.want) << c.in;
  }
  // The other control characters show as the console writes them.
  EXPECT_EQ(markdown_code_span("e\x1b[1m\tx"), "`e\\x1b[1m\\x09x`");
  // The multi-byte character before the pipe counts as white space too and becomes a blank; text
  // made of white space alone ends up empty.
  const Case cells[] = {{"  a \n\t b\xE2\x80\x83|c ", "a b \\|c"}, {"", ""}, {" \n ", ""}};
  for (const Case& c : cells) {
    EXPECT_EQ(markdown_table_cell(c.in), c.want) << c.in;
  }
  EXPECT_EQ(diff_location_text("f", std::nullopt, 3), "f");
  EXPECT_EQ(diff_location_text("f", 2, std::nullopt), "f:2");
  EXPECT_EQ(diff_location_text("f", 2, 3), "f:2:3");
}

TEST(ArchitectureDiff, FuzzCorpusReplays) {
  const std::filesystem::path dir =
      std::filesystem::path(AW_SOURCE_DIR) / "fuzz/corpus/diff_fuzzer";
  // The iterator throws if the directory cannot be opened, so a lost corpus fails the test, but an
  // empty directory passes with nothing checked.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string text = testing::read_file(entry.path().string());
    auto tree = model::parse_json(text);
    // Inputs that are not valid JSON are skipped, as there is no tree to check.
    if (!tree.has_value()) {
      continue;
    }
    EXPECT_EQ(testing::check_diff_tree(*tree), "");
  }
}

}  // namespace
}  // namespace aw::report
