// The C# test importer's searches over parsed test code (assertions, result checks, loader
// chains), its rule names and location texts, and the files a run reads.
#include "cli/commands/import/archunit_search.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/commands/import/archunit_names.h"
#include "cli/commands/import/cs_syntax.h"
#include "config/testing/temp_tree.h"

namespace aw::cli {
namespace {

using K = CsExpr::Kind;
using config::testing::TempTree;

// The statements of `void M() { body }` in a class, parsed.
CsFileModel parse_body(const std::string& body) {
  // The line break after the body keeps the closing braces in force even when a body ends in a
  // line comment.
  const std::string text = "class T { void M() {\n" + body + "\n} }\n";
  std::variant<CsFileModel, CsParseError> model = parse_cs_for_import(text, "T.cs");
  // A gtest ASSERT needs a function that returns void, so this is an EXPECT. After a parse error
  // the `std::get` below throws, and gtest reports that as a failure of the running test.
  EXPECT_TRUE(std::holds_alternative<CsFileModel>(model));
  return std::get<CsFileModel>(std::move(model));
}

// `Assert.True(x);` is an expression statement and is searched through `expr`; `var r = ...;`
// keeps what is searched in `value`. The result refers into the statement, so the parsed model has
// to outlive it.
const CsExpr& searched(const CsStatement& s) {
  return s.kind == CsStatement::Kind::kExpression ? s.expr : s.value;
}

// Writes each finding as name(arguments), then "!" if the rule is expected broken, then the chain
// in angle brackets. Findings of all statements of the body are joined by one space, so a single
// string checks their number, order and content.
std::string findings_text(const std::string& body, const AssertingExtensions& extensions) {
  CsFileModel model = parse_body(body);
  std::string out;
  for (const CsStatement& s : model.types.at(0).methods().at(0).statements) {
    // A fresh list for each statement: `find_assertions` appends, so a shared list would print the
    // earlier findings again.
    std::vector<AssertionFinding> found;
    find_assertions(searched(s), false, extensions, found);
    for (const AssertionFinding& f : found) {
      std::string args;
      for (const CsArgument& a : f.arguments) {
        // Joined by a comma without a space, unlike the separator inside rendered C#.
        args += (args.empty() ? "" : ",") + render_cs_expression(a.value);
      }
      out += (out.empty() ? "" : " ") + f.name + "(" + args + ")" + (f.expects_failure ? "!" : "") +
             "<" + render_cs_expression(f.chain) + ">";
    }
  }
  return out;
}

// Covers three sources of the expected failure: the assertion's own name, the negations around it
// and the flag of an extension method. They combine by flipping, so
// `Assert.False(!rule.HasNoViolations(a))` flips twice and ends without "!".
TEST(ArchunitSearch, AssertionsAndWhetherTheyExpectTheRuleBroken) {
  struct Case {
    std::string body;
    std::string want;  // name(arguments), "!" when the rule is expected broken, <chain>
  };
  // Comparing with a literal flips only where it negates: `== false` and `!= true` do, `!= false`
  // does not. `CheckRule(Architecture, rule)` is reported as `Check` on its second argument, which
  // then no longer counts among the arguments; with one argument there is no finding. `Evaluate`
  // and `Assert.Equal(1, 2)` assert no rule.
  const Case cases[] = {
      {"Types().Should().BeSealed().Check(Architecture);",
       "Check(Architecture)<Types().Should().BeSealed()>"},
      {"rule.AssertOnlyViolations(Architecture);", "AssertOnlyViolations(Architecture)!<rule>"},
      {"rule.AssertAnyViolations(a);", "AssertAnyViolations(a)!<rule>"},
      {"Assert.False(rule.HasNoViolations(a));", "HasNoViolations(a)!<rule>"},
      {"Assert.IsFalse(rule.HasNoViolations(a));", "HasNoViolations(a)!<rule>"},
      {"Assert.False(!rule.HasNoViolations(a));", "HasNoViolations(a)<rule>"},
      {"Assert.True(rule.HasNoViolations(a) == false);", "HasNoViolations(a)!<rule>"},
      {"Assert.True(rule.HasNoViolations(a) != true);", "HasNoViolations(a)!<rule>"},
      {"Assert.True(rule.HasNoViolations(a) != false);", "HasNoViolations(a)<rule>"},
      {"Assert.That(rule.HasNoViolations(a) is false);", "HasNoViolations(a)!<rule>"},
      {"Assert.ThrowsAny(() => rule.Check(a));", "Check(a)!<rule>"},
      {"rule.HasNoViolations(a).Should().BeFalse();", "HasNoViolations(a)!<rule>"},
      {"rule.HasNoViolations(a).ShouldBeTrue();", "HasNoViolations(a)<rule>"},
      {"ArchRuleAssert.CheckRule(Architecture, rule);", "Check(Architecture)<rule>"},
      {"ArchRuleAssert.FulfilsRule(a, Slices().Matching(\"A.(*)\"));",
       "Check(a)<Slices().Matching(\"A.(*)\")>"},
      {"ArchRuleAssert.CheckRule(rule);", ""},
      {"var r = Types.InAssembly(x).Should().BeSealed().GetResult();",
       "GetResult()<Types.InAssembly(x).Should().BeSealed()>"},
      {"rule.ShouldHold(a); rule.ShouldBreak(a);", "ShouldHold(a)<rule> ShouldBreak(a)!<rule>"},
      {"Assert.False(rule.ShouldBreak(a));", "ShouldBreak(a)<rule>"},
      {"Log(rule.Check(a), other.AssertNoViolations(b));",
       "Check(a)<rule> AssertNoViolations(b)<other>"},
      {"Assert.Equal(1, 2); var x = rule.Evaluate(a);", ""},
  };
  // The flag is where the flipping starts: `ShouldBreak` begins at true, so
  // `Assert.False(rule.ShouldBreak(a))` turns it to false and the wanted text has no "!".
  const AssertingExtensions extensions{{"ShouldHold", false}, {"ShouldBreak", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(findings_text(c.body, extensions), c.want);
  }
}

// Expects 0 or 1 for a verdict on the target, 2 when the target is not asserted and 3 when it is
// only compared with another result.
TEST(ArchunitSearch, ResultPolarity) {
  struct Case {
    std::string statement;
    int want;
  };
  // In `Assert.NotEqual(false, !result.IsSuccessful)` the negated value must differ from false, so
  // it is true and the result itself is false: 1. Printing the target asserts nothing (2), and so
  // does comparing another result with a flag, because the target does not occur there.
  const Case cases[] = {
      {"Assert.True(result.IsSuccessful);", 0},
      {"Assert.False(result.IsSuccessful);", 1},
      {"Assert.IsTrue(!result.IsSuccessful);", 1},
      {"Assert.That(result.IsSuccessful is false);", 1},
      {"result.IsSuccessful.Should().BeTrue();", 0},
      {"result.IsSuccessful.Should().BeFalse();", 1},
      {"result.IsSuccessful.ShouldBeFalse();", 1},
      {"Assert.True(other.IsSuccessful);", 2},
      {"Console.WriteLine(result.IsSuccessful);", 2},
      {"Assert.Equal(false, result.IsSuccessful);", 1},
      {"Assert.Equal(result.IsSuccessful, true);", 0},
      {"Assert.AreNotEqual(true, result.IsSuccessful);", 1},
      {"Assert.NotEqual(false, !result.IsSuccessful);", 1},
      {"Assert.Equal(other.IsSuccessful, result.IsSuccessful);", 3},
      {"Assert.Equal(other.IsSuccessful, flag);", 2},
  };
  // Built apart from the parsed statements, so a match has to come from equal content and not from
  // being the same node.
  const CsExpr target = is_successful_target("result");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    CsFileModel model = parse_body(c.statement);
    // Only the first statement is checked, so each case must be a single statement. `s` refers
    // into `model`, which has to live until the check is done.
    const CsStatement& s = model.types.at(0).methods().at(0).statements.at(0);
    EXPECT_EQ(success_assertion_polarity(searched(s), target, false), c.want);
  }
}

// A chain is reported once, at its outermost call, and not again for the shorter chains inside it.
TEST(ArchunitSearch, LoaderChains) {
  struct Case {
    std::string statement;
    std::string want;  // the chains found, rendered, joined with " | "
  };
  // A bare `new ArchLoader()` has no call on it and is not a chain. Chains in call arguments,
  // constructor arguments and lambda bodies are found, while one inside an array initializer is
  // not. Matching goes by the last part of the type name, so the qualified `ArchLoader` counts and
  // `OtherLoader` does not.
  const Case cases[] = {
      {"var a = new ArchLoader().LoadAssemblies(x, y).Build();",
       "new ArchLoader().LoadAssemblies(x, y).Build()"},
      {"var a = new ArchUnitNET.Loader.ArchLoader().Build();",
       "new ArchUnitNET.Loader.ArchLoader().Build()"},
      {"var a = new ArchLoader();", ""},
      {"Use(new ArchLoader().LoadAssembly(x).Build(), new ArchLoader().Build());",
       "new ArchLoader().LoadAssembly(x).Build() | new ArchLoader().Build()"},
      {"var a = new[] { new ArchLoader().Build() };", ""},
      {"Func<Architecture> f = () => new ArchLoader().Build();", "new ArchLoader().Build()"},
      {"var w = new Wrapper(new ArchLoader().Build()).Architecture;", "new ArchLoader().Build()"},
      {"var a = new OtherLoader().Build();", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    CsFileModel model = parse_body(c.statement);
    // The pointers refer into `model`, so they are rendered before this iteration ends.
    std::vector<const CsExpr*> found;
    for (const CsStatement& s : model.types.at(0).methods().at(0).statements) {
      find_loader_chains(searched(s), false, found);
    }
    std::string got;
    for (const CsExpr* e : found) {
      got += (got.empty() ? "" : " | ") + render_cs_expression(*e);
    }
    EXPECT_EQ(got, c.want);
  }
}

// Builds `target.name()` without arguments. Each call adds two levels to the tree, an invocation
// over a member access, and the target is moved in, so growing a long chain copies no subtree.
CsExpr call_on(CsExpr target, std::string name) {
  CsExpr access = CsExpr::leaf(K::kMemberAccess, std::move(name));
  access.first = std::make_unique<CsExpr>(std::move(target));
  CsExpr call = CsExpr::leaf(K::kInvocation, {});
  call.first = std::make_unique<CsExpr>(std::move(access));
  return call;
}

// A chain of 100,000 fluent calls is searched without running out of stack.
TEST(ArchunitSearch, LongChains) {
  // The number has to stay even: the same count of negations is put around the target below and
  // they cancel in pairs, which gives the expected polarity 0. An odd number would give 1.
  constexpr int kCalls = 100000;
  // `Check` is the innermost call, so the search must go down through all the `And` calls wrapped
  // around it before it finds the assertion.
  CsExpr rule = call_on(CsExpr::leaf(K::kName, "rule"), "Check");
  CsExpr loader = CsExpr::leaf(K::kNew, {});
  // No parser builds this tree, so the type reference that marks the loader is filled in by hand.
  loader.type = CsTypeRef{{{"ArchLoader", 0}}, "ArchLoader", false};
  CsExpr negations = is_successful_target("result");
  for (int i = 0; i < kCalls; ++i) {
    rule = call_on(std::move(rule), "And");
    loader = call_on(std::move(loader), "LoadAssembly");
    CsExpr n = CsExpr::leaf(K::kNot, {});
    n.first = std::make_unique<CsExpr>(std::move(negations));
    negations = std::move(n);
  }
  std::vector<AssertionFinding> found;
  find_assertions(rule, false, {}, found);
  // An ASSERT, because the next line reads `found[0]`, which does not exist in an empty list.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Check");
  std::vector<const CsExpr*> loaders;
  find_loader_chains(loader, false, loaders);
  // All the nested `LoadAssembly` calls form one chain, so there is one entry and not one per
  // call.
  EXPECT_EQ(loaders.size(), 1u);
  EXPECT_EQ(success_assertion_polarity(negations, is_successful_target("result"), false), 0);
}

TEST(ArchunitSearch, RuleChainTexts) {
  struct Case {
    std::string_view text;
    bool want;
  };
  // An entry point counts only with its bracket: `Types()` matches, `Types` and `TypesOf()` do
  // not. `.Should()` and `.ShouldNot()` count on any receiver, so `x.Should().Be()` is accepted
  // although `x` says nothing.
  const Case cases[] = {
      {"Types()", true},
      {"Classes().That()", true},
      {"PropertyMembers()", true},
      {"x.Should().Be()", true},
      {"x.ShouldNot().Be()", true},
      {"Slices().Matching()", true},
      {"Types.InNamespace(n)", true},
      {"TypesOf()", false},
      {"Types", false},
      {"rule", false},
      {"Helper(a)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_looks_like_rule_chain(c.text), c.want);
  }
}

TEST(ArchunitNames, KebabCase) {
  struct Case {
    std::string_view in, want;
  };
  // A run of capitals stays one word up to the capital that starts the next, so `XMLReaderRule`
  // splits before `Reader`. A digit belongs to the word before it (`layer2`). Runs of underscores,
  // hyphens and spaces give one hyphen, and none is left at either end. Letters outside ASCII
  // split and turn to lower case too.
  const Case cases[] = {
      {"DomainShouldNotDependOnInfrastructure", "domain-should-not-depend-on-infrastructure"},
      {"Domain_should_not_depend_on_Infrastructure", "domain-should-not-depend-on-infrastructure"},
      {"XMLReaderRule", "xml-reader-rule"},
      {"Layer2Rule", "layer2-rule"},
      {"__Leading--and trailing__", "leading-and-trailing"},
      {"layers", "layers"},
      {"ÜberDomäneRegel", "über-domäne-regel"},
      {"ΣύνολοΚανόνων", "σύνολο-κανόνων"},
      {"İstanbul", "i\xcc\x87stanbul"},  // the full lower-case mapping: two characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(kebab_case_name(c.in), c.want);
  }
}

// The order of these calls matters, since each one adds the name it gives to `used`. The second
// call takes `layers-2`, so the third, which asks for that very name, gets a suffix of its own:
// `layers-2-2`. The fourth finds `layers` and `layers-2` taken and gets `layers-3`.
TEST(ArchunitNames, UniqueNames) {
  std::set<std::string> used;
  EXPECT_EQ(unique_rule_name("layers", used), "layers");
  EXPECT_EQ(unique_rule_name("layers", used), "layers-2");
  EXPECT_EQ(unique_rule_name("layers-2", used), "layers-2-2");
  EXPECT_EQ(unique_rule_name("layers", used), "layers-3");
}

// The folder's text is put in front of every file name, also of one that begins with it.
TEST(ArchunitNames, LocationTexts) {
  struct Case {
    std::string_view dir_text, file, want_path, want_file;
  };
  // An empty folder text adds no slash, while "." is kept as it stands and gives
  // `./LayerTests.cs`.
  const Case cases[] = {
      {"Architecture", "ArchitectureTests.cs", "Architecture/ArchitectureTests.cs",
       "ArchitectureTests.cs"},
      {"tests", "Arch/LayerTests.cs", "tests/Arch/LayerTests.cs", "LayerTests.cs"},
      {"", "Arch/LayerTests.cs", "Arch/LayerTests.cs", "LayerTests.cs"},
      {".", "LayerTests.cs", "./LayerTests.cs", "LayerTests.cs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = archunit_location_path(c.dir_text, c.file);
    EXPECT_EQ(path, c.want_path);
    // Takes the joined path, so the file name must come out the same however many folders stand
    // before it.
    EXPECT_EQ(location_file_name(path), c.want_file);
  }
}

TEST(ArchunitNames, FilesOfARun) {
  TempTree tree;
  tree.write("Shop.sln", "");
  // Below `tests` only two files are to be read: `A.cs` and `Sub/Rules.CS`, whose extension
  // differs in case. The others lie in build, package, result or dot folders, have no name before
  // the extension, or are no C# files.
  for (const char* name : {"tests/A.cs", "tests/Sub/Rules.CS", "tests/.cs", "tests/bin/X.cs",
                           "tests/obj/Y.cs", "tests/.git/Z.cs", "tests/node_modules/W.cs",
                           "tests/TestResults/V.cs", "tests/packages/U.cs", "tests/.hidden/T.cs",
                           "tests/notes.txt", "src/Order.cs", "src/Api/Home.cs", "lib/Extra.cs"}) {
    tree.write(name, "class C {}");
  }
  const std::string dir = tree.path("tests");
  std::vector<std::string> tests;
  for (const SourceFileEntry& e : collect_test_files(dir)) {
    tests.push_back(e.display);
  }
  // Test files are displayed relative to the folder that was searched, and comparing vectors also
  // fixes their order.
  EXPECT_EQ(tests, (std::vector<std::string>{"A.cs", "Sub/Rules.CS"}));
  // The solution folder, a --sources folder holding DIR, and a folder given twice: no file
  // twice and no test file read as a declaration.
  std::vector<std::string> declarations;
  for (const SourceFileEntry& e : collect_declaration_files(
           {tree.root(), tree.path("src"), tree.path("lib"), tree.path("lib")}, dir)) {
    declarations.push_back(e.display);
  }
  // The order is that of the paths, not of the folders passed in: `lib` comes first although the
  // root and `src` were given before it. These texts carry the folder, unlike those of the test
  // files.
  EXPECT_EQ(declarations,
            (std::vector<std::string>{tree.path("lib/Extra.cs"), tree.path("src/Api/Home.cs"),
                                      tree.path("src/Order.cs")}));
  EXPECT_TRUE(path_lies_inside(tree.path("tests/A.cs"), dir));
  // `tests2` begins with the same characters as `tests`, so a plain text prefix is not enough: the
  // match has to end at a path separator.
  EXPECT_FALSE(path_lies_inside(tree.path("tests2/A.cs"), dir));
  EXPECT_FALSE(path_lies_inside(tree.path("tests"), dir + "/A"));
}

}  // namespace
}  // namespace aw::cli
