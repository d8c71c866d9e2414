// The catalogue of a configuration: names, families, severities, subjects and sentences, the
// decision tokens of comments and the grouping by subject.
#include "cli/commands/rule_catalogue.h"

#include <gtest/gtest.h>

#include "config/load.h"

namespace aw::cli {
namespace {

// The checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
// When loading fails, the test is marked as failed and goes on with an empty configuration, so
// callers check the entry count before they index.
config::Configuration load(std::string_view yaml) {
  Result<config::Configuration> loaded = config::load_configuration_from_text(
      yaml, config::ConfigurationFormat::kYaml, "/nonexistent", config::LoadOptions{});
  EXPECT_TRUE(loaded.has_value()) << loaded.error().message;
  return loaded.has_value() ? std::move(*loaded) : config::Configuration{};
}

// Each case pins one reading rule: repeats and leading zeros, the byte before a prefix, a prefix
// without a value, where a plan name ends, a prefix directly after a digit, order across the two
// prefixes, and empty input.
TEST(DecisionCitations, TokensInOrderOnce) {
  struct Case {
    std::string_view comment;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"see adr:12, adr:0012 and plan:layers; adr:12 again", {"adr:12", "adr:0012", "plan:layers"}},
      {"x-adr:7 counts, myadr:8 does not", {"adr:7"}},
      {"adr:x and plan: none", {}},
      {"plan:a_b-c.d adr:1", {"plan:a_b-c", "adr:1"}},
      {"adr:3plan:x", {"adr:3"}},
      {"(plan:first) adr:2", {"plan:first", "adr:2"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_decision_citations(c.comment), c.want) << c.comment;
  }
}

TEST(Catalogue, NamesFamiliesSeveritiesAndSubjects) {
  // The raw string needs its own delimiter: the slice pattern in the YAML contains a closing
  // bracket followed by a quotation mark, which would end a raw string without one.
  const config::Configuration configuration = load(R"y(
rules:
  dependencies:
    forbidden:
      - from: { path: "^src/a/" }
        to: { path: "^src/b/" }
      - from: { path: "^src/c/" }
        to: { circular: true }
        severity: error
      - name: mod
        module: { path: "" }
        from: { path: "^lib/" }
        to: {}
    allowed:
      - from: {}
        to: {}
      - from: {}
        to: {}
      - from: { path: "^x/" }
        to: { path: "^y/" }
    allowedSeverity: error
    required:
      - name: must
        module: { path: "^src/ui/" }
        to: { path: "^src/domain/", reachable: true }
  ratchets:
    - name: legacy
      from: { path: ["^src/", "^lib/"] }
      to: {}
      budget: b.json
  slices:
    - name: s
      matching: "src/(*)"
      should: [notDependOnEachOther, beFreeOfCycles]
)y");
  const std::vector<CatalogueEntry> entries = group_rules_by_family(configuration);
  // An empty severity stands for an entry that has none. An empty sentence means that the sentence
  // is not checked for that row.
  struct Want {
    std::string_view name, family, severity, subject, sentence;
  };
  const Want want[] = {
      {"unnamed", "forbidden", "warn", "src/a/",
       "Files matching `src/a/` may not import files matching `src/b/`."},
      {"unnamed", "forbidden", "error", "src/c/",
       "Files matching `src/c/` may not be part of an import cycle."},
      // A module side with an empty path gives the subject to the from side.
      {"mod", "forbidden", "warn", "lib/",
       "No file may have  dependents among files matching `lib/`."},
      {"not-in-allowed (allowed[0])", "allowed", "error", "",
       "Imports from files to files are allowed; an import no allowed entry covers is a "
       "violation."},
      {"not-in-allowed (allowed[1])", "allowed", "error", "", ""},
      {"not-in-allowed (allowed[2])", "allowed", "error", "x/", ""},
      {"must", "required", "warn", "src/ui/",
       "Every file matching `src/ui/` must reach a file matching `src/domain/`."},
      {"legacy", "ratchets", "", "src/|^lib/",
       "Imports from `src/|^lib/` to any file may not outnumber the ceiling in `b.json`, which "
       "only "
       "falls."},
      {"s", "slices", "error", "",
       "The slices of `src/(*)` must not depend on each other and be free of cycles."},
  };
  // This has to stop the test, because the loop below indexes both lists with the same counter.
  ASSERT_EQ(entries.size(), std::size(want));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].name, want[i].name);
    EXPECT_EQ(entries[i].family, want[i].family);
    // Turning an unset severity into an empty text lets the ratchet row be compared in the same
    // way as the others.
    EXPECT_EQ(entries[i].severity ? model::word_of(*entries[i].severity) : "", want[i].severity);
    EXPECT_EQ(entries[i].subject.text, want[i].subject);
    if (!want[i].sentence.empty()) {
      EXPECT_EQ(entries[i].sentence, want[i].sentence);
    }
  }
  // The allowed entry and the slice entry both have an empty subject text, so only the kind tells
  // them apart.
  EXPECT_EQ(entries[3].subject.kind, RuleSubject::Kind::kNone);
  EXPECT_EQ(entries[8].subject.kind, RuleSubject::Kind::kSlices);

  // Groups: path patterns in byte order, then none, then slices; entries in catalogue order.
  std::vector<std::string> order;
  // Each group is written as its text and its size. The ":2" is the subject none with the first
  // two allowed entries, and the ":1" after it is the slice rule; they stay separate because the
  // kind is compared before the text.
  for (const auto& [subject, members] : group_entries_by_subject(entries)) {
    order.push_back(subject.text + ":" + std::to_string(members.size()));
  }
  // "src/|^lib/" comes after "src/ui/" because the byte "|" is greater than "u".
  EXPECT_EQ(order, (std::vector<std::string>{"lib/:1", "src/a/:1", "src/c/:1", "src/ui/:1",
                                             "src/|^lib/:1", "x/:1", ":2", ":1"}));
  EXPECT_TRUE(group_rules_by_family(config::Configuration{}).empty());
}

// Covers the families whose values are read again by read_family, and checks how nested conditions
// are bracketed and how keys with true and false values are shown.
TEST(Catalogue, ElementConditionsAndSelections) {
  const config::Configuration configuration = load(R"y(
rules:
  elements:
    - name: e
      select: { kind: class, language: [typescript, javascript], where: { haveNameEndingWith: Service } }
      should: { all: [ { bePublic: true }, { any: [ { haveName: [A, B] }, { beSealed: false } ] } ] }
    - name: f
      select: { kind: method }
      should: { not: { haveNameMatching: "^get" } }
  diagrams:
    - name: d
      select: { kind: type, where: { areNotPublic: true } }
      adhereTo: arch.puml
)y");
  const std::vector<CatalogueEntry> entries = group_rules_by_family(configuration);
  // Shows that none of the three stored values was refused, and guards the indexing below.
  ASSERT_EQ(entries.size(), 3u);
  // The select part and its where stand in separate code spans. The nested any is bracketed, and
  // beSealed keeps its ": false" because the value reverses the key.
  EXPECT_EQ(entries[0].sentence,
            "Every `typescript or javascript class` where `haveNameEndingWith \"Service\"` must "
            "satisfy `bePublic and (haveName \"A\", \"B\" or beSealed: false)`.");
  // The subject is the kind word alone. The languages and the where do not enter it, so other
  // rules about classes fall into the same group.
  EXPECT_EQ(entries[0].subject, (RuleSubject{RuleSubject::Kind::kElementKind, "class"}));
  EXPECT_EQ(entries[1].sentence, "Every `method` must satisfy `not (haveNameMatching /^get/)`.");
  // Here the key itself is negative and its value is true, so it is shown without a suffix.
  EXPECT_EQ(entries[2].sentence,
            "Every `type` where `areNotPublic` must follow the dependencies drawn in `arch.puml`.");
  EXPECT_EQ(entries[2].family, "diagrams");
}

}  // namespace
}  // namespace aw::cli
