// Adding element edges, their conversion into element dependencies, and source positions from
// sequence points.
#include "extract-dotnet/codelayer/element_edges.h"

#include <gtest/gtest.h>

#include "extract-dotnet/codelayer/testing/type_models.h"

namespace aw::dotnet {
namespace {

using model::DependencyKind;
using testing::ModelBuilder;

TypeUse named(std::string name, std::vector<TypeUse> arguments = {}) {
  // An unloaded type without an assembly name, so its edges are judged by the name text alone.
  return TypeUse{std::move(arguments), UnloadedType{std::move(name), std::nullopt}};
}
TypeUse loaded(std::uint32_t row, std::vector<TypeUse> arguments = {}) {
  // Position 0 is the single model each index in these tests holds; `row` is the value
  // ModelBuilder::type returned, or one chosen to miss.
  return TypeUse{std::move(arguments), LoadedType{0, row}};
}
TypeUse placeholder(std::string text) {
  return TypeUse{{}, PlaceholderType{std::move(text)}};
}

TEST(ElementEdges, AddedWithGenericArguments) {
  ModelBuilder lib("Lib");
  std::uint32_t closure = lib.type("Ns", "<>c");
  std::uint32_t outer = lib.type("Ns", "Outer");
  // The two nested types cover both directions: here the type's own name is generated inside an
  // ordinary type, while Inside has an ordinary name within a generated one.
  std::uint32_t state = lib.type("", "<Run>d__1", std::nullopt, 0, outer);
  std::uint32_t inside = lib.type("", "Inside", std::nullopt, 0, closure);
  std::uint32_t order = lib.type("Ns", "Order");
  TypeIndex index = build_type_index({std::cref(lib.model)});
  using Want = std::vector<std::pair<std::string, DependencyKind>>;
  const auto kField = DependencyKind::kField;
  const auto kArgument = DependencyKind::kGenericArgument;
  struct Case {
    const char* name;
    TypeUse target;
    Want want;
  };
  // The cases separate the fate of a target from that of its arguments. Refused targets, such as
  // the closure or row 99, still pass on their arguments, while a placeholder survives as a target
  // but not as an argument.
  const Case cases[] = {
      {"generated type, its arguments still added",
       loaded(closure, {named("System.String")}),
       {{"System.String", kArgument}}},
      {"generated nested type", loaded(state), {}},
      {"type nested in a generated one", loaded(inside), {}},
      {"row past the types", loaded(99, {named("System.Int32")}), {{"System.Int32", kArgument}}},
      {"generated unloaded name", named("Ns.Outer+<X>e__1"), {}},
      {"unloaded name of a parameter", named("!0"), {}},
      {"placeholder target kept", placeholder("!!0"), {{"!!0", kField}}},
      {"placeholder argument left out",
       named("List`1", {placeholder("!!0")}),
       {{"List`1", kField}}},
      {"arguments of arguments after their parent",
       named("Dictionary`2", {named("System.String"), named("List`1", {loaded(order)})}),
       {{"Dictionary`2", kField},
        {"System.String", kArgument},
        {"List`1", kArgument},
        {"Ns.Order", kArgument}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PendingEdge> edges;
    PendingEdge edge;
    // Every field gets a value other than its default, so the checks below notice both a value
    // lost from the edge itself and one leaking into an argument's edge.
    edge.target = c.target;
    edge.kind = kField;
    edge.member = "m";
    edge.call = "call text";
    edge.form = "cast";
    edge.dynamic = true;
    edge.file = "a.cs";
    edge.line = 7;
    edge.column = 3;
    // Passed by value, so `edge` is still whole when the kept edge is compared with it.
    add_element_edge(index, edges, edge);
    Want got;
    for (const PendingEdge& e : edges) {
      got.emplace_back(resolved_type_name(index, e.target.reference), e.kind);
      EXPECT_EQ(e.file, "a.cs");
      EXPECT_EQ(e.line, 7u);
      EXPECT_EQ(e.column, 3u);
      if (e.kind == kArgument) {
        EXPECT_FALSE(e.member || e.call || e.form || e.dynamic);
      } else {
        EXPECT_EQ(e, edge);  // the edge itself keeps its whole target
      }
    }
    // The order counts as well: a parent comes before its arguments, and an argument's own
    // arguments come before its next sibling.
    EXPECT_EQ(got, c.want);
  }
}

TEST(ElementEdges, ToElementDependencies) {
  ModelBuilder lib("Lib");
  std::uint32_t order = lib.type("Ns", "Order");
  TypeIndex index = build_type_index({std::cref(lib.model)});
  // Four edges give two records. The second has a row that does not exist and the fourth an empty
  // name, and both are dropped without leaving a gap.
  std::vector<PendingEdge> edges(4);
  edges[0].target = loaded(order, {named("System.Int32")});
  edges[0].kind = DependencyKind::kCall;
  edges[0].member = "Run";
  edges[0].line = 4;
  edges[0].column = 9;
  edges[0].file = "x.cs";
  edges[0].form = "call";
  edges[0].call = "text";
  edges[1].target = loaded(5);  // no such row
  edges[2].target = placeholder("Ns.Box+<T>");
  edges[2].kind = DependencyKind::kTypeof;
  edges[3].target = named("");
  auto records = edges_to_element_dependencies(index, edges);
  // File, column and call text do not reach the record. The System.Int32 argument gives none
  // either, because arguments become edges in add_element_edge and not in this conversion.
  EXPECT_EQ(records, (std::vector<model::ElementDependency>{
                         {"Ns.Order", "call", "Run", 4u, "call"},
                         {"Ns.Box+<T>", "typeof", std::nullopt, std::nullopt, std::nullopt}}));
}

TEST(ElementEdges, LocateIlOffset) {
  std::vector<LoadedAssembly> assemblies(1);
  LoadedAssembly& a = assemblies[0];
  a.documents = {"src/A.cs"};
  a.sequence_points[1] = {{0, 1, 10, 1}, {8, 1, 11, 2}, {8, 1, 12, 3}, {20, 1, 13, 4}};
  // The first point starts at 4, so offset 2 lies before all of them and falls back to it.
  // Documents 0 and 2 are outside the one-entry list, so those points give a line without a file.
  a.sequence_points[2] = {{4, 1, 20, 5}, {8, 0, 21, 6}, {9, 2, 22, 7}};
  // Row 3 is present but empty, whereas row 4 is not in the map at all; neither gives a position.
  a.sequence_points[3] = {};
  struct Case {
    std::uint64_t position;
    std::uint32_t row;
    std::optional<std::uint32_t> offset;
    std::optional<std::string> file;
    std::optional<std::uint32_t> line;
  };
  const Case cases[] = {
      {0, 1, 8, "src/A.cs", 12},
      {0, 1, 19, "src/A.cs", 12},
      {0, 1, 20, "src/A.cs", 13},
      {0, 1, 3, "src/A.cs", 10},
      {0, 1, 0xFFFFFFFF, "src/A.cs", 13},
      {0, 1, std::nullopt, "src/A.cs", 10},
      {0, 2, 2, "src/A.cs", 20},
      {0, 2, 8, std::nullopt, 21},
      {0, 2, 9, std::nullopt, 22},
      {0, 3, 5, std::nullopt, std::nullopt},
      {0, 4, 5, std::nullopt, std::nullopt},
      {1, 1, 5, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.offset) + " in row " + std::to_string(c.row));
    // The debug data is a temporary that lives only until this statement ends. The edge stays
    // usable because it holds its own copies of file, line and column.
    PendingEdge e = locate_il_offset(debug_data_of(assemblies), c.position, c.row, named("T"),
                                     DependencyKind::kBody, "m", c.offset);
    EXPECT_EQ(e.file, c.file);
    EXPECT_EQ(e.line, c.line);
    // Line and column come from the same point, so they are present or absent together.
    EXPECT_EQ(e.column.has_value(), c.line.has_value());
    EXPECT_EQ(e.target, named("T"));
    EXPECT_EQ(e.kind, DependencyKind::kBody);
    EXPECT_EQ(e.member, "m");
    EXPECT_FALSE(e.call || e.form || e.dynamic);
  }
}

}  // namespace
}  // namespace aw::dotnet
