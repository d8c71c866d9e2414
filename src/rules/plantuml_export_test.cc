/*
 * Runs the diagram writers end to end and compares the text they give: five small types are
 * indexed, turned into slices or type records, written into a builder and rendered. Whole diagrams
 * are held against golden files, while single elements, arrows and error messages are compared
 * inline. Errors are folded into the rendered text, so a failing export shows up as a differing
 * string. The last test hands the golden files, not fresh output, to the `plantuml` program, so it
 * speaks for the current writers only while the golden test passes.
 */
#include "rules/plantuml_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/file_io.h"
#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "rules/testing/architecture.h"

namespace aw::rules {
namespace {

using testing::dotnet_type;
using testing::testdata;

// Billing and orders depend on each other, the web page reaches into billing's pdf part.
model::GraphDocument shop_types() {
  model::GraphDocument d;
  d.code.emplace();
  // `System.String` has no entry of its own and `Shop.Shared.Money` names itself, so the exports
  // meet both a target outside the document and a self-reference.
  d.code->types = {
      dotnet_type("Shop.Billing.Invoice", "Shop.Billing", {"Shop.Orders.Order"}),
      dotnet_type("Shop.Billing.Pdf.Renderer", "Shop.Billing.Pdf", {"Shop.Billing.Invoice"}),
      dotnet_type("Shop.Orders.Order", "Shop.Orders",
                  {"Shop.Billing.Invoice", "Shop.Shared.Money", "System.String"}),
      dotnet_type("Shop.Shared.Money", "Shop.Shared", {"Shop.Shared.Money"}),
      dotnet_type("Shop.Web.Page", "Shop.Web", {"Shop.Orders.Order", "Shop.Billing.Pdf.Renderer"}),
  };
  // Index 3 is `Shop.Shared.Money`; reordering the list above would give the kind to another type.
  d.code->types[3].set_kind("interface");
  return d;
}

// Writing and rendering can fail separately. Whichever error comes first is returned as `{class
// name}: {message}`, the form the inline expectations compare with.
std::string render(const ExportOr<ExportBuilder>& built) {
  if (const auto* e = std::get_if<ExportError>(&built)) {
    return e->text();
  }
  auto text = render_export_text(std::get<ExportBuilder>(built));
  if (const auto* e = std::get_if<ExportError>(&text)) {
    return e->text();
  }
  return std::get<std::string>(text);
}

std::string slices_export(const CodeLayerIndex& index,
                          std::string_view pattern,
                          WithPackages packages,
                          const ExportSettings& settings) {
  auto model = build_slice_model(index, pattern, packages, "reporterOptions.plantuml");
  EXPECT_TRUE(model.has_value());
  // The components view the model's texts, so the model must live until the rendering has
  // returned; as a local it outlives this whole expression.
  return render(write_plantuml_export({}, collect_export_components(*model), settings));
}

// An `ASSERT_` failure leaves only this helper, so the calling test still goes on to its next
// golden file.
void expect_golden(const std::string& name, const std::string& got) {
  const std::string path = testdata("architecture/export/" + name);
  // Only the presence of the variable counts, not its value. After the rewrite the file is read
  // back and compared as usual, so an updating run compares the new text with itself.
  if (std::getenv("AW_UPDATE_GOLDENS") != nullptr) {
    ASSERT_TRUE(base::write_file_atomic(path, got).has_value());
  }
  auto want = base::read_file(path);
  ASSERT_TRUE(want.has_value()) << path;
  EXPECT_EQ(got, *want) << name;
}

TEST(PlantUmlExport, GoldenForms) {
  model::GraphDocument d = shop_types();
  // The type records view the document's texts, so `d` has to outlive every export made below.
  CodeLayerIndex index = index_code_layer(d);
  expect_golden("plain.puml", slices_export(index, "Shop.(**)", WithPackages::kNo, {}));
  // The C4 form draws a component inside its namespace, so it is paired with `WithPackages::kYes`;
  // a box without a namespace gives the NullReferenceException expected in ElementsAndErrors.
  ExportSettings c4;
  c4.c4_style = true;
  expect_golden("c4.puml", slices_export(index, "Shop.(*)", WithPackages::kYes, c4));
  expect_golden("packages.puml", slices_export(index, "Shop.(**)", WithPackages::kYes, {}));
  ExportSettings limited;
  limited.limit_dependencies = true;
  expect_golden("limited.puml", slices_export(index, "Shop.(**)", WithPackages::kYes, limited));
  expect_golden("types.puml",
                render(write_plantuml_type_export({}, collect_export_types(index), {})));
  ExportSettings other;
  other.include_dependencies_to_other = true;
  // Looks at the target only, so edges that start at the page still count.
  other.edge_filter = [](std::string_view, std::string_view to) { return to != "Shop.Web.Page"; };
  expect_golden("types-other.puml",
                render(write_plantuml_type_export({}, collect_export_types(index), other)));
}

TEST(PlantUmlExport, ElementsAndErrors) {
  // The include and `HIDE_STEREOTYPE()` are written even for an empty builder, so each golden file
  // holds the include line that the last test replaces.
  EXPECT_EQ(render(ExportBuilder{}), "@startuml\n\n!include " + std::string(kC4ContainerInclude) +
                                         "\n\nHIDE_STEREOTYPE()\n\n@enduml\n");
  auto text = [](const ExportElement& e) {
    auto t = write_export_element(e);
    return std::holds_alternative<ExportError>(t) ? std::get<ExportError>(t).text()
                                                  : std::get<std::string>(t);
  };
  // Each dotted segment before the last opens one package and the last one names the component:
  // `Shop.Billing.Invoices` gives `Shop`, then `Billing`, then `[Invoices]`. The alias stays the
  // full name.
  EXPECT_EQ(text(ExportBox{"Shop.Billing.Invoices", "Shop.", false}),
            "package Shop {\npackage Billing {\n[Invoices] as Shop.Billing.Invoices\n}\n}\n\n");
  EXPECT_EQ(text(ExportBox{"Shop.Billing.Invoices", "Shop.", true}),
            "Boundary(Shop, Shop)  {\nBoundary(Billing, Billing)  {\n"
            "Container(Shop.Billing.Invoices, Invoices)\n}\n}\n\n");
  // A name equal to its prefix leaves no segment for a component, so the package is drawn empty.
  EXPECT_EQ(text(ExportBox{"Shop.", "Shop.", false}), "package Shop {\n}\n\n");
  // An absent namespace and an empty one are different errors. The plain form draws a component
  // without a namespace, but an empty string is refused there too.
  EXPECT_EQ(text(ExportBox{"Orders", std::nullopt, true}),
            "NullReferenceException: C4Style draws slice `Orders` inside its namespace, and it has "
            "none: slice with MatchingWithPackages");
  EXPECT_EQ(text(ExportBox{"Orders", "", false}),
            "ArgumentOutOfRangeException: a slice's namespace is empty");
  EXPECT_EQ(text(ExportClass{"A \"b\""}), "class \"A \"b\"\" {\n}\n");

  // The name itself is legal; the bracket sits in the namespace prefix, which is checked as well.
  auto bad = new_export_component("ok", std::string("Sh[op."));
  ASSERT_TRUE(std::holds_alternative<ExportError>(bad));
  EXPECT_EQ(std::get<ExportError>(bad).text(),
            "IllegalComponentNameException: PlantUml component names must not contain \"[\" or "
            "\"]\" or any of the escape characters \"\\r\", \"\\n\", \"\\f\", \"\\a\", \"\\b\", "
            "\"\\v\".");
  // A tab is not among the refused characters.
  EXPECT_TRUE(std::holds_alternative<ExportBox>(new_export_component("a\tb", std::nullopt)));
  auto empty = new_export_dependency("a", "", ArrowKind::kComponentToComponent);
  ASSERT_TRUE(std::holds_alternative<ExportError>(empty));
  EXPECT_EQ(std::get<ExportError>(empty).message,
            "PlantUml component names can't be null or empty.");

  auto arrow = [](std::string_view a, std::string_view b, ArrowKind k) {
    auto t = format_export_arrow({std::string(a), std::string(b), k});
    return std::holds_alternative<ExportError>(t) ? std::get<ExportError>(t).text()
                                                  : std::get<std::string>(t);
  };
  // Siblings get a direct arrow. For `X.A` and `X.B.C` the deeper end is drawn as `B`, the last
  // segment of its parent `X.B`, which is a sibling of `X.A`. The error for `B.C.D` comes from
  // climbing as far as `B`, which has no dot.
  EXPECT_EQ(arrow("A.B", "A.C", ArrowKind::kNamespaceLevel), "A.B --|> A.C\n");
  EXPECT_EQ(arrow("A", "B.C.D", ArrowKind::kNamespaceLevel),
            "ArgumentOutOfRangeException: `B` has no parent namespace (no `.`)");
  EXPECT_EQ(arrow("X.A", "X.B.C", ArrowKind::kNamespaceLevel), "X.A --> B\n");
  EXPECT_EQ(arrow("X.B.C", "X.A", ArrowKind::kNamespaceLevel), "B -> X.A\n");
  // `X.A.C` lies inside the other end, so there is nothing to point at. Empty text is a valid
  // result here and not an error.
  EXPECT_EQ(arrow("X.A", "X.A.C", ArrowKind::kNamespaceLevel), "");
  EXPECT_EQ(arrow("X.A", "Y.B", ArrowKind::kSiblingGroups), "");
  EXPECT_EQ(arrow("A", "B.C", ArrowKind::kSameDepth), "");
  EXPECT_EQ(arrow("A", "B", ArrowKind::kBothWays), "[A] <-[#red]> [B]\n");

  // The first two calls differ only in direction: `Shop.Billing` is a parent of the source, so the
  // parent check answers false and the child check true.
  EXPECT_FALSE(keeps_dependency_to_parents("Shop.Billing.Invoices", "Shop.Billing"));
  EXPECT_TRUE(keeps_dependency_to_children("Shop.Billing.Invoices", "Shop.Billing"));
  EXPECT_TRUE(keeps_dependency_to_children_and_parents("Shop", "Billing"));
  // The match is by text prefix and not by dotted segment, so `Shop.Billing` counts as a child of
  // `Shop.Bill`.
  EXPECT_FALSE(keeps_dependency_to_children("Shop.Bill", "Shop.Billing"));
}

TEST(PlantUmlExport, ComponentFormRules) {
  auto component = [](std::string name, std::optional<std::string> ns,
                      std::vector<std::pair<std::string_view, std::string_view>> edges,
                      std::set<std::string_view> members, std::optional<std::size_t> limit = {}) {
    ExportComponent c;
    c.name = std::move(name);
    c.namespace_prefix = std::move(ns);
    c.edges = std::move(edges);
    c.members = std::move(members);
    c.depth_limit = limit;
    return c;
  };
  // Two components of one name: only the first is drawn and only its edges count.
  std::vector<ExportComponent> twice{component("A", std::nullopt, {{"a", "b"}}, {"a"}),
                                     component("A", std::nullopt, {{"a", "c"}}, {"a"}),
                                     component("B", std::nullopt, {}, {"b"}),
                                     component("C", std::nullopt, {}, {"c"})};
  // Edges name members, not components: `a` belongs to `A` and `b` to `B`, so the edge from `a` to
  // `b` is drawn as an arrow from `A` to `B`.
  std::string out = render(write_plantuml_export({}, twice, {}));
  EXPECT_NE(out.find("[A] --|> [B]\n"), std::string::npos);
  EXPECT_EQ(out.find("--|> [C]"), std::string::npos);
  // A namespace element brings its ancestors, shortest first.
  ExportComponent spaced = component("Shop.Billing.Invoices", "Shop.", {}, {});
  spaced.as_namespace = true;
  out = render(write_plantuml_export({}, {spaced}, {}));
  EXPECT_NE(out.find("namespace Shop {\n}\nnamespace Shop.Billing {\n}\nnamespace "
                     "Shop.Billing.Invoices {\n}\n"),
            std::string::npos)
      << out;
  // One component without a depth limit switches the depth filter off.
  std::vector<ExportComponent> deep{component("S.a.b", "S.", {}, {}, 1),
                                    component("S.a", "S.", {}, {}, 1)};
  // `S.a.b` lies two segments below the prefix `S.`, past the limit of 1 that both components
  // carry.
  EXPECT_EQ(render(write_plantuml_export({}, deep, {})).find("S.a.b"), std::string::npos);
  deep.push_back(component("S.c", "S.", {}, {}));
  EXPECT_NE(render(write_plantuml_export({}, deep, {})).find("S.a.b"), std::string::npos);
}

// PlantUML itself accepts the exported documents and the fixture diagrams. The export's web
// `!include` is pointed at a local stub that defines the macros it uses.
TEST(PlantUmlExport, PlantUmlAcceptsTheDocuments) {
  const base::testing::TempFolder folder("aw-plantuml-check");
  const std::filesystem::path& dir = folder.root();
  const std::string stub = testdata("architecture/export/c4_stub.puml");
  std::vector<std::string> argv{"plantuml", "-checkonly"};
  for (const char* name : {"plain.puml", "c4.puml", "packages.puml", "limited.puml", "types.puml",
                           "types-other.puml"}) {
    auto text = base::read_file(testdata(std::string("architecture/export/") + name));
    ASSERT_TRUE(text.has_value()) << name;
    std::string local = *text;
    std::string include = "!include " + std::string(kC4ContainerInclude);
    std::size_t at = local.find(include);
    // Must stop the test here, because `replace` throws when its position is `npos`.
    ASSERT_NE(at, std::string::npos) << name;
    local.replace(at, include.size(), "!include " + stub);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before `plantuml` reads it.
    std::ofstream(dir / name) << local;
    argv.push_back((dir / name).string());
  }
  // These go in unchanged. `broken.puml` must pass PlantUML's syntax check too, since one exit
  // status covers all eight files.
  for (const char* name : {"architecture.puml", "broken.puml"}) {
    argv.push_back(testdata(std::string("architecture/shop/") + name));
  }
  auto run = base::system_process_runner().run({argv, "", std::nullopt});
  ASSERT_TRUE(run.has_value()) << "plantuml is needed (tests/tools/plantuml.apt): "
                               << run.error().text();
  // One process checks every file, so the status alone does not tell which was refused; the
  // program's output is added for that.
  EXPECT_EQ(run->exit_status, 0) << run->stdout_bytes << run->stderr_bytes;
}

}  // namespace
}  // namespace aw::rules
