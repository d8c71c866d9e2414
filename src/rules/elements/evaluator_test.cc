/*
 * Runs JSON-written element rules against small in-memory code graphs and compares the outcome as
 * one string. In most cases a graph document is indexed, a rule is parsed from text, and
 * `failures` evaluates it and flattens findings, flags or an error message into that string, so a
 * table row needs no more than a rule and the expected text. The diagram cases also need
 * `diagram_base` set on the index before the first evaluation, because their rules name files
 * relative to it. One test goes below the rule level and calls the name-set cache and the small
 * predicate tests directly.
 */
#include "rules/elements/evaluator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/testing/temp_folder.h"
#include "rules/testing/architecture.h"

namespace aw::rules {
namespace {

using testing::element_rules;
using testing::shop_document;

// The failing display names of one rule, or its error.
std::string failures(const CodeLayerIndex& index, std::string_view rule_json) {
  // The parser takes a list of rules, so the single rule is wrapped in brackets. A rule that does
  // not parse leaves the list empty and yields the marker text below, which no expected string
  // equals, so a typo in a test rule shows up as a mismatch.
  auto rules = element_rules("[" + std::string(rule_json) + "]");
  if (rules.size() != 1) {
    return "<rule not read>";
  }
  auto out = evaluate_element_rule(index, rules[0]);
  // An evaluation error replaces the whole result: no display names or flags are mixed in, so
  // error cases can compare the message exactly.
  if (!out.has_value()) {
    return out.error().message;
  }
  std::string text;
  for (const ElementFinding& f : out->findings) {
    if (!f.passed) {
      // The space follows the name instead of separating names, so a single failure still ends in
      // a space. Expected strings have to carry it too.
      text += f.display_name + " ";
    }
  }
  // The flags are appended even when no name was written. An empty result therefore means that no
  // finding failed and neither flag was set, which is different from a rule that selected nothing
  // and reports `(vacuous)`.
  if (out->vacuous) {
    text += "(vacuous)";
  }
  if (out->empty_selection_failed) {
    text += "(empty)";
  }
  return text;
}

// Findings come back in byte order of the display name, so expectations must be joined in that
// order too. Invoice precedes Money, and OrderService precedes Order, because `-` (0x2D) in
// `order-service.ts` sorts before `.` (0x2E) in `order.ts`. Each constant ends with the space that
// `failures` writes after a name.
constexpr std::string_view kMoney = "src/billing/money.ts#Money ";
constexpr std::string_view kInvoice = "src/billing/invoice.ts#Invoice ";
constexpr std::string_view kOrder = "src/orders/order.ts#Order ";
constexpr std::string_view kService = "src/orders/order-service.ts#OrderService ";

// Concatenates without a separator, since the parts already end in a space. The order of the parts
// is kept as given and not sorted, so the caller is responsible for byte order.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    out += p;
  }
  return out;
}

// The rows list failing elements, not matching ones: `haveName` with `order` is met by Order
// alone, so the other three classes are expected. Some rows come in pairs to pin a boundary. The
// prefix `Order` passes Order and OrderService, while `order` passes none, so short-name prefixes
// respect case although whole names do not. The pattern `(` is an error once a class is tested
// against it, but with nothing selected it is never reached and the rule is merely vacuous.
TEST(ElementRules, EachPredicateFamilyOnTheShop) {
  model::GraphDocument doc = shop_document();
  CodeLayerIndex index = index_code_layer(doc);
  struct Case {
    std::string_view label, rule;
    // `want` owns its text because many rows build it with `join`, whose result is a temporary.
    // `label` and `rule` can be views, since they point at string literals.
    std::string want;
  } cases[] = {
      {"name ignoring case",
       R"({"name":"r","select":{"kind":"class"},"should":{"haveName":"order"}})",
       join({kInvoice, kMoney, kService})},
      {"short-name prefix keeps case",
       R"({"name":"r","select":{"kind":"class"},"should":{"haveNameStartingWith":"Order"}})",
       join({kInvoice, kMoney})},
      {"short-name prefix in lower case",
       R"({"name":"r","select":{"kind":"class"},"should":{"haveNameStartingWith":"order"}})",
       join({kInvoice, kMoney, kService, kOrder})},
      {"full-name prefix ignores case",
       R"({"name":"r","select":{"kind":"class"},"should":{"haveFullNameStartingWith":"SRC/ORDERS/"}})",
       join({kInvoice, kMoney})},
      {"name pattern",
       R"({"name":"r","select":{"kind":"class"},"should":{"haveNameMatching":"^(Order|Money)$"}})",
       join({kInvoice, kService})},
      {"a module's path is its namespace",
       R"({"name":"r","select":{"kind":"module","where":{"resideInNamespaceMatching":"^src/ui/"}},
           "should":{"resideInNamespace":"src/ui/view.ts"}})",
       ""},
      {"only dependencies into a nested selection",
       R"({"name":"r","select":{"kind":"class"},"should":{"onlyDependOn":
           {"kind":"type","where":{"resideInNamespaceMatching":"^src/(billing|shared)/"}}}})",
       join({kInvoice, kService})},
      {"no dependency on a listed name",
       R"({"name":"r","select":{"kind":"class"},"should":{"notDependOnAny":["src/orders/order.ts#Order"]}})",
       join({kInvoice, kService})},
      {"a listed name the code lacks",
       R"({"name":"r","select":{"kind":"class"},"should":{"dependOnAny":["src/orders/order.ts#Ordr"]}})",
       "rule `r`: src/orders/order.ts#Ordr does not exist in the analysed code; check the "
       "spelling, "
       "or that the assembly or package that defines it is part of the run"},
      {"calls",
       R"({"name":"r","select":{"kind":"method","where":{"haveName":"place"}},
           "should":{"notCallAny":{"kind":"method","where":{"haveName":"issue"}}}})",
       "src/orders/order-service.ts#OrderService.place "},
      {"callers",
       R"({"name":"r","select":{"kind":"method","where":{"haveName":["issue","place"]}},
           "should":{"beCalledBy":{"kind":"class","where":{"haveName":"OrderService"}}}})",
       "src/orders/order-service.ts#OrderService.place "},
      {"attribute arguments",
       R"({"name":"r","select":{"kind":"class","where":{"haveNameStartingWith":"Order"}},
           "should":{"haveAttributeWithArguments":{"attribute":"src/shared/entity.ts#Entity",
                                                   "arguments":["orders"]}}})",
       std::string(kService)},
      {"attribute arguments negated",
       R"({"name":"r","select":{"kind":"class","where":{"haveNameStartingWith":"Order"}},
           "should":{"not":{"haveAttributeWithArguments":{"attribute":"src/shared/entity.ts#Entity",
                                                          "arguments":["orders"]}}}})",
       std::string(kOrder)},
      {"interfaces",
       R"({"name":"r","select":{"kind":"class","where":{"haveNameStartingWith":"Order"}},
           "should":{"implementInterface":"src/shared/priced.ts#Priced"}})",
       std::string(kService)},
      {"immutable types", R"({"name":"r","select":{"kind":"class"},"should":{"beImmutable":true}})",
       join({kInvoice, kService})},
      {"members of a type",
       R"({"name":"r","select":{"kind":"class"},"should":{"haveMethodMemberWithName":"PRICE"}})",
       join({kInvoice, kMoney, kService})},
      {"read-only fields", R"({"name":"r","select":{"kind":"field"},"should":{"beReadOnly":true}})",
       "src/billing/invoice.ts#Invoice.order src/orders/order-service.ts#OrderService.last "},
      {"visibility", R"({"name":"r","select":{"kind":"field"},"should":{"bePublic":true}})",
       "src/orders/order-service.ts#OrderService.last "},
      {"setters", R"({"name":"r","select":{"kind":"property"},"should":{"haveSetter":false}})",
       "src/billing/invoice.ts#Invoice.total "},
      {"return types",
       R"({"name":"r","select":{"kind":"method","where":{"haveName":["total","issue","price"]}},
           "should":{"haveReturnType":"src/billing/money.ts#Money"}})",
       "src/orders/order.ts#Order.price src/shared/priced.ts#Priced.price "},
      {"body references",
       R"({"name":"r","select":{"kind":"method","where":{"haveName":["issue","place"]}},
           "should":{"haveDependencyInMethodBodyTo":{"kind":"class","where":{"haveName":"Money"}}}})",
       "src/orders/order-service.ts#OrderService.place "},
      {"functions",
       R"({"name":"r","select":{"kind":"function"},"should":{"dependOnAny":{"kind":"class"}}})",
       "src/shared/entity.ts#Entity "},
      {"exist on nothing",
       R"({"name":"r","select":{"kind":"class","where":{"haveName":"Nope"}},"should":{"exist":true}})",
       "(empty)"},
      {"negated exist on nothing",
       R"({"name":"r","select":{"kind":"class","where":{"haveName":"Nope"}},"should":{"not":{"exist":true}}})",
       ""},
      {"nothing selected",
       R"({"name":"r","select":{"kind":"class","where":{"haveName":"Nope"}},"should":{"beAbstract":true}})",
       "(vacuous)"},
      {"a bad pattern with nothing selected",
       R"({"name":"r","select":{"kind":"class","where":{"haveName":"Nope"}},"should":{"haveNameMatching":"("}})",
       "(vacuous)"},
      {"a bad pattern reached",
       R"({"name":"r","select":{"kind":"class"},"should":{"haveNameMatching":"("}})",
       "rule `r`: `(` is not a valid pattern"},
      {"a key without meaning for the kind",
       R"({"name":"r","select":{"kind":"module"},"should":{"beSealed":true}})",
       "rule `r`: `beSealed` has no meaning for `kind: module` objects (a module is not a type); "
       "select a kind it applies to or remove the key"},
      {"an inner selector's kind is checked too",
       R"({"name":"r","select":{"kind":"class"},"should":{"dependOnAny":
           {"kind":"module","where":{"areSealed":true}}}})",
       "rule `r`: `areSealed` has no meaning for `kind: module` objects (a module is not a type); "
       "select a kind it applies to or remove the key"},
      {"the diagram the code follows",
       R"({"name":"r","select":{"kind":"type"},"should":{"adhereToPlantUmlDiagram":"architecture.puml"}})",
       ""},
      {"the diagram the code breaks",
       R"({"name":"r","select":{"kind":"type"},"should":{"adhereToPlantUmlDiagram":"broken.puml"}})",
       std::string(kInvoice)},
      {"a diagram over members",
       R"({"name":"r","select":{"kind":"field"},"should":{"adhereToPlantUmlDiagram":"architecture.puml"}})",
       "rule `r`: `adhereToPlantUmlDiagram` has no meaning for `kind: field` objects (a diagram's "
       "components hold types; select `type`, `class`, `interface`, `attribute` or `function`); "
       "select a kind it applies to or remove the key"},
  };
  // Must be set before the loop, because the last rows name `architecture.puml` and `broken.puml`
  // without a folder. The other rows do not use it.
  index.diagram_base = testing::testdata("architecture/shop");
  for (const Case& c : cases) {
    // All rows share the one expectation below, so the label is what tells which row failed.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(failures(index, c.rule), c.want);
  }
}

// Checks how a type is matched to diagram components and the exact wording of the errors. A
// component takes the types whose namespace matches its stereotype pattern. A type in no component
// is an error only if it depends on a type that is in one.
TEST(ElementRules, AdherenceMessages) {
  model::GraphDocument d;
  d.code.emplace();
  auto type = [](std::string full, std::string ns, std::vector<std::string> targets) {
    model::TypeElement t = testing::dotnet_type(std::move(full), std::move(ns), targets);
    return t;
  };
  // Each entry has a part in the table below. Order depends on Money, along the arrow in
  // `ok.puml`. Helper depends on Money too but lies in no component of that diagram, so it raises
  // an error. Free also lies outside, but its targets are just `System.String`, listed twice, so
  // it passes. Ledger lives in `Shop.Core`, which two patterns of `split.puml` match.
  d.code->types = {type("Shop.Orders.Order", "Shop.Orders", {"Shop.Core.Money", "System.String"}),
                   type("Tools.Helper", "Tools", {"Shop.Core.Money"}),
                   type("Tools.Free", "Tools", {"System.String", "System.String"}),
                   type("Shop.Core.Money", "Shop.Core", {}),
                   type("Shop.Core.Ledger", "Shop.Core", {"Shop.Orders.Order"})};
  CodeLayerIndex index = index_code_layer(d);
  const base::testing::TempFolder folder("aw-adherence");
  const std::string dir = folder.root().string();
  index.diagram_base = dir;
  auto write = [&](const std::string& name, std::string_view text) {
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete before a rule reads it.
    std::ofstream(dir + "/" + name) << text;
  };
  // `^Shop` also matches `Shop.Core`, so Ledger falls into both components. `core` is declared
  // first, yet the expected message lists `[Api, core]`, which pins that the names are not given
  // in file order.
  write("split.puml", "[core] <<^Shop\\.Core>>\n[Api] <<^Shop>>\n");
  write("ok.puml", "[Orders] <<^Shop\\.Orders>>\n[Core] <<^Shop\\.Core>>\n[Orders] --> [Core]\n");
  // The stereotype `(` is an unclosed group and cannot be compiled as a regular expression. The
  // expected result is an error for the rule, not a failing finding for Order.
  write("bad.puml", "[Orders] <<^Shop\\.Orders>>\n[Core] <<(>>\n");
  struct Case {
    std::string_view diagram, where, want;
  } cases[] = {
      {"ok.puml", "Order", ""},
      {"ok.puml", "Free", ""},  // only targets outside every component
      {"ok.puml", "Helper",
       "rule `r`: InvalidOperationException: Class Helper is not contained in any component"},
      {"split.puml", "Ledger",
       "rule `r`: ComponentIntersectionException: Class Ledger may not be contained in more than "
       "one component, but is contained in [Api, core]"},
      {"bad.puml", "Order",
       "rule `r`: ArgumentException: Invalid pattern '(': a stereotype must be a regular "
       "expression"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.diagram) + " " + std::string(c.where));
    // The raw strings stop right after an opening quote and resume with the closing one, so the
    // values land inside JSON strings unescaped. Names in the table must therefore hold no quotes
    // or backslashes.
    std::string rule = R"({"name":"r","select":{"kind":"class","where":{"haveName":")" +
                       std::string(c.where) + R"("}},"should":{"adhereToPlantUmlDiagram":")" +
                       std::string(c.diagram) + R"("}})";
    EXPECT_EQ(failures(index, rule), c.want);
  }
}

TEST(ElementDriver, SelectionCachesAndTests) {
  model::GraphDocument doc = shop_document();
  CodeLayerIndex index = index_code_layer(doc);
  // The two rules differ in name only. Their `dependOnAny` selectors are written alike but are
  // separate records in memory, which is what the cache check needs.
  auto rules = element_rules(R"([{"name":"r","select":{"kind":"class"},"should":{"dependOnAny":
      {"kind":"class"}}}, {"name":"s","select":{"kind":"class"},"should":{"dependOnAny":
      {"kind":"class"}}}])");
  // Stops the test here on a parse failure, since `rules[0]` and `rules[1]` are accessed without a
  // bounds check below.
  ASSERT_EQ(rules.size(), 2U);
  ElementEvaluationContext context{index, "r", {}, {}, {}};
  // A `should` with one key is expected to be a bare term, not an `all` group; otherwise
  // `std::get` throws. Both results are references into `rules`, and the cache is keyed by the
  // address of the selector inside them, so `rules` must not be changed while `context` is in use.
  const auto& first = std::get<config::PredicateTarget>(
      std::get<config::PredicateTerm>(rules[0].should.node).argument);
  const auto& second = std::get<config::PredicateTarget>(
      std::get<config::PredicateTerm>(rules[1].should.node).argument);
  auto a = selected_name_set(context, first);
  auto b = selected_name_set(context, second);
  ASSERT_TRUE(a.has_value() && b.has_value());
  // The first `*` opens the result and the second the shared pointer, so this compares the names
  // in the sets and not the pointers.
  EXPECT_EQ(**a, **b);
  EXPECT_EQ(context.selection_cache.size(), 2U);  // two records written alike, cached apart
  // Here the raw pointers are compared: asking again with the same record must hand back the very
  // set that was cached, not an equal copy.
  EXPECT_EQ(a->get(), selected_name_set(context, first)->get());

  NameSet set{"List", "Map"};
  // `List<string>` is found through its part before `<`, while the plain lookup on the next line
  // compares the whole text and misses.
  EXPECT_TRUE(name_set_contains_generic_base(set, "List<string>"));
  EXPECT_FALSE(name_set_contains(set, "List<string>"));
  // A null set means no restriction and accepts any name. An empty list of names, by contrast, has
  // nothing that could be in the set, so the next check is false.
  EXPECT_TRUE(optional_name_set_contains(nullptr, "x"));
  EXPECT_FALSE(any_name_in_set(set, {}));
  EXPECT_TRUE(is_value_type_kind("enum"));
  model::MemberElement init_only;
  init_only.set_kind("property");
  // An init setter is enough to make a property count as not read-only, even though no ordinary
  // setter is present.
  init_only.set_init_setter(model::Accessor{"public"});
  EXPECT_FALSE(member_is_read_only(init_only));
}

}  // namespace
}  // namespace aw::rules

namespace aw::rules {
namespace {

TEST(ElementRules, UndecodableArgumentsAndUnicodeCase) {
  model::GraphDocument d;
  d.code.emplace();
  // The literal of the third name is split after `\xA9` because a hex escape takes as many hex
  // digits as follow, and the `c` of `cole` would be read as one more. The two bytes are the UTF-8
  // form of the small e with acute.
  d.code->types = {testing::dotnet_type("A.T", "A"), testing::dotnet_type("A.Attr", "A"),
                   testing::dotnet_type("A.\xC3\xA9"
                                        "cole",
                                        "A")};
  model::AttributeElement known;
  known.target = "A.T";
  known.attribute_type = "A.Attr";
  known.arguments = {"x"};
  // Copied from `known` so that target and attribute type are the same. A.T thus carries the
  // attribute twice, once with the argument `x` and once with arguments that could not be read.
  model::AttributeElement unknown = known;
  unknown.arguments.clear();
  unknown.arguments_unknown = true;
  d.code->attributes = {known, unknown};
  // A.T reads its own backing field, uses its closure class and the attribute.
  d.code->types.push_back(testing::dotnet_type("A.T+<>c__DisplayClass0_0", "A"));
  for (const char* target : {"A.T", "A.T+<>c__DisplayClass0_0", "A.Attr"}) {
    // A.T has to stay the first entry of `types`, since the dependencies are attached by position.
    d.code->types[0].dependencies.push_back(
        {target, "body", std::nullopt, std::nullopt, "body-type"});
  }
  CodeLayerIndex index = index_code_layer(d);
  // Its own uses never count against onlyDependOn; its use of the attribute does.
  EXPECT_EQ(failures(index, R"({"name":"r","select":{"kind":"class","where":{"haveName":"T"}},
      "should":{"onlyDependOn":{"kind":"type","where":{"haveFullName":"A.Attr"}}}})"),
            "");
  EXPECT_EQ(failures(index, R"({"name":"r","select":{"kind":"class","where":{"haveName":"T"}},
      "should":{"onlyDependOn":{"kind":"type","where":{"haveName":"T"}}}})"),
            "A.T ");
  // Undecoded arguments match no listed argument; the decoded attribute still answers.
  struct Case {
    std::string_view should, want;
  };
  // With `x` the decoded attribute matches and the rule passes. With `y` neither attribute
  // matches, so the plain form fails and the negated form passes: unknown arguments do not block a
  // negation.
  const Case cases[] = {
      {R"({"haveAttributeWithArguments":{"attribute":"A.Attr","arguments":["x"]}})", ""},
      {R"({"haveAttributeWithArguments":{"attribute":"A.Attr","arguments":["y"]}})", "A.T "},
      {R"({"notHaveAttributeWithArguments":{"attribute":"A.Attr","arguments":["y"]}})", ""},
      {R"({"haveAnyAttributesWithArguments":["y"]})", "A.T "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.should);
    EXPECT_EQ(failures(index, std::string(R"({"name":"r","select":{"kind":"class","where":)") +
                                  R"({"haveName":"T"}},"should":)" + std::string(k.should) + "}"),
              k.want);
  }
  // An accented capital equals its small letter through the Unicode lower-case forms.
  EXPECT_EQ(
      failures(index,
               R"({"name":"r","select":{"kind":"class","where":{"haveNameStartingWith":"\u00e9"}},
      "should":{"haveName":"\u00c9COLE"}})"),
      "");
  // A selector that selects nothing: implementAnyInterfaces is false, negated true.
  EXPECT_EQ(failures(index, R"({"name":"r","select":{"kind":"class","where":{"haveName":"T"}},
      "should":{"implementAnyInterfaces":{"kind":"interface"}}})"),
            "A.T ");
  EXPECT_EQ(failures(index, R"({"name":"r","select":{"kind":"class","where":{"haveName":"T"}},
      "should":{"notImplementAnyInterfaces":{"kind":"interface"}}})"),
            "");
}

}  // namespace
}  // namespace aw::rules
