// Translation of evaluated ArchUnitNET and NetArchTest chains into element and slice rules.
#include "cli/commands/import/archunit_rules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/temp_folder.h"
#include "cli/commands/import/import.h"
#include "cli/commands/import/netarchtest.h"
#include "config/elements.h"
#include "config/elements_rules.h"
#include "config/load.h"
#include "model/json_writer.h"

namespace aw::cli {
namespace {

using Args = std::vector<EvalResult>;

// An initializer list would hand out const elements that have to be copied, so each argument is
// forwarded into push_back and temporaries are moved. The fold keeps the written order, and with
// no arguments it expands to nothing, which leaves an empty list.
template <class... A>
Args args(A&&... a) {
  Args out;
  (out.push_back(std::forward<A>(a)), ...);
  return out;
}

// Like its neighbours, this returns a bare value that converts to a successful evaluation; only
// failed() below builds the other outcome.
EvalResult str(std::string s) {
  return CsValue(StringValue{std::move(s)});
}
EvalResult boolean(bool b) {
  return CsValue(BoolValue{b});
}
// The number is kept as its source text, so a test can tell 3, which is written as a JSON number,
// from 0x1, which comes out as the string "0x1".
EvalResult number(std::string s) {
  return CsValue(NumberValue{std::move(s)});
}
EvalResult null() {
  return CsValue(NullValue{});
}
// A dotted constant stays text. The translation compares it by name, as with
// StringComparison.Ordinal, or writes it out as is, as with the attribute argument E.V.
EvalResult qualified(std::string s) {
  return CsValue(QualifiedNameValue{std::move(s)});
}
EvalResult assembly(std::string name) {
  return CsValue(AssemblyValue{std::nullopt, std::move(name)});
}
// An argument that could not be evaluated. Its message has to come back word for word as the
// reason for refusing the chain or the call.
EvalResult failed(std::string message) {
  return EvalResult::failure(std::move(message));
}
// The short name is cut from full_name after that field has been filled, since the parameter is
// moved from by then. Ns.Attr gives Attr; for a name without a dot find_last_of returns npos, npos
// + 1 wraps to 0 and the whole name is kept.
EvalResult type(std::string full_name) {
  CsTypeName t;
  t.full_name = std::move(full_name);
  t.name = t.full_name.substr(t.full_name.find_last_of('.') + 1);
  return CsValue(TypeValue{std::move(t)});
}
// The result must hold a value, as there is no check here. Lists and tuples are built through this
// helper, so a failed evaluation can be given only as a direct argument of a call.
CsValue value_of(EvalResult r) {
  return std::move(r.value());
}
// Items are unwrapped from their results because a ListValue holds plain values. Lists may nest,
// which the flattening cases below depend on.
EvalResult list(Args items) {
  ListValue l;
  for (EvalResult& r : items) {
    l.items.push_back(value_of(std::move(r)));
  }
  return CsValue(std::move(l));
}
// A pair as named attribute arguments use it: the first item is the argument's name, the second
// its value.
EvalResult tuple(EvalResult a, EvalResult b) {
  TupleValue t;
  t.items.push_back(value_of(std::move(a)));
  t.items.push_back(value_of(std::move(b)));
  return CsValue(std::move(t));
}

// A chain written call by call; the text is rebuilt as the evaluator writes it.
struct Chain {
  ChainValue value;

  // Callable on temporaries only, so a whole chain is moved along from call to call. It returns a
  // reference to the same object, so the result has to be moved into a Chain or a value before the
  // full expression ends.
  Chain&& c(std::string name, Args arguments = {}) && {
    value.text += "." + name + "(";
    // Every argument is shown as x, so two arguments add .Name(x, x). Reasons that quote a chain,
    // such as Types.InAssembly(x).Should().BeSealed(), contain exactly this text.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      value.text += i == 0 ? "x" : ", x";
    }
    value.text += ")";
    // The name is moved here, so this has to come after the text has been built from it.
    value.calls.push_back(ChainCall{std::move(name), std::move(arguments)});
    return std::move(*this);
  }
  // Ends the chain as a rule or selection that can be an argument of another chain's call.
  EvalResult result() && { return CsValue(std::move(value)); }
  // Ends the chain as the names of the types it selects, which is what a NetArchTest dependency
  // predicate can be given instead of strings. Calls, text and selection are the same as in
  // result(); only the value's type differs.
  EvalResult names() && {
    return CsValue(ChainTypeNamesValue{std::move(value.calls), std::move(value.text),
                                       std::move(value.selection)});
  }
};

// A chain starts with its source in the selection and with no calls, so the calls list holds only
// what c() adds.
Chain start(std::string text, ChainSelection selection) {
  return Chain{ChainValue{{}, std::move(text), std::move(selection)}};
}
// The referenced flag is what later appears as includeReferenced in the selection mapping.
Chain entry(std::string kind, std::string text, bool referenced = false) {
  return start(std::move(text), ChainSelection{ChainSelection::Entry{std::move(kind), referenced}});
}
Chain types() {
  return entry("type", "Types()");
}
Chain classes() {
  return entry("class", "Classes()");
}
// The text shows one x however many arguments are given. It is built first, because the method
// name is moved into the selection on the next line.
Chain nat(std::string method, Args arguments) {
  std::string text = "Types." + method + "(x)";
  return start(std::move(text), ChainSelection{ChainSelection::NetArchTestTypes{
                                    std::move(method), std::move(arguments)}});
}
// The usual NetArchTest start. Its source turns into the base predicate resideInAssembly: App,
// which the expected rules join with the chain's own predicates.
Chain nat_types() {
  return nat("InAssembly", args(assembly("App")));
}
Chain slices() {
  return start("Slices()", ChainSelection{ChainSelection::Slices{}});
}

// The compact style writes no spaces, and the tests compare plain text, so the order of the
// entries counts as much as their values.
std::string json(const YamlNode& node) {
  return *model::write_json_value(yaml_node_to_json(node), model::JsonStyle::kCompact);
}
// build_yaml_map takes over the pairs it is given, so the nodes are cloned and the translation
// under test stays intact.
std::string json(const std::vector<YamlPair>& entries) {
  std::vector<YamlPair> copy;
  for (const YamlPair& p : entries) {
    copy.push_back(YamlPair{p.key, clone_yaml_node(p.node)});
  }
  return json(build_yaml_map(std::move(copy)));
}

// What a translation gives, as one text: the rule's JSON, "custom" or the reason.
std::string outcome(const ChainTranslation& t) {
  // Rules carry a prefix that tells element from slice, while a reason is returned bare. One
  // expected string can thus check both the kind and the content.
  switch (t.kind) {
    case ChainTranslation::Kind::kElementRule:
      return "element " + json(t.entries);
    case ChainTranslation::Kind::kSliceRule:
      return "slice " + json(t.entries);
    case ChainTranslation::Kind::kCustomPredicate:
      return "custom";
    case ChainTranslation::Kind::kNotTranslated:
      return t.reason;
  }
  return {};
}

// Runs a whole chain through translate_rule_chain; enhanced stands for a test project that
// references the enhanced edition of NetArchTest.
std::string translate(Chain chain, bool enhanced = false) {
  ChainTranslationContext context;
  context.uses_enhanced_netarchtest = enhanced;
  return outcome(translate_rule_chain(context, chain.value));
}

std::string outcome(const PredicateTranslation& t) {
  // The prefix "nested " keeps the name of a call that opens a selection apart from a reason, as
  // both are stored in the same text field.
  switch (t.kind) {
    case PredicateTranslation::Kind::kPredicate:
      return json(t.node);
    case PredicateTranslation::Kind::kNestedSelection:
      return "nested " + t.text;
    case PredicateTranslation::Kind::kReason:
      return t.text;
  }
  return {};
}

TEST(ArchunitRules, VocabularyIsTheElementPredicateTable) {
  // Multisets, not sets, so that a key listed twice in one table and once in the other makes the
  // comparison fail.
  std::multiset<std::string_view> ours;
  for (const ElementPredicateRow& row : element_predicate_vocabulary()) {
    ours.insert(row.key);
  }
  std::multiset<std::string_view> table;
  using AK = config::ArgumentKind;
  using VK = PredicateValueKind;
  // This direction checks that each predicate known to the configuration has a row here with the
  // matching value kind.
  for (const config::PredicateEntry& e : config::predicate_table()) {
    table.insert(e.name);
    const std::optional<ElementPredicateRow> row = find_element_predicate(e.name);
    // Stops the test at a missing row, because the kind is read through the optional below.
    ASSERT_TRUE(row.has_value()) << e.name;
    // The last arm catches whatever the others do not name, so an argument kind newly added to the
    // configuration is expected as kDiagramPath until it gets an arm of its own.
    const VK want = e.kind == AK::kFlag                         ? VK::kFlag
                    : e.kind == AK::kNames                      ? VK::kNames
                    : e.kind == AK::kPattern                    ? VK::kPattern
                    : e.kind == AK::kTarget                     ? VK::kTypes
                    : e.kind == AK::kAttributeArguments         ? VK::kAttributeWithArguments
                    : e.kind == AK::kAttributeNamedArguments    ? VK::kAttributeWithNamedArguments
                    : e.kind == AK::kAnyAttributeArguments      ? VK::kAnyAttributeArguments
                    : e.kind == AK::kAnyAttributeNamedArguments ? VK::kAnyAttributeNamedArguments
                                                                : VK::kDiagramPath;
    EXPECT_EQ(row->kind, want) << e.name;
  }
  // Finds rows of the vocabulary that the configuration's table lacks, which the loop above cannot
  // notice.
  EXPECT_EQ(ours, table);
}

// One chain and the full text outcome() must give for it, prefix included. The tests move the
// chain out, so each of them asks rule_cases() for a fresh list.
struct RuleCase {
  std::string name;
  Chain chain;
  std::string want;
};

// Chains that translate, with their rules.
std::vector<RuleCase> rule_cases() {
  using Case = RuleCase;
  std::vector<Case> cases;
  // Calls after That fill where, calls after Should fill should. The language entry is added to
  // the outer selection right after kind.
  cases.push_back(
      {"select and condition", types().c("That").c("ArePublic").c("Should").c("BeSealed"),
       R"J(element {"select":{"kind":"type","language":"dotnet","where":{"arePublic":true}},"should":{"beSealed":true}})J"});
  // A change of connective wraps everything built so far: sealed And public gives an all node, and
  // the following Or puts that node and abstract into an any node. There is no precedence in this
  // form, so the order of the calls decides.
  cases.push_back(
      {"left to right",
       classes().c("Should").c("BeSealed").c("And").c("BePublic").c("Or").c("BeAbstract"),
       R"J(element {"select":{"kind":"class","language":"dotnet"},"should":{"any":[{"all":[{"beSealed":true},{"bePublic":true}]},{"beAbstract":true}]}})J"});
  // A repeated connective extends the node the group built itself, which gives one all with three
  // members and not an all inside an all.
  cases.push_back(
      {"same connective appends",
       classes().c("Should").c("BeSealed").c("And").c("BePublic").c("And").c("BeAbstract"),
       R"J(element {"select":{"kind":"class","language":"dotnet"},"should":{"all":[{"beSealed":true},{"bePublic":true},{"beAbstract":true}]}})J"});
  // The second Because replaces the first. The order of the entries is fixed as because,
  // allowEmpty, select, should, although the calls come in another order.
  cases.push_back(
      {"referenced, reason kept last, allow empty",
       entry("type", "Types(true)", true)
           .c("Should")
           .c("BeSealed")
           .c("Because", args(str("one")))
           .c("Because", args(str("two")))
           .c("WithoutRequiringPositiveResults"),
       R"J(element {"because":"two","allowEmpty":true,"select":{"kind":"type","language":"dotnet","includeReferenced":true},"should":{"beSealed":true}})J"});
  // AndShould closes the open selection, so bePublic joins the condition and not the nested where.
  // The nested mapping gets no language entry, unlike the outer selection.
  cases.push_back(
      {"nested selection",
       classes()
           .c("Should")
           .c("NotDependOnAnyTypesThat")
           .c("ResideInNamespace", args(str("App.Data")))
           .c("AndShould")
           .c("BePublic"),
       R"J(element {"select":{"kind":"class","language":"dotnet"},"should":{"all":[{"notDependOnAnyTypesThat":{"kind":"type","where":{"resideInNamespace":"App.Data"}}},{"bePublic":true}]}})J"});
  // A rule given to And or Or adds its condition to the outer one, in call order and from left to
  // right. That works here since all three select the same classes, and the inner rule's Because
  // does not reach the result.
  cases.push_back(
      {"combined rules nest",
       classes()
           .c("Should")
           .c("BeSealed")
           .c("And", args(classes().c("Should").c("BePublic").result()))
           .c("Or", args(classes()
                             .c("Should")
                             .c("BeAbstract")
                             .c("Because", args(str("dropped")))
                             .result())),
       R"J(element {"select":{"kind":"class","language":"dotnet"},"should":{"any":[{"all":[{"beSealed":true},{"bePublic":true}]},{"beAbstract":true}]}})J"});
  // Both chains build an equal selection with a where of its own, so it is written once and just
  // the two conditions are joined under all.
  cases.push_back(
      {"combined selections in another key order",
       types()
           .c("That")
           .c("ArePublic")
           .c("And")
           .c("AreSealed")
           .c("Should")
           .c("BeSealed")
           .c("And", args(types()
                              .c("That")
                              .c("ArePublic")
                              .c("And")
                              .c("AreSealed")
                              .c("Should")
                              .c("BeAbstract")
                              .result())),
       R"J(element {"select":{"kind":"type","language":"dotnet","where":{"all":[{"arePublic":true},{"areSealed":true}]}},"should":{"all":[{"beSealed":true},{"beAbstract":true}]}})J"});
  // The term form lets And bind tighter than Or: public Or sealed And nested becomes any of public
  // and (sealed and nested). The source's predicate is joined in front with all, ShouldNot wraps
  // the whole condition in not, and allowEmpty is set without any call asking for it.
  cases.push_back(
      {"NetArchTest terms, negated condition",
       nat_types()
           .c("That")
           .c("ArePublic")
           .c("Or")
           .c("AreSealed")
           .c("And")
           .c("AreNested")
           .c("ShouldNot")
           .c("BeStatic"),
       R"J(element {"allowEmpty":true,"select":{"kind":"type","language":"dotnet","where":{"all":[{"resideInAssembly":"App"},{"any":[{"arePublic":true},{"all":[{"areSealed":true},{"areNested":true}]}]}]}},"should":{"not":{"beStatic":true}}})J"});
  // With no predicates after the source, its base predicate is the where itself, without an all
  // around a single member. A namespace source becomes a prefix of the full name.
  cases.push_back(
      {"NetArchTest without predicates",
       nat("InNamespace", args(str("App"))).c("Should").c("BeSealed"),
       R"J(element {"allowEmpty":true,"select":{"kind":"type","language":"dotnet","where":{"haveFullNameStartingWith":"App"}},"should":{"beSealed":true}})J"});
  return cases;
}

TEST(ArchunitRules, ElementRules) {
  // Taken by non-const reference so that the chain can be moved out of the case.
  for (RuleCase& c : rule_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(translate(std::move(c.chain)), c.want);
  }
}

TEST(ArchunitRules, ChainReasons) {
  // Built apart from the others, because a loader is a chain start that has no helper.
  Chain loader = start("new ArchLoader()", ChainSelection{ChainSelection::ArchLoader{}});
  struct Case {
    Chain chain;
    std::string want;
  };
  std::vector<Case> cases;
  cases.push_back({std::move(loader), "a loader is not a rule"});
  // A bare selection is a valid argument elsewhere, but as a rule it lacks the part after Should.
  cases.push_back({types().c("That").c("ArePublic"), "the chain has no condition (`Should()...`)"});
  // The conditions are equal and only the kinds, type and class, differ. One rule has one select,
  // so the pair cannot be merged.
  cases.push_back({types()
                       .c("Should")
                       .c("BeSealed")
                       .c("And", args(classes().c("Should").c("BeSealed").result())),
                   "it combines rules that select different objects"});
  cases.push_back({types()
                       .c("Should")
                       .c("BeSealed")
                       .c("And", args(slices()
                                          .c("Matching", args(str("App.(*)")))
                                          .c("Should")
                                          .c("BeFreeOfCycles")
                                          .result())),
                   "it combines an element rule with a slice rule"});
  // The outer chain is complete. The reason speaks of the chain given to And, which has to be a
  // full rule itself.
  cases.push_back(
      {types().c("Should").c("BeSealed").c("And", args(types().c("That").c("ArePublic").result())),
       "the chain has no condition (`Should()...`)"});
  cases.push_back({types().c("Should").c("BeSealed").c("Because", args(number("1"))),
                   "`Because` has no literal reason"});
  cases.push_back(
      {types().c("Should").c("BeSealed").c("Because"), "`Because` has no literal reason"});
  // The message of the failed evaluation wins over the general reason that Because has no literal.
  cases.push_back(
      {types().c("Should").c("BeSealed").c("Because", args(failed("`r` is not a local"))),
       "`r` is not a local"});
  cases.push_back({types().c("Should").c("BeSealed").c("Or", args(str("x"))),
                   "`Or(...)` combines something the importer does not read"});
  // The same argument is accepted after Should. In the selection there is no condition yet that a
  // rule could be combined with.
  cases.push_back({types()
                       .c("That")
                       .c("And", args(types().c("Should").c("BeSealed").result()))
                       .c("Should")
                       .c("BeSealed"),
                   "`And(...)` combines something the importer does not read"});
  // ShouldNot belongs to the NetArchTest chains, so an ArchUnitNET chain treats it like any
  // unknown call.
  cases.push_back({types().c("ShouldNot").c("BeSealed"), "`ShouldNot` has no element key"});
  // Names of types are taken only from a chain with a NetArchTest source, and this one starts at
  // the ArchUnitNET entry.
  cases.push_back({nat_types()
                       .c("That")
                       .c("HaveDependencyOnAny", args(types().c("GetTypes").names()))
                       .c("Should")
                       .c("BeSealed"),
                   "`Types().GetTypes()` is not a NetArchTest selection"});
  // The source is right, but with a condition the chain no longer describes a set of types.
  cases.push_back(
      {nat_types()
           .c("That")
           .c("HaveDependencyOnAny", args(nat_types().c("Should").c("BeSealed").names()))
           .c("Should")
           .c("BeSealed"),
       "`Types.InAssembly(x).Should().BeSealed()` has a condition, so it is not a selection"});
  // The predicate itself translates; it is the configuration's own reader that refuses the
  // finished rule when it is read back under the name probe. Its message is passed on as the
  // reason.
  cases.push_back({types().c("That").c("Exist").c("Should").c("BeSealed"),
                   "invalid configuration: rules.elements[probe].select.where: `exist` is a "
                   "condition; it belongs in `should`, not `select.where`"});
  // A custom predicate in a combined rule marks the whole outer chain as custom, not as a failure
  // to translate.
  cases.push_back(
      {types()
           .c("Should")
           .c("BeSealed")
           .c("And", args(types().c("Should").c("MeetCustomRule", args(null())).result())),
       "custom"});
  // The search also goes through lists among the arguments, here a chain inside a list inside
  // DependOnAny.
  cases.push_back(
      {types()
           .c("That")
           .c("DependOnAny", args(list(args(types().c("FollowCustomPredicate").result()))))
           .c("Should")
           .c("BeSealed"),
       "custom"});
  // The call's name alone decides; the null argument plays no part.
  cases.push_back({nat_types().c("Should").c("MeetCustomRule", args(null())), "custom"});
  cases.push_back({slices().c("Matching", args(number("1"))), "`Matching` has no literal pattern"});
  // The variant with packages is refused under the name Matching, the same reason as for a pattern
  // that is not a string.
  cases.push_back({slices().c("MatchingWithPackages"), "`Matching` has no literal pattern"});
  // Should and its condition are present here, so what is missing is the pattern that defines the
  // slices.
  cases.push_back(
      {slices().c("Should").c("BeFreeOfCycles"), "the slices are not `Matching` a pattern"});
  cases.push_back({slices().c("Matching", args(str("App.(*)"))).c("Should"),
                   "the slice chain has no condition"});
  // The same call is a condition after Should; before it, only the pattern is accepted.
  cases.push_back({slices().c("Matching", args(str("App.(*)"))).c("BeFreeOfCycles"),
                   "`BeFreeOfCycles` has no slice-rule key"});
  // Slice chains take no reason text, although element chains do.
  cases.push_back(
      {slices().c("Matching", args(str("App.(*)"))).c("Should").c("Because", args(str("r"))),
       "`Because` has no slice-rule key"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(translate(std::move(c.chain)), c.want);
  }
  // The enhanced edition turns down a NetArchTest chain that would translate otherwise.
  EXPECT_EQ(translate(nat_types().c("Should").c("BeSealed"), true),
            "the tests use NetArchTest.eNhancedEdition, which is not backwards compatible with "
            "NetArchTest 1.3.2, the version the mapping is proven against");
  // The flag does not touch ArchUnitNET chains. The first seven characters are the word element,
  // enough to show that a rule came out.
  EXPECT_EQ(translate(types().c("Should").c("BeSealed"), true).substr(0, 7), "element");
}

TEST(ArchunitRules, SliceRules) {
  // Two conditions are written as a sequence in call order; the next case shows that a single one
  // is written as a plain string.
  EXPECT_EQ(translate(slices()
                          .c("Matching", args(str("App.(*)")))
                          .c("Should")
                          .c("BeFreeOfCycles")
                          .c("AndShould")
                          .c("NotDependOnEachOther")),
            R"J(slice {"matching":"App.(*)","should":["beFreeOfCycles","notDependOnEachOther"]})J");
  // A later Matching replaces the earlier pattern, just as the last Because wins in element rules.
  EXPECT_EQ(translate(slices()
                          .c("Matching", args(str("A.(*)")))
                          .c("Matching", args(str("App.(*)")))
                          .c("Should")
                          .c("NotDependOnEachOther")),
            R"J(slice {"matching":"App.(*)","should":"notDependOnEachOther"})J");
}

TEST(ArchunitRules, ArchunitPredicates) {
  using F = PredicateForm;
  struct Case {
    std::string name;
    Args arguments;
    F form;
    std::string want;
  };
  std::vector<Case> cases;
  // Collects a case per call. The arguments come by value so that each list can be moved into
  // place.
  auto add = [&](std::string name, Args a, F form, std::string want) {
    cases.push_back({std::move(name), std::move(a), form, std::move(want)});
  };
  add("NotDependOnAny", args(type("A"), type("B")), F::kCondition,
      R"J({"notDependOnAny":["A","B"]})J");
  // A single type still gives a sequence, while a single name such as the one in
  // HaveNameEndingWith below is written as a bare string.
  add("NotDependOnAny", args(type("A")), F::kCondition, R"J({"notDependOnAny":["A"]})J");
  // A list counts as its elements, so this equals passing A and B directly.
  add("DependOnAny", args(list(args(type("A"), type("B")))), F::kSelection,
      R"J({"dependOnAny":["A","B"]})J");
  add("HaveNameEndingWith", args(str("Service")), F::kCondition,
      R"J({"haveNameEndingWith":"Service"})J");
  // A true after the name says that the text is a pattern, and the key changes from haveName to
  // haveNameMatching. In the next case false leaves the key alone and is not written.
  add("HaveName", args(str("Svc.*"), boolean(true)), F::kCondition,
      R"J({"haveNameMatching":"Svc.*"})J");
  add("HaveName", args(str("Svc"), boolean(false)), F::kCondition, R"J({"haveName":"Svc"})J");
  add("HaveName", args(str("A"), str("B")), F::kCondition, R"J({"haveName":["A","B"]})J");
  // Arguments of different kinds can be names together: the assembly gives App, and the number
  // gives its source text as a string.
  add("ResideInAssembly", args(assembly("App"), number("1")), F::kSelection,
      R"J({"resideInAssembly":["App","1"]})J");
  add("AreAbstract", {}, F::kSelection, R"J({"areAbstract":true})J");
  // The predicates inside the argument keep the are form, since they stand in a selection even
  // though the outer call is a condition.
  add("BeAssignableTo", args(types().c("That").c("ArePublic").c("Or").c("AreSealed").result()),
      F::kCondition,
      R"J({"beAssignableTo":{"kind":"type","where":{"any":[{"arePublic":true},{"areSealed":true}]}}})J");
  // The first argument names the attribute and the rest are its values. Plain numbers and booleans
  // keep their YAML type, 0x1 stays a string, null becomes the string "null" and a constant
  // becomes its dotted name.
  add("HaveAttributeWithArguments",
      args(type("Ns.Attr"), str("a"), number("3"), number("0x1"), boolean(true), null(),
           qualified("E.V")),
      F::kCondition,
      R"J({"haveAttributeWithArguments":{"attribute":"Ns.Attr","arguments":["a",3,"0x1",true,"null","E.V"]}})J");
  // Each pair becomes one entry of a mapping, and a type used as a value is written as its full
  // name.
  add("HaveAttributeWithNamedArguments", args(type("Ns.Attr"), tuple(str("Name"), type("Ns.T"))),
      F::kCondition,
      R"J({"haveAttributeWithNamedArguments":{"attribute":"Ns.Attr","arguments":{"Name":"Ns.T"}}})J");
  add("HaveAnyAttributesWithArguments", args(list(args(str("a"), number("-2")))), F::kCondition,
      R"J({"haveAnyAttributesWithArguments":["a",-2]})J");
  add("AdhereToPlantUmlDiagram", args(str("docs/a.puml")), F::kCondition,
      R"J({"adhereToPlantUmlDiagram":"docs/a.puml"})J");
  // A name ending in That without arguments opens a selection, and the caller has to collect its
  // predicates from the calls that follow. With an argument, as in a case below, the same name is
  // refused.
  add("DependOnAnyTypesThat", {}, F::kCondition, "nested DependOnAnyTypesThat");
  // Refusals, one per reason.
  add("BeFrozen", {}, F::kCondition, "`BeFrozen` has no element key");
  add("DependOnAnyTypesThat", args(str("x")), F::kCondition,
      "`DependOnAnyTypesThat` takes its selection from the calls after it");
  add("AreAbstract", args(str("x")), F::kSelection,
      "`AreAbstract` takes arguments the importer does not read");
  add("HaveName", args(type("A")), F::kCondition, "the type `A` is not a name");
  // An empty list flattens to nothing, which must be refused because the key would have no value.
  add("HaveName", args(list({})), F::kCondition, "`HaveName` names nothing");
  add("HaveName", args(failed("`n` is not a local")), F::kCondition, "`n` is not a local");
  add("HaveNameMatching", args(str("a"), str("b")), F::kCondition,
      "`HaveNameMatching` takes one literal pattern");
  add("HaveAttributeWithArguments", {}, F::kCondition,
      "`HaveAttributeWithArguments` names no attribute");
  add("AdhereToPlantUmlDiagram", args(number("1")), F::kCondition,
      "`AdhereToPlantUmlDiagram` takes the diagram's path as a literal");
  add("DependOnAny", args(nat_types().result()), F::kCondition,
      "`Types.InAssembly(x)` is not an ArchUnitNET selection");
  add("DependOnAny", args(types().c("Should").c("BeSealed").result()), F::kCondition,
      "`Types().Should().BeSealed()` is a rule, not a selection");
  // The inner call ends in That and so would open a selection inside the argument, which is not
  // supported there. The reason shows the key with its first letter lowered.
  add("DependOnAny", args(types().c("That").c("ResideInNamespaceTypesThat").result()),
      F::kCondition,
      "`resideInNamespaceTypesThat` inside a selection passed as an argument is not read");
  // A single predicate has no custom outcome, so this layer reports a reason. For a whole chain
  // the same argument gives custom, as checked in the chain cases above.
  add("DependOnAny", args(types().c("That").c("FollowCustomPredicate", args(null())).result()),
      F::kCondition, "stays in ArchUnitNET: custom predicate");
  add("DependOnAny", args(str("A")), F::kCondition,
      "`DependOnAny` is given the string \"A\", which is not a type or a selection");
  // One key holds either a sequence of type names or one selection mapping, so a type with a
  // selection is refused, and so are two selections in the next case.
  add("DependOnAny", args(type("A"), types().result()), F::kCondition,
      "`DependOnAny` mixes selections, or named types with a selection, which one key cannot hold");
  add("DependOnAny", args(types().result(), types().result()), F::kCondition,
      "`DependOnAny` mixes selections, or named types with a selection, which one key cannot hold");
  // Flattening opens one level. The outer list disappears, the empty list inside it remains and is
  // refused as a value, while the type before it is acceptable.
  add("HaveAnyAttributesWithArguments", args(type("A"), list(args(list(args())))), F::kCondition,
      "a list is not an attribute argument value");
  add("HaveAnyAttributesWithNamedArguments", args(str("a")), F::kCondition,
      "the string \"a\" is not a (name, value) pair");
  add("HaveAnyAttributesWithNamedArguments", args(tuple(number("1"), str("a"))), F::kCondition,
      "the number 1 is not an argument name");
  // The pattern is checked while it is translated, so a lookbehind ends here with the checker's
  // own explanation and does not reach a configuration.
  add("HaveNameMatching", args(str("(?<=a)b")), F::kCondition,
      "`(?<=a)b` is not a pattern the importer can check: pattern `(?<=a)b` uses (?<=...) "
      "lookbehind, which "
      "has no linear-time equivalent; rewrite it without lookaround or backreferences");
  for (Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.want);
    // Nesting is left at its default of zero, as if the call stood in an outermost chain.
    EXPECT_EQ(outcome(translate_archunit_predicate(c.name, c.arguments, c.form)), c.want);
  }
}

TEST(ArchunitRules, NetArchTestPredicates) {
  using F = PredicateForm;
  struct Case {
    std::string name;
    Args arguments;
    F form;
    std::string want;
  };
  std::vector<Case> cases;
  // The same collector as in the test above, for a translation whose results depend on letter case
  // and on nested types.
  auto add = [&](std::string name, Args a, F form, std::string want) {
    cases.push_back({std::move(name), std::move(a), form, std::move(want)});
  };
  add("HaveName", args(str("A")), F::kSelection, R"J({"haveName":"A"})J");
  add("DoNotHaveName", args(str("A")), F::kSelection, R"J({"doNotHaveName":"A"})J");
  // NetArchTest matching ignores case here, so each letter becomes a two-letter class. The letter
  // in the escape \d is left alone, as changing it would change its meaning.
  add("HaveNameMatching", args(str("Svc\\d")), F::kCondition,
      R"J({"haveNameMatching":"[Ss][Vv][Cc]\\d"})J");
  // Without a comparison the suffix is matched regardless of case, so it becomes a pattern
  // anchored with $. The next case asks for an ordinal comparison and can use the plain suffix
  // key.
  add("HaveNameEndingWith", args(str("Service")), F::kCondition,
      R"J({"haveNameMatching":"[Ss][Ee][Rr][Vv][Ii][Cc][Ee]$"})J");
  add("HaveNameEndingWith", args(str("Service"), qualified("StringComparison.Ordinal")),
      F::kCondition, R"J({"haveNameEndingWith":"Service"})J");
  // Turning text into a pattern escapes what is special in it: I.x becomes ^[Ii]\.[Xx], so the dot
  // matches only a dot.
  add("HaveNameStartingWith", args(str("I.x"), qualified("StringComparison.OrdinalIgnoreCase")),
      F::kCondition, R"J({"haveNameMatching":"^[Ii]\\.[Xx]"})J");
  add("NotHaveNameStartingWith", args(str("I"), qualified("StringComparison.Ordinal")),
      F::kCondition, R"J({"notHaveNameStartingWith":"I"})J");
  // Here the namespace is a prefix of the full name, so the key differs from the predicate of the
  // same name in ArchUnitNET.
  add("ResideInNamespace", args(str("App.Core")), F::kSelection,
      R"J({"haveFullNameStartingWith":"App.Core"})J");
  add("DoNotResideInNamespace", args(str("App.Core")), F::kSelection,
      R"J({"doNotHaveFullNameStartingWith":"App.Core"})J");
  add("NotResideInNamespace", args(str("App.Core")), F::kCondition,
      R"J({"notHaveFullNameStartingWith":"App.Core"})J");
  // The rule splits by nesting. A type that is not nested is matched by its namespace; a nested
  // one that is public or private is matched through the full name of the type around it.
  add("ResideInNamespaceMatching", args(str("^App")), F::kSelection,
      R"J({"any":[{"all":[{"areNotNested":true},{"resideInNamespaceMatching":"^[Aa][Pp][Pp]"}]},{"all":[{"areNested":true},{"any":[{"arePublic":true},{"arePrivate":true}]},{"areNestedIn":{"kind":"type","where":{"haveFullNameMatching":"^[Aa][Pp][Pp]"}}}]}]})J");
  // The pattern .* also matches an empty text, and it brings a third branch that takes in nested
  // types which are neither public nor private. The pattern in the case before has no such branch.
  add("ResideInNamespaceMatching", args(str(".*")), F::kCondition,
      R"J({"any":[{"all":[{"notBeNested":true},{"resideInNamespaceMatching":".*"}]},{"all":[{"beNested":true},{"any":[{"bePublic":true},{"bePrivate":true}]},{"beNestedIn":{"kind":"type","where":{"haveFullNameMatching":".*"}}}]},{"all":[{"beNested":true},{"notBePublic":true},{"notBePrivate":true}]}]})J");
  // The negation wraps the whole any node; negating the branches one by one would give a different
  // rule. The suffix 1 becomes the pattern 1$, with no letters to widen.
  add("NotResideInNamespaceEndingWith", args(str("1")), F::kCondition,
      R"J({"not":{"any":[{"all":[{"notBeNested":true},{"resideInNamespaceMatching":"1$"}]},{"all":[{"beNested":true},{"any":[{"bePublic":true},{"bePrivate":true}]},{"beNestedIn":{"kind":"type","where":{"haveFullNameMatching":"1$"}}}]}]}})J");
  add("ResideInNamespaceContaining", args(str("9")), F::kSelection,
      R"J({"any":[{"all":[{"areNotNested":true},{"resideInNamespaceMatching":"^.*9.*$"}]},{"all":[{"areNested":true},{"any":[{"arePublic":true},{"arePrivate":true}]},{"areNestedIn":{"kind":"type","where":{"haveFullNameMatching":"^.*9.*$"}}}]}]})J");
  // The text is used as a pattern here, so the dot stays unescaped, unlike in HaveNameStartingWith
  // above.
  add("DoNotResideInNamespaceStartingWith", args(str("A.B")), F::kSelection,
      R"J({"not":{"any":[{"all":[{"areNotNested":true},{"resideInNamespaceMatching":"^[Aa].[Bb]"}]},{"all":[{"areNested":true},{"any":[{"arePublic":true},{"arePrivate":true}]},{"areNestedIn":{"kind":"type","where":{"haveFullNameMatching":"^[Aa].[Bb]"}}}]}]}})J");
  add("AreNotStatic", {}, F::kSelection, R"J({"areNotStatic":true})J");
  add("BeSealed", {}, F::kCondition, R"J({"beSealed":true})J");
  // Nested public is two predicates, so its negation has to be a not around both: a type that is
  // nested but private still satisfies it.
  add("NotBeNestedPublic", {}, F::kCondition,
      R"J({"not":{"all":[{"beNested":true},{"bePublic":true}]}})J");
  add("AreNestedPrivate", {}, F::kSelection,
      R"J({"all":[{"areNested":true},{"arePrivate":true}]})J");
  add("AreInterfaces", {}, F::kSelection, R"J({"are":{"kind":"interface"}})J");
  // A class is taken to be whatever is not an interface. In the next case the two negations cancel
  // out and AreNotClasses becomes a plain are interface.
  add("BeClasses", {}, F::kCondition, R"J({"notBe":{"kind":"interface"}})J");
  add("AreNotClasses", {}, F::kSelection, R"J({"are":{"kind":"interface"}})J");
  // Assignable includes the type itself, so the base is excluded by a second predicate. Without it
  // App.Base would count as inheriting from itself.
  add("Inherit", args(type("App.Base")), F::kCondition,
      R"J({"all":[{"beAssignableTo":["App.Base"]},{"notBe":["App.Base"]}]})J");
  add("DoNotInherit", args(type("App.Base")), F::kSelection,
      R"J({"not":{"all":[{"areAssignableTo":["App.Base"]},{"areNot":["App.Base"]}]}})J");
  add("ImplementInterface", args(type("App.I")), F::kSelection,
      R"J({"implementInterface":["App.I"]})J");
  add("NotHaveCustomAttribute", args(type("App.A")), F::kCondition,
      R"J({"notHaveAnyAttributes":["App.A"]})J");
  // Attributes derived from App.A count too, so the value is a selection of assignable types and
  // not a list with one name as in the case before.
  add("HaveCustomAttributeOrInherit", args(type("App.A")), F::kCondition,
      R"J({"haveAnyAttributes":{"kind":"type","where":{"areAssignableTo":["App.A"]}}})J");
  // A name given twice is written once. The ending (?:$|[.+]) accepts System.Data itself, what
  // lies below it after a dot and types nested in it after a plus, but not System.DataSet.
  add("HaveDependencyOn", args(str("System.Data"), str("System.Data")), F::kCondition,
      R"J({"dependOnAny":{"kind":"type","where":{"haveFullNameMatching":"^(?:System\\.Data)(?:$|[.+])"}}})J");
  // The slash that separates a nested type in NetArchTest names becomes an escaped plus, so A/B is
  // matched as A\+B. Several names are alternatives in one pattern.
  add("NotHaveDependencyOnAny", args(list(args(str("A/B"), str("C")))), F::kCondition,
      R"J({"notDependOnAny":{"kind":"type","where":{"haveFullNameMatching":"^(?:A\\+B|C)(?:$|[.+])"}}})J");
  // Having dependencies other than the names is the opposite of depending only on them, hence the
  // negated key for a call without Not.
  add("HaveDependenciesOtherThan", args(str("A")), F::kCondition,
      R"J({"notOnlyDependOn":{"kind":"type","where":{"haveFullNameMatching":"^(?:A)(?:$|[.+])"}}})J");
  // All needs one dependOnAny per name, joined with all; a single pattern with alternatives would
  // be met by either name. The Not then covers the whole.
  add("NotHaveDependencyOnAll", args(str("A"), str("B")), F::kCondition,
      R"J({"not":{"all":[{"dependOnAny":{"kind":"type","where":{"haveFullNameMatching":"^(?:A)(?:$|[.+])"}}},{"dependOnAny":{"kind":"type","where":{"haveFullNameMatching":"^(?:B)(?:$|[.+])"}}}]}})J");
  // Refusals, one per reason.
  add("HaveName", {}, F::kCondition, "the call has no argument");
  add("HaveName", args(number("1")), F::kCondition, "the number 1 is not a string");
  add("Inherit", args(str("A")), F::kCondition, "the string \"A\" is not a type");
  // Only comparisons that are ordinal or ignore case have a counterpart, so a culture comparison
  // is refused, not approximated.
  add("HaveNameEndingWith", args(str("S"), qualified("StringComparison.InvariantCulture")),
      F::kCondition,
      "the comparison `StringComparison.InvariantCulture` is neither ordinal nor case-insensitive");
  add("ResideInNamespaceMatching", args(str("[a-z]+")), F::kCondition,
      "`[a-z]+` has a letter inside a character class, which cannot be made case-insensitive "
      "without a flag");
  // The two bytes of an accented letter count as a letter inside a class. Outside a class they are
  // copied unchanged, as the pattern test below shows.
  add("HaveNameMatching", args(str("[\xc3\xa9]")), F::kCondition,
      "`[\xc3\xa9]` has a letter inside a character class, which cannot be made case-insensitive "
      "without a flag");
  // The inner message quotes the pattern after its letters were widened, because that is the form
  // the checker sees.
  add("HaveNameMatching", args(str("a(")), F::kCondition,
      "`a(` is not a pattern the importer can check: pattern `[Aa](` is not a valid regular "
      "expression: missing ): [Aa](");
  add("HaveDependencyOnAny", args(number("1")), F::kCondition, "the number 1 is not a string");
  {
    // A selection with a kind and no where stands for every type. Depending on any of those would
    // say nothing, so it is refused.
    model::JsonObject every;
    every.insert("kind", model::JsonValue("type"));
    add("HaveDependencyOn",
        args(EvalResult(CsValue(SelectionTypeNamesValue{model::JsonValue(std::move(every))}))),
        F::kCondition,
        "the types' names come from a selection of every type, which names every dependency");
  }
  // The key exists in the vocabulary under the same name, but the two libraries mean different
  // things by it, so it must not be passed through.
  add("BeImmutable", {}, F::kCondition,
      "`BeImmutable` is NetArchTest's immutability (no public setter, every field non-public, "
      "readonly or const), which is not ArchUnitNET's `BeImmutable`");
  add("OnlyHaveNullableMembers", {}, F::kCondition,
      "`OnlyHaveNullableMembers` asks member nullability, which the graph does not record");
  add("HaveSourceFileNameMatching", args(str("x")), F::kCondition,
      "`HaveSourceFileNameMatching` has no element-rule equivalent");
  for (Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.want);
    // This translation takes plain values, not evaluation results, so the arguments are unwrapped
    // first and no case here may hold a failed one.
    std::vector<CsValue> values;
    for (EvalResult& r : c.arguments) {
      values.push_back(value_of(std::move(r)));
    }
    EXPECT_EQ(outcome(translate_netarchtest_predicate(c.name, values, c.form)), c.want);
  }
}

TEST(ArchunitRules, NetArchTestSelectionNames) {
  // Mixes a literal name with the names of a selection's types, so both forms have to end up in
  // one dependency target.
  Chain chain =
      nat_types()
          .c("That")
          .c("HaveDependencyOn",
             args(str("App.Data"),
                  nat("InNamespace", args(str("App.Core"))).c("That").c("ArePublic").names()))
          .c("Should")
          .c("BeSealed");
  // The target is any of three: the pattern for App.Data, the inner selection's own predicates, or
  // a type nested in one that the inner selection picks. The inner mappings carry the language
  // entry too.
  EXPECT_EQ(
      translate(std::move(chain)),
      R"J(element {"allowEmpty":true,"select":{"kind":"type","language":"dotnet","where":{"all":[{"resideInAssembly":"App"},{"dependOnAny":{"kind":"type","language":"dotnet","where":{"any":[{"haveFullNameMatching":"^(?:App\\.Data)(?:$|[.+])"},{"all":[{"haveFullNameStartingWith":"App.Core"},{"arePublic":true}]},{"areNestedIn":{"kind":"type","language":"dotnet","where":{"all":[{"haveFullNameStartingWith":"App.Core"},{"arePublic":true}]}}}]}}}]}},"should":{"beSealed":true}})J");
  // A dependency on all names would need one predicate per selected type, and those types are not
  // known when the rule is written.
  EXPECT_EQ(translate(nat_types()
                          .c("That")
                          .c("HaveDependencyOnAll", args(nat_types().names()))
                          .c("Should")
                          .c("BeSealed")),
            "`HaveDependencyOnAll` given the names of a selection's types asks a dependency on "
            "each of them, which one selector cannot say");
}

TEST(ArchunitRules, TypesSources) {
  struct Case {
    std::string method;
    Args arguments;
    std::string want;
  };
  std::vector<Case> cases;
  // Two assemblies give a sequence, while a single one in the next case gives a bare string.
  cases.push_back({"InAssemblies", args(list(args(assembly("A"), assembly("B")))),
                   R"J({"resideInAssembly":["A","B"]})J"});
  cases.push_back({"InAssembly", args(assembly("A")), R"J({"resideInAssembly":"A"})J"});
  cases.push_back({"InNamespace", args(str("App")), R"J({"haveFullNameStartingWith":"App"})J"});
  cases.push_back({"InAssembly", args(str("A")), "the string \"A\" is not an assembly"});
  cases.push_back({"InAssembly", args(failed("`a` is not a local")), "`a` is not a local"});
  // An empty list is refused, since dropping the predicate would select every assembly.
  cases.push_back({"InAssemblies", args(list(args())), "`Types.InAssemblies` names no assembly"});
  // The current domain is what the test run loads, which no file names.
  cases.push_back({"InCurrentDomain", {},
                   "`Types.InCurrentDomain()` selects the assemblies loaded while the test runs, "
                   "which no file names; name them with `Types.InAssembly(...)` to import the "
                   "rule"});
  cases.push_back(
      {"FromPath", {}, "`Types.FromPath` reads assemblies from files the rules cannot name"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.want);
    // The outcome has three layers: a failure with a reason, a predicate, or success without a
    // predicate.
    Result<std::optional<YamlNode>> node = translate_types_source(c.method, c.arguments);
    // A source that adds no restriction would print as (all), a text that none of the cases
    // expects.
    EXPECT_EQ(node ? (*node ? json(**node) : "(all)") : node.error().message, c.want);
  }
}

TEST(ArchunitRules, CaseInsensitivePatterns) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"App\\.Core", "[Aa][Pp][Pp]\\.[Cc][Oo][Rr][Ee]"},
      {"\\W\xc3\xa9[0-9_]", "\\W\xc3\xa9[0-9_]"},
      {"(?:ab)|c", "(?:[Aa][Bb])|[Cc]"},
      {"[^a]",
       "`[^a]` has a letter inside a character class, which cannot be made case-insensitive "
       "without a flag"},
      {"\\p{Lu}",
       "`\\p{Lu}` is not a pattern the importer can check: `\\p` cannot be made case-insensitive "
       "letter by letter"},
      {"(\\k<x>)",
       "`(\\k<x>)` is not a pattern the importer can check: `\\k` cannot be made case-insensitive "
       "letter by letter"},
      {"(?<name>a)",
       "`(?<name>a)` is not a pattern the importer can check: `(?<` cannot be made "
       "case-insensitive letter by letter"},
      {"(?i)a",
       "`(?i)a` is not a pattern the importer can check: `(?i` cannot be made case-insensitive "
       "letter by letter"},
      {"\\u00e9",
       "`\\u00e9` is not a pattern the importer can check: `\\u` cannot be made case-insensitive "
       "letter by letter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Returns the rewritten pattern or a reason that quotes the input.
    Result<std::string> out = make_pattern_case_insensitive(c.in);
    EXPECT_EQ(out ? *out : out.error().message, c.want);
  }
}

TEST(ArchunitRules, KeysInForm) {
  using F = PredicateForm;
  struct Case {
    std::string_view key;
    F form;
    Negated negated;
    std::string_view want;
  };
  // A key that begins with a known verb stands alone or after doNot or not; other keys take are or
  // be. The verb is matched as a known word, so implement is recognised but impl becomes areImpl.
  // The empty key leaves the bare are or notBe.
  const std::vector<Case> cases = {
      {"public", F::kSelection, Negated::kNo, "arePublic"},
      {"public", F::kCondition, Negated::kYes, "notBePublic"},
      {"dependOnAny", F::kSelection, Negated::kYes, "doNotDependOnAny"},
      {"dependOnAny", F::kCondition, Negated::kYes, "notDependOnAny"},
      {"implementInterface", F::kSelection, Negated::kNo, "implementInterface"},
      {"implement", F::kSelection, Negated::kYes, "doNotImplement"},
      {"impl", F::kSelection, Negated::kNo, "areImpl"},
      {"", F::kSelection, Negated::kNo, "are"},
      {"", F::kCondition, Negated::kYes, "notBe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(predicate_name_in_form(c.key, c.form, c.negated), c.want) << c.key;
  }
}

// Chains nested in chains end with a reason, however deep, instead of exhausting the stack.
TEST(ArchunitRules, DeepNesting) {
  // The same reason is expected on all three paths below, so they have to share one limit.
  const std::string want = "the chain nests rules and selections more than 256 levels deep";
  EvalResult rule = types().c("Should").c("BeSealed").result();
  EvalResult selection = types().result();
  EvalResult names = nat_types().names();
  // Each turn wraps the earlier value once more, so 5000 turns go far beyond the limit of 256. The
  // three values cover rules given to And, selections given as arguments and names of selected
  // types.
  for (int i = 0; i < 5000; ++i) {
    rule = types().c("Should").c("BeSealed").c("And", args(std::move(rule))).result();
    selection = types().c("That").c("DependOnAny", args(std::move(selection))).result();
    names = nat_types().c("That").c("HaveDependencyOn", args(std::move(names))).names();
  }
  // The chain is taken out of its value and translated directly, as the rule is already the
  // outermost one. The other two are arguments and need an outer chain around them.
  EXPECT_EQ(translate(Chain{std::move(*rule.value().get<ChainValue>())}), want);
  EXPECT_EQ(translate(types().c("Should").c("DependOnAny", args(std::move(selection)))), want);
  EXPECT_EQ(translate(nat_types().c("Should").c("HaveDependencyOn", args(std::move(names)))), want);
}

// Every rule the translation gives out is a rule of a configuration that loads.
TEST(ArchunitRules, RulesReload) {
  std::vector<Chain> chains;
  chains.push_back(
      types().c("That").c("ArePublic").c("Should").c("BeSealed").c("Because", args(str("why"))));
  // Covers a nested selection with two predicates, one of them a name read as a pattern, and an
  // attribute whose argument is a number.
  chains.push_back(classes()
                       .c("That")
                       .c("HaveNameEndingWith", args(str("Service")))
                       .c("Should")
                       .c("NotDependOnAnyTypesThat")
                       .c("HaveFullName", args(str("A.B"), boolean(true)))
                       .c("OrShould")
                       .c("HaveAttributeWithArguments", args(type("Ns.Attr"), number("3"))));
  // Covers the larger shapes in one rule: the split by nesting, a negated pair, a dependency on
  // all names and a whole condition under not.
  chains.push_back(nat_types()
                       .c("That")
                       .c("ResideInNamespaceMatching", args(str("App\\..*")))
                       .c("Or")
                       .c("AreNotNestedPublic")
                       .c("ShouldNot")
                       .c("HaveDependencyOnAll", args(str("A"), str("B")))
                       .c("Or")
                       .c("Inherit", args(type("App.Base"))));
  // The target of the dependency is itself a selection, so the reader has to accept mappings
  // nested several levels deep.
  chains.push_back(
      nat_types()
          .c("That")
          .c("HaveDependencyOn", args(nat_types().c("That").c("AreInterfaces").names()))
          .c("Should")
          .c("HaveCustomAttributeOrInherit", args(type("App.A")))
          .c("And")
          .c("BeClasses"));
  // The only slice chain in the list; the two counts at the end depend on that.
  chains.push_back(slices().c("Matching", args(str("App.(*)"))).c("Should").c("BeFreeOfCycles"));
  for (RuleCase& c : rule_cases()) {
    chains.push_back(std::move(c.chain));
  }
  std::vector<YamlNode> element_rules, slice_rules;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    ChainTranslation t = translate_rule_chain({}, chains[i].value);
    // The entries are filled for these two kinds only, so the test stops here with the outcome as
    // its message when a chain is refused.
    ASSERT_TRUE(t.kind == ChainTranslation::Kind::kElementRule ||
                t.kind == ChainTranslation::Kind::kSliceRule)
        << i << ": " << outcome(t);
    // The translation gives out a rule without a name. It is put first here, and the index in it
    // leads from a loader message back to the chain.
    std::vector<YamlPair> pairs;
    pairs.push_back(YamlPair{"name", YamlNode::string("rule-" + std::to_string(i))});
    for (YamlPair& p : t.entries) {
      pairs.push_back(std::move(p));
    }
    (t.kind == ChainTranslation::Kind::kElementRule ? element_rules : slice_rules)
        .push_back(build_yaml_map(std::move(pairs)));
  }
  std::vector<YamlPair> rules;
  rules.push_back(YamlPair{"elements", build_yaml_seq(std::move(element_rules))});
  rules.push_back(YamlPair{"slices", build_yaml_seq(std::move(slice_rules))});
  YamlDocument document;
  // The document is written the way an imported configuration is, with the schema entry before the
  // rules.
  document.entries.push_back(YamlPair{"$schema", YamlNode::string(std::string(kConfigSchemaUrl))});
  document.entries.push_back(YamlPair{"rules", build_yaml_map(std::move(rules))});
  const std::string text = write_yaml_document(document);
  // An empty folder serves as the root, so the result depends on the text alone.
  const base::testing::TempFolder empty("aw-archunit-rules");
  const std::string folder = empty.root().string();
  // An empty optional means that the text loaded again; otherwise it differs from nullopt and the
  // text is printed.
  EXPECT_EQ(reload_imported_configuration(text, folder), std::nullopt) << text;
  // The loader keeps the rules as written; the rule readers then read every one of them.
  config::LoadOptions options;
  options.root = folder;
  Result<config::Configuration> loaded = config::load_configuration_from_text(
      text, config::ConfigurationFormat::kYaml, folder, options);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  // The rule readers take a JSON array, so the loaded rules of one family are put back into one by
  // their stored values.
  auto as_list = [](const std::vector<config::ArchitectureRule>& family) {
    model::JsonArray out;
    for (const config::ArchitectureRule& r : family) {
      out.emplace_back(model::JsonValue(r.value));
    }
    return model::JsonValue(std::move(out));
  };
  Result<std::vector<config::ElementRule>> elements =
      config::read_element_rules(as_list(loaded->elements));
  ASSERT_TRUE(elements.has_value()) << elements.error().message;
  // Every chain but the single slice chain has to come back as an element rule, so a rule that was
  // dropped on the way would show up here.
  EXPECT_EQ(elements->size(), chains.size() - 1);
  Result<std::vector<config::SliceRule>> slice_list =
      config::read_slice_rules(as_list(loaded->slices));
  ASSERT_TRUE(slice_list.has_value()) << slice_list.error().message;
  EXPECT_EQ(slice_list->size(), 1u);
}

}  // namespace
}  // namespace aw::cli
