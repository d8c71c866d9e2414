// Layer and top-level package rules drawn from small graphs, and their text read back by the
// YAML reader.
#include "cli/commands/author/init_graph.h"

#include <gtest/gtest.h>

#include "config/yaml_value.h"

namespace aw::cli {
namespace {

// An empty list leaves the namespaces field at its default, so a module can be known by its
// project file alone, as the project tests below need.
model::Module dotnet_module(std::string source,
                            std::vector<std::string> namespaces,
                            std::optional<std::string> project = std::nullopt) {
  model::Module m;
  m.source = std::move(source);
  m.language = model::Language::kDotnet;
  if (!namespaces.empty()) {
    m.namespaces = std::move(namespaces);
  }
  m.project = std::move(project);
  return m;
}

// Each import becomes a dependency with just its resolved path set. That path, with the module's
// own source, is what places both ends of an import in a package.
model::Module python_module(std::string source, std::vector<std::string> imports = {}) {
  model::Module m;
  m.source = std::move(source);
  m.language = model::Language::kPython;
  for (std::string& target : imports) {
    model::Dependency d;
    d.resolved = std::move(target);
    m.dependencies.push_back(std::move(d));
  }
  return m;
}

// Keeps the order of the rules, so comparing the result with a list also checks the order in which
// the rules are proposed.
std::vector<std::string> names_of(const std::vector<ProposedRule>& rules) {
  std::vector<std::string> out;
  for (const ProposedRule& r : rules) {
    out.push_back(r.name);
  }
  return out;
}

// The entry as the YAML reader sees it, under a list as in the configuration.
model::JsonValue read_entry(const ProposedRule& rule) {
  // A rule's text already starts with six spaces, so it nests under a top-level key as it stands.
  // Reading it back checks quoting and escaping together: an assertion sees the pattern a consumer
  // would get, not its escaped spelling. A failed read is recorded with the text that caused it.
  Result<model::JsonValue> value = config::yaml_to_json_value("list:\n" + rule.text);
  EXPECT_TRUE(value.has_value()) << rule.text;
  return value.has_value() ? value->find("list")->as_array().at(0) : model::JsonValue();
}

TEST(InitGraph, TestNamesAndLayerSegments) {
  struct Case {
    std::string_view name;
    bool test;
    std::optional<std::pair<std::string, std::size_t>> split;
  };
  // The first layer segment decides: "Shop.Web.Domain" splits at Web, index 3, although Domain is
  // further inward. The two functions answer independently, so "Shop.Domain.Tests" is a test name
  // and still splits. Case matters to both: "Contest" and "latest" end in a lowercase "test" and
  // do not count, and "domain" is no layer. "Tes" is shorter than the suffix itself, which a
  // comparison from the end has to survive.
  const Case cases[] = {
      {"Shop.Domain.Orders", false, std::make_pair(std::string("Shop"), std::size_t{0})},
      {"Domain.Events", false, std::make_pair(std::string(""), std::size_t{0})},
      {"Shop.Web.Domain", false, std::make_pair(std::string("Shop"), std::size_t{3})},
      {"Shop.Domain.Tests", true, std::make_pair(std::string("Shop"), std::size_t{0})},
      {"Shop.IntegrationTest.Domain", true,
       std::make_pair(std::string("Shop.IntegrationTest"), std::size_t{0})},
      {"Shop.Contest.Domain", false, std::make_pair(std::string("Shop.Contest"), std::size_t{0})},
      {"Shop.latest.Domain", false, std::make_pair(std::string("Shop.latest"), std::size_t{0})},
      {"Test.Domain", true, std::make_pair(std::string("Test"), std::size_t{0})},
      {"Tes.Domain", false, std::make_pair(std::string("Tes"), std::size_t{0})},
      {"Shop.domain", false, std::nullopt},
      {"Shop.Core", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_test_name(c.name), c.test);
    EXPECT_EQ(split_at_layer_segment(c.name), c.split);
  }
}

TEST(InitGraph, LayerRulesFromNamespaces) {
  // Shop reaches Domain, Application and Web, while Other has one layer and so no pair to order.
  // Shop.Web.Tests brings no layer that Shop.Web.Api does not already give.
  const std::vector<model::Module> modules = {
      dotnet_module("src/Order.cs", {"Shop.Domain.Orders"}),
      dotnet_module("src/Svc.cs", {"Shop.Application"}),
      dotnet_module("src/Api.cs", {"Shop.Web.Api", "Shop.Web.Tests"}),
      dotnet_module("src/Only.cs", {"Other.Domain"}),
  };
  const std::vector<LayerCandidate> candidates = find_layer_candidates(modules);
  ASSERT_EQ(candidates.size(), 1u);
  // Index 2 is missing because no module lies in Infrastructure. The rules then name just the
  // layers that occur.
  EXPECT_EQ(candidates[0], (LayerCandidate{"Shop", {0, 1, 3}, LayerOrigin::kNamespaces}));
  const std::vector<ProposedRule> rules = write_layer_rules(candidates);
  // Three layers give two rules: Web is the outermost one here and has nothing further out to be
  // kept from. With a single candidate the names carry no prefix.
  ASSERT_EQ(names_of(rules), (std::vector<std::string>{"domain-not-to-outer-layers",
                                                       "application-not-to-outer-layers"}));
  // The whole text is pinned, including its indentation and final line break. A backslash is
  // escaped twice: four in this C++ literal are two in the YAML and one in the pattern that is
  // read back.
  EXPECT_EQ(rules[0].text,
            "      - name: domain-not-to-outer-layers\n"
            "        comment: \"Domain is an inner layer: it never depends on Application, Web, "
            "which depend on it.\"\n"
            "        fix: \"Declare what Domain needs as an abstraction in Domain and implement "
            "it in the outer layer; never add a ProjectReference from Domain to Application, "
            "Web.\"\n"
            "        severity: error\n"
            "        from: { language: dotnet, namespace: \"^Shop\\\\.Domain(\\\\.|$)\", "
            "namespaceNot: \"(^|\\\\.)[A-Za-z0-9_]*Tests?(\\\\.|$)\" }\n"
            "        to: { namespace: \"^Shop\\\\.(Application|Web)(\\\\.|$)\", namespaceNot: "
            "\"(^|\\\\.)[A-Za-z0-9_]*Tests?(\\\\.|$)\" }\n");
  // Application has one outer layer left, so its target is written without the group that Domain's
  // "(Application|Web)" needs.
  const model::JsonValue entry = read_entry(rules[1]);
  EXPECT_EQ(entry.find("to")->find("namespace")->as_string(), "^Shop\\.Web(\\.|$)");
}

TEST(InitGraph, ProjectsOnlyWithoutNamespaceCandidatesAndSuffixes) {
  // Namespaces name one layer each, so the project names decide.
  const std::vector<model::Module> by_projects = {
      dotnet_module("a.cs", {"Shop.Domain"}, "src/Shop.Domain/Shop.Domain.csproj"),
      dotnet_module("b.cs", {}, "src/Shop.Infrastructure/Shop.Infrastructure.fsproj"),
      dotnet_module("c.cs", {}, "src/Shop.Tests/Shop.Web.Tests.csproj"),
  };
  // Domain (0) and Infrastructure (2) make one rule. Had the test project Shop.Web.Tests counted,
  // Web would be a third layer and Infrastructure would get a rule of its own.
  const std::vector<ProposedRule> rules = write_layer_rules(find_layer_candidates(by_projects));
  ASSERT_EQ(rules.size(), 1u);
  const model::JsonValue entry = read_entry(rules[0]);
  // The pattern looks at the file name, whatever folder it is in, and takes any lowercase
  // extension ending in "proj", so .csproj and .fsproj both match. The project form carries no
  // namespaceNot.
  EXPECT_EQ(entry.find("from")->find("project")->as_string(), "(^|/)Shop\\.Domain\\.[a-z]+proj$");
  EXPECT_EQ(entry.find("to")->find("project")->as_string(),
            "(^|/)Shop\\.Infrastructure\\.[a-z]+proj$");
  EXPECT_EQ(entry.find("to")->find("namespaceNot"), nullptr);

  // Two candidates: every name carries the slug of its prefix but the empty prefix's.
  const std::vector<model::Module> several = {
      dotnet_module("a.cs", {"Billing.Domain", "Billing.Web"}),
      dotnet_module("b.cs", {"Shop+.Core$.Domain", "Shop+.Core$.Application"}),
      dotnet_module("c.cs", {"Domain.X", "Application.Y"}),
  };
  const std::vector<ProposedRule> named = write_layer_rules(find_layer_candidates(several));
  // The rules come in order of prefix, with the empty one first. "Shop+.Core$" becomes
  // "shop-core": the run "+." turns into one "-", and the "$" at the end leaves none.
  EXPECT_EQ(names_of(named), (std::vector<std::string>{"domain-not-to-outer-layers",
                                                       "domain-not-to-outer-layers-in-billing",
                                                       "domain-not-to-outer-layers-in-shop-core"}));
  // The characters "+", "." and "$" of the prefix are escaped, so they match themselves instead of
  // acting as pattern operators.
  EXPECT_EQ(read_entry(named[2]).find("from")->find("namespace")->as_string(),
            "^Shop\\+\\.Core\\$\\.Domain(\\.|$)");
}

TEST(InitGraph, PackageOfAPath) {
  struct Case {
    std::string_view path;
    std::vector<std::string> roots;
    std::optional<TopLevelPackage> want;
  };
  // A root matches whole segments, so "srcx" is not under "src", and a file right below a root has
  // no package. Of two nested roots the deeper one wins in either order. A name must look like a
  // Python identifier: a hyphen or a leading digit rules it out, and a non-ASCII digit may follow
  // a letter but not come first. The last path is split into two literals because the "a" would
  // otherwise be read as part of the hex escape.
  const Case cases[] = {
      {"src/app/x.py", {"src"}, TopLevelPackage{"src/app", "app"}},
      {"srcx/app/x.py", {"src"}, std::nullopt},
      {"src", {"src"}, std::nullopt},
      {"src/x.py", {"src"}, std::nullopt},
      {"src/py/app/x.py", {"src", "src/py"}, TopLevelPackage{"src/py/app", "app"}},
      {"src/py/app/x.py", {"src/py", "src"}, TopLevelPackage{"src/py/app", "app"}},
      {"app/x.py", {"."}, TopLevelPackage{"app", "app"}},
      {"setup.py", {"."}, std::nullopt},
      {"my-tool/x.py", {"."}, std::nullopt},
      {"2fa/x.py", {"."}, std::nullopt},
      {"_p9/x.py", {"."}, TopLevelPackage{"_p9", "_p9"}},
      {"café/x.py", {"."}, TopLevelPackage{"café", "café"}},
      {"a\xd9\xa3/x.py", {"."}, TopLevelPackage{"a\xd9\xa3", "a\xd9\xa3"}},  // Arabic-Indic 3
      {"\xd9\xa3"
       "a/x.py",
       {"."},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(top_level_package_of(c.path, c.roots), c.want);
  }
}

TEST(InitGraph, PackageRules) {
  // a imports b and b imports c: c sits below a and b, b below a.
  const std::vector<model::Module> chain = {
      python_module("a/x.py", {"b/x.py"}),
      python_module("b/x.py", {"c/x.py"}),
      python_module("c/x.py"),
      python_module("setup.py", {"a/x.py"}),
  };
  // The import in setup.py counts for nothing: the file sits right below the root and belongs to
  // no package, so a gets no dependents and no rule.
  const std::vector<ProposedRule> rules = write_package_rules(package_import_graph(chain, {"."}));
  ASSERT_EQ(names_of(rules),
            (std::vector<std::string>{"b-not-to-its-dependents", "c-not-to-its-dependents"}));
  // Dependents are found through other packages too: a reaches c only by way of b, yet it is
  // listed.
  EXPECT_EQ(read_entry(rules[1]).find("to")->find("path")->as_string(), "^(a|b)/");
  EXPECT_EQ(read_entry(rules[1]).find("comment")->as_string(),
            "a, b import c, so it sits below them: c importing one of them back would make a "
            "cycle between top-level packages.");

  // Packages on one cycle are never each other's dependents.
  const std::vector<model::Module> cycle = {
      python_module("a/x.py", {"b/x.py"}),
      python_module("b/x.py", {"c/x.py"}),
      python_module("c/x.py", {"a/x.py"}),
  };
  // Here every package reaches every other, so none sits below another. The independence rule does
  // not step in either, since there are imports between the packages.
  EXPECT_TRUE(write_package_rules(package_import_graph(cycle, {"."})).empty());

  // No imports between packages: one independence rule; the same name under two roots is
  // told apart by the slug of its path.
  const std::vector<model::Module> apart = {
      python_module("src/core/x.py"),
      python_module("lib/core/x.py"),
  };
  const std::vector<ProposedRule> independent =
      write_package_rules(package_import_graph(apart, {"src", "lib"}));
  // Packages are keyed by path, so the two named "core" stay apart and count as two.
  ASSERT_EQ(names_of(independent),
            (std::vector<std::string>{"top-level-packages-are-independent"}));
  const model::JsonValue entry = read_entry(independent[0]);
  // The packages are sorted by path, not by the order of the roots. The group captures the
  // importing package, and "$1" on the other side exempts it, so imports within one package stay
  // allowed.
  EXPECT_EQ(entry.find("from")->find("path")->as_string(), "^(lib/core|src/core)/");
  EXPECT_EQ(entry.find("to")->find("pathNot")->as_string(), "^$1/");

  const std::vector<model::Module> below = {
      python_module("src/core/x.py", {"lib/core/x.py"}),
      python_module("lib/core/x.py"),
  };
  // "core" alone would fit both packages, so the rule name is made from the path: "lib/core"
  // becomes "lib-core".
  EXPECT_EQ(names_of(write_package_rules(package_import_graph(below, {"src", "lib"}))),
            (std::vector<std::string>{"lib-core-not-to-its-dependents"}));
  // A lone package has no other to be independent of, so no rule is proposed.
  EXPECT_TRUE(write_package_rules(package_import_graph({python_module("a/x.py")}, {"."})).empty());
}

TEST(InitGraph, GraphRulesNeedPythonRootsAndPutLayersFirst) {
  model::GraphDocument document;
  document.modules = {
      python_module("a/x.py"),
      python_module("b/x.py"),
      dotnet_module("s.cs", {"Shop.Domain", "Shop.Web"}),
  };
  // Without receipts there are no Python roots, and a and b yield nothing although they are in the
  // graph.
  EXPECT_EQ(names_of(propose_graph_rules(document)),
            (std::vector<std::string>{"domain-not-to-outer-layers"}));
  model::Receipt receipt;
  receipt.roots = std::vector<std::string>{};
  document.summary.inspected = model::ReceiptMap{{model::Language::kPython, receipt}};
  // A receipt whose list of roots is empty has the same effect as no receipt.
  EXPECT_EQ(propose_graph_rules(document).size(), 1u);
  // The document is changed in place from one stage to the next, so the order of these steps
  // matters. With a root present, the package rule follows the layer rule.
  document.summary.inspected->at(model::Language::kPython).roots = std::vector<std::string>{"."};
  EXPECT_EQ(names_of(propose_graph_rules(document)),
            (std::vector<std::string>{"domain-not-to-outer-layers",
                                      "top-level-packages-are-independent"}));
}

}  // namespace
}  // namespace aw::cli
