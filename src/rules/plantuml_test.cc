/*
 * Tests how PlantUML component diagrams are read and what is then asked of them. Inline texts go
 * through the parser, which gives either a diagram, whose dependencies are indexes into its
 * component list, or one error whose exact wording is compared. The lookups by class run on
 * diagrams built by hand and so do not depend on the parser. The file-based test keeps one cache
 * across its loads, so the order of its writes and loads matters.
 */
#include "rules/plantuml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_folder.h"
#include "rules/testing/architecture.h"

namespace aw::rules {
namespace {

// A parse error is recorded with its text and an empty diagram returned, because `std::get` on the
// wrong alternative would throw and hide the message.
PlantUmlDiagram parsed(std::string_view text) {
  auto r = parse_plantuml_diagram(text);
  EXPECT_TRUE(std::holds_alternative<PlantUmlDiagram>(r))
      << (std::holds_alternative<PlantUmlError>(r) ? std::get<PlantUmlError>(r).text() : "");
  return std::holds_alternative<PlantUmlDiagram>(r) ? std::get<PlantUmlDiagram>(r)
                                                    : PlantUmlDiagram{};
}

// Turns the index pairs into names, as in `A>B B>C ` with a blank after each. A target listed
// twice or in another order changes the string, so comparing it pins both.
std::string arrows(const PlantUmlDiagram& d) {
  std::string out;
  for (const auto& [from, targets] : d.dependencies) {
    for (std::size_t t : targets) {
      out += d.components[from].name + ">" + d.components[t].name + " ";
    }
  }
  return out;
}

// Several inputs turn on blanks. The second blank after the arrow in `[A] -->  [B]`, or the indent
// in `  [A] --> [A]`, makes one end of the dependency an empty text, so the message reports `alias
// = ''` and not a component's name.
TEST(PlantUmlReader, EachMessage) {
  struct Case {
    std::string_view text, error;
  } cases[] = {
      {"!include other.puml",
       "IllegalDiagramException: `!include other.puml` is not supported; "
       "inline the included diagram"},
      {"[A]\n",
       "IllegalDiagramException: Components must include at least one stereotype "
       "specifying the namespace identifier (<<.*>>), but component 'A' does not"},
      {"[A] <<a>> as x[y",
       "IllegalDiagramException: Alias 'x[y' should not contain character(s): "
       "'[' or ']' or '\"'"},
      {"[A] <<a>> as x\n[B] <<b>> as x",
       "ArgumentException: An item with the same key has "
       "already been added: two components have the alias 'x'"},
      {"[A] <<a>>\n[B] <<b>>\nA: uses --> B",
       "ArgumentOutOfRangeException: the dependency line "
       "`A: uses --> B` has its arrow only in its "
       "`: description`"},
      {"[A] <<a>>\n[A] --> [C]",
       "IllegalDiagramException: There is no Component with name or "
       "alias = 'C'. Components must be specified separately from "
       "dependencies."},
      {"[A] <<a>>\n[B] <<b>>\n[A] -->  [B]",
       "IllegalDiagramException: There is no Component with "
       "name or alias = ''. Components must be specified "
       "separately from dependencies."},
      {"[A] <<a>>\n  [A] --> [A]",
       "IllegalDiagramException: There is no Component with name or "
       "alias = ''. Components must be specified separately from "
       "dependencies."},
      // An unquoted alias keeps its trailing blanks, so the trimmed reference misses it.
      {"[A] <<a>> as x  \n[B] <<b>>\nx --> [B]",
       "IllegalDiagramException: There is no Component "
       "with name or alias = 'x'. Components must be "
       "specified separately from dependencies."},
      {"[A] <<a>>\n[A\"] --> [A]",
       "IllegalDiagramException: Alias 'A\"' should not contain "
       "character(s): '[' or ']' or '\"'"},
  };
  for (const Case& c : cases) {
    // Names the input in each failure, since all cases share the same two checks.
    SCOPED_TRACE(c.text);
    auto r = parse_plantuml_diagram(c.text);
    // An input that parses ends the whole loop, as there is no error to read from it; a wrong
    // message still lets the later cases run.
    ASSERT_TRUE(std::holds_alternative<PlantUmlError>(r));
    EXPECT_EQ(std::get<PlantUmlError>(r).text(), c.error);
  }
}

TEST(PlantUmlReader, AcceptedForms) {
  EXPECT_TRUE(parsed("").components.empty());
  EXPECT_TRUE(parsed("' only a comment\n  ' another").components.empty());
  // A trailing brace makes the line no declaration; a keyword declaration is passed over too.
  EXPECT_TRUE(parsed("[A] {\ncomponent [B]\n").components.empty());
  // The text opens with a UTF-8 byte order mark and mixes both kinds of line end. Neither may end
  // up in a name: a carriage return kept in the alias `a` would make `a --> [B]` miss its
  // component.
  PlantUmlDiagram d = parsed(
      "\xEF\xBB\xBF@startuml\r\n"
      "[A] <<x>> <<y>> as a\r\n"
      "[A] <<y>> <<x>> as a\n"  // the same declaration again
      "[A] <<z>> as other\n"    // same name, other stereotypes: dropped
      "[B] <<b.*>>\n"
      "[C] <<c>> as \"c c\"\n"
      "a --> [B] : uses\n"
      "[B] <-- A\n"           // the same arrow once more
      "[B] -[#blue]-> [C]\n"  // a bracketed option
      "other --> [B]\n"       // from a dropped component: left out
      "[C] -left-> other\n"   // to its alias: the first A
      "[A]-->[C]\n"           // no blanks: no arrow
      "\t[C] --> [B]\n"       // tab indent: trimmed
      "@enduml\n");
  ASSERT_EQ(d.components.size(), 3U);
  // The vectors are compared in order, so `x` must come first although the repeated declaration
  // puts `y` first.
  EXPECT_EQ(d.components[0].stereotypes, (std::vector<std::string>{"x", "y"}));
  // The quotes are not part of the alias, while the blank between them is.
  EXPECT_EQ(d.components[2].alias, std::optional<std::string>("c c"));
  // `[B] <-- A` points left, so its ends are swapped and it repeats `a --> [B]`; together they
  // give one `A>B`. The bracketed option gives `B>C`, and the last two both start at `[C]`.
  EXPECT_EQ(arrows(d), "A>B B>C C>A C>B ");
}

TEST(PlantUmlReader, ReferencesAliasesFirst) {
  // `Billing` is the name of component 0 and also the alias of component 1, so the answer `Orders`
  // can only come from asking the aliases first.
  std::vector<PlantUmlComponent> components{{"Billing", {"b"}, std::nullopt},
                                            {"Orders", {"o"}, "Billing"}};
  ComponentLookups lookups;
  // The values are positions in `components` and must follow its order.
  lookups.names = {{"Billing", 0}, {"Orders", 1}};
  lookups.aliases = {{"Billing", 1}};
  // All three spellings come down to the key `Billing`: outer blanks are trimmed and the closing
  // bracket may be missing.
  for (std::string_view ref : {" [Billing] ", "Billing", "[Billing"}) {
    auto r = find_component(components, lookups, ref);
    ASSERT_TRUE(std::holds_alternative<ComponentIdentifier>(r)) << ref;
    EXPECT_EQ(std::get<ComponentIdentifier>(r).name, "Orders");
  }
  // With its bracket removed nothing is left, so the lookup fails on an empty name.
  auto lone = find_component(components, lookups, "[");
  ASSERT_TRUE(std::holds_alternative<PlantUmlError>(lone));
  EXPECT_NE(std::get<PlantUmlError>(lone).message.find("alias = ''"), std::string::npos);
}

TEST(PlantUmlLookups, ComponentsOfAClass) {
  PlantUmlDiagram d;
  d.components = {{"core", {"^Shop\\.Core"}, std::nullopt},
                  {"Api", {"^Shop\\.Core\\.Api", "never"}, std::nullopt},
                  {"Web", {"^Shop\\.Web"}, std::nullopt}};
  // Key 2 is `Web`, which may depend on `core` and `Api`.
  d.dependencies[2] = {0, 1};
  // The namespace matches the patterns of both `core` and `Api`. The message lists `Api` first,
  // against the diagram's order but in line with byte order, where capitals precede small letters.
  auto both = component_of(d, "Handler", "Shop.Core.Api");
  ASSERT_TRUE(std::holds_alternative<PlantUmlError>(both));
  EXPECT_EQ(std::get<PlantUmlError>(both).text(),
            "ComponentIntersectionException: Class Handler may not be contained in more than one "
            "component, but is contained in [Api, core]");
  auto none = component_of(d, "X", "Other");
  ASSERT_TRUE(std::holds_alternative<PlantUmlError>(none));
  EXPECT_EQ(std::get<PlantUmlError>(none).text(),
            "InvalidOperationException: Class X is not contained in any component");
  // The list joins all stereotypes of each allowed target, `never` included, although that pattern
  // plays no part in finding a component. The page's own `^Shop\.Web` is absent.
  auto allowed = allowed_target_stereotypes(d, "Page", "Shop.Web");
  ASSERT_TRUE(std::holds_alternative<std::vector<std::string_view>>(allowed));
  EXPECT_EQ(std::get<std::vector<std::string_view>>(allowed),
            (std::vector<std::string_view>{"^Shop\\.Core", "^Shop\\.Core\\.Api", "never"}));
  // `Shop.Core.X` belongs to `core` alone, which has no entry in the dependencies; that gives an
  // empty list and not an error.
  auto lonely = allowed_target_stereotypes(d, "Thing", "Shop.Core.X");
  EXPECT_TRUE(std::get<std::vector<std::string_view>>(lonely).empty());

  PlantUmlDiagram bad;
  // `B` matches the text `x`, but the invalid pattern of `A` makes the whole lookup an error.
  bad.components = {{"A", {"("}, std::nullopt}, {"B", {"x"}, std::nullopt}};
  auto invalid = components_containing(bad.components, "x");
  ASSERT_TRUE(std::holds_alternative<PlantUmlError>(invalid));
  EXPECT_EQ(std::get<PlantUmlError>(invalid).text(),
            "ArgumentException: Invalid pattern '(': a stereotype must be a regular expression");

  PlantUmlDiagram twice;
  twice.components = {{"A", {"a", "b"}, std::nullopt}, {"B", {"b"}, std::nullopt}};
  ASSERT_TRUE(check_unique_stereotypes(twice).has_value());
  EXPECT_EQ(check_unique_stereotypes(twice)->text(),
            "IllegalDiagramException: Stereotype 'b' should be unique");
  // Uniqueness is about equal texts. `^Shop\.Core` and `^Shop\.Core\.Api` overlap as patterns and
  // still pass; the overlap shows only when a class matches both.
  EXPECT_FALSE(check_unique_stereotypes(d).has_value());
}

// Lays out a repository whose `config` folder is the base for diagram paths. Members are
// initialised in the order they are declared, so `folder_` must stay ahead of `root_`, which reads
// it. Each test gets a new fixture and with it an empty cache.
class PlantUmlFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // `std::ofstream` creates no folders, so `config` has to exist before a test writes into it.
    std::filesystem::create_directories(root_ / "config");
    index_.repository_root = root_.string();
    index_.diagram_base = (root_ / "config").string();
  }
  void write(const std::string& name, std::string_view text) {
    // `name` is relative to the repository root, not to `config`. The temporary stream closes with
    // this statement, so a load on the next line sees the whole text.
    std::ofstream(root_ / name) << text;
  }
  base::testing::TempFolder folder_{"aw-plantuml"};
  const std::filesystem::path root_ = folder_.root();
  CodeLayerIndex index_;
  DiagramCache cache_;
};

TEST_F(PlantUmlFiles, ReadsOnceRefusesOutsideAndRetriesAfterAFailure) {
  auto missing = load_plantuml_diagram(index_, "r", cache_, "arch.puml");
  ASSERT_FALSE(missing.has_value());
  // `rfind` with position 0 matches only at the start, so this checks a prefix and leaves the
  // system's own reason at the end open.
  EXPECT_EQ(missing.error().message.rfind("rule `r`: PlantUmlParseException: Could not parse "
                                          "diagram from " +
                                              (root_ / "config" / "arch.puml").string() + ": ",
                                          0),
            0U)
      << missing.error().message;
  // The failed load above must not stay in the cache, or the same name would fail again here.
  write("config/arch.puml", "[A] <<a>>\n");
  auto loaded = load_plantuml_diagram(index_, "r", cache_, "arch.puml");
  ASSERT_TRUE(loaded.has_value());
  // The parser refuses `[A]` without a stereotype, so success on the next load shows that the file
  // was not read. The key is the path as written, which is why `./arch.puml` meets the new text
  // and fails.
  write("config/arch.puml", "[A]\n");  // cached: not read again
  EXPECT_TRUE(load_plantuml_diagram(index_, "r", cache_, "arch.puml").has_value());
  // Another spelling of the same file is read afresh.
  EXPECT_FALSE(load_plantuml_diagram(index_, "r", cache_, "./arch.puml").has_value());

  write("secret.txt", "[Secret] <<s>>\n[Secret] --> [Nowhere]\n");
  // From `config`, the first path climbs to the folder above the repository root; the second is
  // absolute.
  for (std::string_view outside : {"../../secret.txt", "/etc/passwd"}) {
    auto refused = load_plantuml_diagram(index_, "r", cache_, outside);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "rule `r`: the diagram `" + std::string(outside) +
                                           "` lies outside the repository; name a file inside it");
  }
  // Inside the repository but outside the configuration's folder is fine.
  auto inside = load_plantuml_diagram(index_, "r", cache_, "../secret.txt");
  // `Nowhere` occurs only in the file's text, so finding it in the error shows that the file was
  // read and not refused for its place.
  ASSERT_FALSE(inside.has_value());
  EXPECT_NE(inside.error().message.find("Nowhere"), std::string::npos);

  // Each line is well formed by itself; loading also runs the uniqueness check over the whole
  // diagram.
  write("config/twice.puml", "[A] <<a>>\n[B] <<a>>\n");
  auto twice = load_plantuml_diagram(index_, "r", cache_, "twice.puml");
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().message,
            "rule `r`: IllegalDiagramException: Stereotype 'a' should be unique");
  // The byte `\xff` never occurs in valid UTF-8.
  write("config/bytes.puml", "[A] <<\xff>>\n");
  auto bytes = load_plantuml_diagram(index_, "r", cache_, "bytes.puml");
  ASSERT_FALSE(bytes.has_value());
  EXPECT_NE(bytes.error().message.find("stream did not contain valid UTF-8"), std::string::npos);
}

TEST(TypeNamespace, IndexThenTheNameItself) {
  model::GraphDocument d;
  d.code.emplace();
  // The recorded namespace differs from the leading part of the name, so the result tells which of
  // the two was used.
  d.code->types.push_back(testing::dotnet_type("Shop.Orders.Order", "Shop.Orders.Ns"));
  CodeLayerIndex x = index_code_layer(d);
  EXPECT_EQ(type_namespace(x, "Shop.Orders.Order"), "Shop.Orders.Ns");
  // This name is not in the index, so the text before its last dot is taken; the `+` does not
  // separate. A name without a dot gives an empty namespace.
  EXPECT_EQ(type_namespace(x, "Shop.Orders.Order+Line"), "Shop.Orders");
  EXPECT_EQ(type_namespace(x, "Plain"), "");
}

}  // namespace
}  // namespace aw::rules
