// The code layer of two small assemblies compiled by mcs and given portable PDBs: the whole layer
// and the module edges against goldens, single-threaded against many threads, and the attribute
// whose enum lives in the other assembly.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "extract-dotnet/assembly/read.h"
#include "extract-dotnet/codelayer/builder.h"
#include "extract-dotnet/codelayer/testing/module_edges.h"
#include "extract-dotnet/compiled/code_layer_stage.h"
#include "extract-dotnet/compiled/testing/assemblies.h"
#include "model/json_writer.h"

namespace aw::dotnet {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte, so goldens compare exactly. A path that cannot be opened gives an
// empty string and no error, so a caller that must tell a missing file from an empty one has to
// check for it first, as expect_golden does.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void expect_golden(const std::string& name, const std::string& text) {
  const fs::path path = fs::path(AW_SOURCE_DIR) / "src/extract-dotnet/codelayer/testdata" / name;
  const char* update = std::getenv("AW_UPDATE_GOLDENS");
  // Only the exact value "1" rewrites a golden; any other value leaves the files alone. The
  // temporary stream is closed at the end of its statement, so the comparison below reads back the
  // complete new text even in an updating run.
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream(path, std::ios::binary) << text;
  }
  // A fatal assertion leaves only this helper, not the test that called it, so a missing first
  // golden does not keep the next one from being checked.
  ASSERT_TRUE(fs::exists(path)) << "missing golden " << path << " (AW_UPDATE_GOLDENS=1 writes it)";
  EXPECT_EQ(text, read_file(path)) << name;
}

// Lib and App (which references Lib) compiled once for the whole test binary.
struct Compiled {
  testing::TempRepo repo;
  // Empty after a successful build. Fatal assertions cannot be used in a constructor, so the first
  // error is kept here as text and SetUp turns it into a test failure.
  std::string failure;
  std::vector<LoadedAssembly> assemblies;  // App, then Lib

  Compiled() {
    const fs::path data = fs::path(AW_SOURCE_DIR) / "src/extract-dotnet/codelayer/testdata";
    const fs::path& root = repo.root;
    std::vector<testing::SourceFile> lib;
    lib.push_back({"Lib.cs", read_file(data / "Lib.cs")});
    std::vector<testing::SourceFile> app;
    app.push_back({"Order.cs", read_file(data / "Order.cs")});
    app.push_back({"Order.Extra.cs", read_file(data / "Order.Extra.cs")});
    const std::vector<fs::path> app_references{root / "out/Lib.dll"};
    // Lib has to be compiled first because App is compiled against out/Lib.dll. The || keeps that
    // order and skips App when Lib fails.
    if (!testing::compile_assembly(root / "src/Lib", lib, root / "out/Lib.dll") ||
        !testing::compile_assembly(root / "src/App", app, root / "out/App.dll", app_references)) {
      failure = "the fixtures did not build";
      return;
    }
    // This order fixes the assembly positions: App is 0 and Lib is 1. build(1) therefore means App
    // without Lib, which the enum test relies on, and the positions printed in the edges golden
    // follow from it too.
    for (const char* name : {"App", "Lib"}) {
      DotnetProject project;
      project.path = root / "src" / name / (std::string(name) + ".csproj");
      auto read = read_assembly(project, root / "out" / (std::string(name) + ".dll"), root, "");
      // A read error stops the loop and may leave `assemblies` with fewer than two entries, so
      // `failure` has to be checked before anything indexes the vector.
      if (auto* e = std::get_if<model::ExtractError>(&read)) {
        failure = model::extract_error_text(*e);
        return;
      }
      assemblies.push_back(std::move(std::get<LoadedAssembly>(read)));
    }
  }
};

const Compiled& compiled() {
  // Built on the first call and shared from then on. The threads test never calls this, so running
  // it alone compiles nothing.
  static const Compiled c;
  return c;
}

std::string edge_text(const TypeIndex& index, const ModuleEdge& e) {
  std::string target;
  if (const auto* u = std::get_if<UnloadedType>(&e.target)) {
    target = fmt::format("{} [{}]", u->full_name, u->assembly_name.value_or("-"));
  } else {
    // std::get throws when the target is neither unloaded nor loaded, so any other kind of target
    // ends the test with an exception instead of a misleading line.
    const auto& l = std::get<LoadedType>(e.target);
    target = fmt::format("{} @{}", resolved_type_name(index, e.target), l.position);
  }
  auto number = [](const std::optional<std::uint32_t>& n) {
    return n ? std::to_string(*n) : std::string("-");
  };
  return fmt::format("{} | {} | {} | {} | {}:{} | {} | {}{}\n", e.from_type, e.from.value_or("-"),
                     target, e.member.value_or("-"), number(e.line), number(e.column),
                     e.from_assembly, model::word_of(e.kind), e.dynamic ? " dynamic" : "");
}

struct Built {
  std::string layer;
  std::string edges;
  CodeLayerBuild build;
};

// The layer and edges of the first `count` assemblies.
Built build(std::size_t count) {
  // `count` is not checked against the vector, so it must not exceed the two assemblies loaded.
  // SetUp has already stopped the test if either of them is absent.
  const Compiled& c = compiled();
  std::vector<std::reference_wrapper<const TypeModel>> models;
  std::vector<AssemblyCodeInput> inputs;
  for (std::size_t i = 0; i < count; ++i) {
    // Both vectors grow in step, so position i names the same assembly in the index and in the
    // inputs. The model references stay valid because they point into the static Compiled object.
    models.push_back(std::cref(c.assemblies[i].model));
    inputs.push_back(make_assembly_code_input(c.assemblies[i], std::nullopt));
  }
  TypeIndex index = build_type_index(models);
  Built b;
  b.build = build_code_layer(index, inputs);
  auto text = model::write_json_value(model::cli_code_layer_to_value(b.build.layer),
                                      model::JsonStyle::kPretty);
  // A layer that cannot be written becomes the word "unwritable", which shows up as a golden
  // mismatch instead of a read of an empty result.
  b.layer = text.has_value() ? *text + "\n" : "unwritable";
  for (const ModuleEdge& e : b.build.edges) {
    b.edges += edge_text(index, e);
  }
  return b;
}

class CodeLayerFixture : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no fixture test indexes
  // assemblies that were never loaded.
  void SetUp() override { ASSERT_EQ(compiled().failure, ""); }
};

TEST_F(CodeLayerFixture, LayerAndEdgesEqualGoldens) {
  Built b = build(2);
  expect_golden("code_layer.json", b.layer);
  expect_golden("module_edges.txt", b.edges);
}

// A build that summarises its module edges gives the same layer, and each type's edges as
// summarising them after the fact gives.
TEST_F(CodeLayerFixture, SummarisedEdgesAreEachTypesSummary) {
  const Compiled& c = compiled();
  std::vector<std::reference_wrapper<const TypeModel>> models;
  std::vector<AssemblyCodeInput> inputs;
  for (const LoadedAssembly& a : c.assemblies) {
    models.push_back(std::cref(a.model));
    inputs.push_back(make_assembly_code_input(a, std::nullopt));
  }
  TypeIndex index = build_type_index(models);
  CodeLayerBuild every = build_code_layer(index, inputs);
  CodeLayerBuild summarised = build_code_layer(index, inputs, ModuleEdges::kSummarised);
  EXPECT_TRUE(summarised.layer == every.layer);
  std::vector<ModuleEdge> want = testing::summarised_by_type(every.edges);
  // The summary has to be strictly shorter. Otherwise the equality below would also hold if
  // summarising had merged nothing and both builds had simply returned the full list.
  EXPECT_LT(want.size(), every.edges.size());
  EXPECT_TRUE(summarised.edges == want);
}

// The stage releases each assembly's method bodies and sequence points as soon as its own types
// are built, while the others are still being built: no type reads another assembly's bodies, so
// the layer and the edges are those of a build that keeps everything.
TEST_F(CodeLayerFixture, BodiesReleasedDuringTheBuildChangeNothing) {
  const Compiled& c = compiled();
  std::vector<std::reference_wrapper<const TypeModel>> models;
  std::vector<AssemblyCodeInput> inputs;
  for (const LoadedAssembly& a : c.assemblies) {
    models.push_back(std::cref(a.model));
    inputs.push_back(make_assembly_code_input(a, std::nullopt));
  }
  CodeLayerBuild kept =
      build_code_layer(build_type_index(models), inputs, ModuleEdges::kSummarised);

  // The stage empties the assemblies it is given, while the compiled ones are shared by the other
  // tests, so it works on a copy.
  std::vector<LoadedAssembly> loaded = c.assemblies;
  std::vector<std::reference_wrapper<const TypeModel>> copies;
  // The index has to refer to the copies. With references into the shared assemblies, the build
  // would still find the bodies there and releasing them would prove nothing. `loaded` is not
  // resized afterwards, so the references hold.
  for (const LoadedAssembly& a : loaded) {
    copies.push_back(std::cref(a.model));
  }
  CodeLayerStage stage = build_loaded_code_layer(build_type_index(copies), loaded, std::nullopt);
  EXPECT_TRUE(stage.layer == kept.layer);
  EXPECT_TRUE(stage.edges == kept.edges);
  // Equal results alone would also come from a stage that released nothing, so this loop checks
  // that the points and each method's body are really gone.
  for (const LoadedAssembly& a : loaded) {
    EXPECT_TRUE(a.sequence_points.empty()) << a.model.identity.name;
    for (const TypeDefinition& t : a.model.types) {
      for (const MethodDefinition& m : t.methods) {
        EXPECT_FALSE(m.body.has_value())
            << a.model.identity.name << " " << t.full_name << "::" << m.name;
      }
    }
  }
}

// Mono's largest framework assemblies spread over many threads give what one thread gives.
TEST(CodeLayerThreads, OneThreadEqualsEight) {
  std::vector<LoadedAssembly> loaded;
  for (const char* name : {"mscorlib", "System", "System.Core", "System.Xml"}) {
    fs::path path = fs::path("/usr/lib/mono/4.5") / (std::string(name) + ".dll");
    // A machine without these assemblies fails the test; it is not skipped.
    ASSERT_TRUE(fs::exists(path)) << "mono-devel is missing";
    DotnetProject project;
    project.path = path;
    auto read = read_assembly(project, path, "/usr/lib/mono/4.5", "");
    ASSERT_TRUE(std::holds_alternative<LoadedAssembly>(read)) << name;
    loaded.push_back(std::move(std::get<LoadedAssembly>(read)));
  }
  std::vector<std::reference_wrapper<const TypeModel>> models;
  std::vector<AssemblyCodeInput> inputs;
  // References are taken only once `loaded` is full, because a push_back that reallocates would
  // leave earlier ones dangling.
  for (const LoadedAssembly& a : loaded) {
    models.push_back(std::cref(a.model));
    inputs.push_back(make_assembly_code_input(a, std::nullopt));
  }
  TypeIndex index = build_type_index(models);
  CodeLayerBuild one;
  {
    // The inner scope ends this limit before the next one starts. While several limits are alive
    // TBB applies the smallest, so a surviving limit of 1 would also hold the second build to one
    // thread and the comparison would test nothing.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    one = build_code_layer(index, inputs);
  }
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 8);
  CodeLayerBuild eight = build_code_layer(index, inputs);
  // Keeps the equalities below from passing on two empty or nearly empty layers.
  EXPECT_GT(one.layer.types.size(), 1000u);
  EXPECT_TRUE(one.layer == eight.layer);
  EXPECT_TRUE(one.edges == eight.edges);

  // The pool's join puts members and calls in order itself: it must give what one pass over
  // the types, then the canonical order of the layer, gives.
  CodeLayerBuild single;
  // The edges of this pass are compared without any sorting, so the parallel build has to return
  // them by assembly position and then by type row, as this loop visits them. Only the layer is
  // put into canonical order before its comparison.
  for (std::uint64_t p = 0; p < inputs.size(); ++p) {
    for (const TypeDefinition& t : loaded[p].model.types) {
      if (is_selected_type(index, inputs, p, t)) {
        add_type_to_code_layer(index, inputs, p, t, single);
      }
    }
  }
  model::canonicalize_code_layer(single.layer);
  EXPECT_TRUE(single.layer == eight.layer);
  EXPECT_TRUE(single.edges == eight.edges);

  // Each type's dependencies name every target of its members' (the referenced types are
  // searched among the types' targets alone).
  std::map<std::string_view, std::set<std::string_view>> targets_by_type;
  for (const model::TypeElement& t : eight.layer.types) {
    for (const model::ElementDependency& d : t.dependencies) {
      // The views borrow from eight.layer, which is not changed while the map is in use. Types of
      // the same full name in different assemblies share one set.
      targets_by_type[t.full_name].insert(d.target);
    }
  }
  std::size_t missing = 0;
  for (const model::MemberElement& m : eight.layer.members) {
    // A declaring type without dependencies gets an empty set here, so each target of its members
    // is then reported.
    const std::set<std::string_view>& known = targets_by_type[m.declaring_type];
    for (const model::ElementDependency& d : m.dependencies) {
      if (known.count(d.target) == 0) {
        ADD_FAILURE() << m.full_name().value_or(m.name) << " -> " << d.target;
        // Stops at the fifth missing target, so a general break does not flood the output.
        if (++missing == 5) {
          return;
        }
      }
    }
  }
}

// Returns the first member with that full name in layer order, or null. The pointer goes into
// `layer`, so the caller has to keep the layer alive and unchanged while using it.
const model::MemberElement* find_member(const model::CodeLayer& layer, std::string_view full_name) {
  for (const model::MemberElement& m : layer.members) {
    if (m.full_name() == full_name) {
      return &m;
    }
  }
  return nullptr;
}

TEST_F(CodeLayerFixture, MembersOfTheFixture) {
  Built b = build(2);
  const model::CodeLayer& layer = b.build.layer;
  // The expected texts show two spellings. Nesting is "/" in a member's full name but "+" in its
  // declaring type, and a type parameter is plain T in the full name but Shop.Core.Box`1+<T> as
  // return type and target.
  struct Case {
    std::string_view full_name, declaring, name, kind, return_type;
    std::vector<std::string> targets;  // the dependencies' targets in canonical order
  } cases[] = {
      {"System.Int32 Shop.Core.Order/Line::quantity",
       "Shop.Core.Order+Line",
       "quantity",
       "field",
       "System.Int32",
       {"System.Int32"}},
      {"T Shop.Core.Box`1::value",
       "Shop.Core.Box`1",
       "value",
       "field",
       "Shop.Core.Box`1+<T>",
       {"Shop.Core.Box`1+<T>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full_name);
    const model::MemberElement* m = find_member(layer, c.full_name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->declaring_type, c.declaring);
    EXPECT_EQ(m->name, c.name);
    EXPECT_EQ(m->kind(), c.kind);
    EXPECT_EQ(m->return_type, std::string(c.return_type));
    std::vector<std::string> targets;
    for (const model::ElementDependency& d : m->dependencies) {
      targets.emplace_back(d.target);
    }
    EXPECT_EQ(targets, c.targets);
  }
  // An async method without points of its own stands where its state machine's MoveNext starts;
  // its signature edges, placed by its own points, have no line.
  const model::MemberElement* async = find_member(
      layer, "System.Threading.Tasks.Task`1<System.Int32> Shop.Core.Order::CountAsync()");
  ASSERT_NE(async, nullptr);
  EXPECT_EQ(async->location.file, "src/App/Order.cs");
  // Line and column are tied to the text of the Order.cs fixture: a line added above CountAsync
  // moves them.
  EXPECT_EQ(async->location.line, 59u);
  EXPECT_EQ(async->location.column, 41u);
  std::vector<std::string> signature;
  for (const model::ElementDependency& d : async->dependencies) {
    if (d.kind == "signature") {
      // The suffix folds the presence of a line into the compared text, so the expected bare name
      // also proves that the edge has none. System.Int32 is not expected, since a generic argument
      // gets an edge of its own kind.
      signature.push_back(d.target + (d.line ? " at a line" : ""));
    }
  }
  EXPECT_EQ(signature, (std::vector<std::string>{"System.Threading.Tasks.Task`1"}));
}

TEST_F(CodeLayerFixture, EnumOfAnotherAssemblyIsDecodedOnceThatAssemblyIsLoaded) {
  struct Case {
    std::size_t assemblies;
    bool unknown;
    std::vector<std::string> arguments;
  } cases[] = {{1, true, {}}, {2, false, {"1"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.assemblies);
    Built b = build(c.assemblies);
    const model::AttributeElement* mode = nullptr;
    for (const model::AttributeElement& a : b.build.layer.attributes) {
      if (a.target == "Shop.Core.Order" && a.attribute_type == "Shop.Lib.ModeAttribute") {
        mode = &a;
      }
    }
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->arguments_unknown, c.unknown);
    EXPECT_EQ(mode->arguments, c.arguments);
  }
}

}  // namespace
}  // namespace aw::dotnet
