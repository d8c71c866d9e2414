// The extraction route with the Node sidecar, against a stand-in sidecar program that returns
// modules of the documented shape.
#include "extract-ts/sidecar_route.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/process.h"
#include "extract-ts/extraction_run.h"
#include "extract-ts/testing/extraction_fixture.h"
#include "extract-ts/testing/resolve_fixture.h"
#include "model/json_writer.h"
#include "model/record_codec.h"

namespace aw::ts {
namespace {

using testing::extraction_text;
using testing::FixtureTree;
using testing::prepare;

// Answers like voduvovuru-zarevad would: every requested file and the sidecar sources it
// imports (given in `imports`), each with one dependency per import.
class StandInSidecar : public SidecarProgram {
 public:
  // Keyed by source path. A file without an entry counts as importing nothing, because the lookup
  // in `run_sidecar` inserts an empty list for it.
  std::map<std::string, std::vector<std::string>> imports;
  std::optional<SidecarError> node_error;
  std::optional<SidecarError> run_error;
  // Copied into each NodeInfo as it is handed out, so a test has to set it before it starts the
  // route.
  std::string version = "4.2.0";
  int lookups = 0;
  // One entry per call of `run_sidecar`, added before `run_error` is looked at, so a failed run is
  // recorded too.
  std::vector<std::vector<std::string>> batches;

  std::variant<NodeInfo, SidecarError> find_node_executable(const std::string&) override {
    // Counted ahead of the error check, so failed lookups count as well.
    ++lookups;
    if (node_error) {
      return *node_error;
    }
    return NodeInfo{"node", "node_modules/voduvovuru-zarevad", version, "", {}};
  }
  std::variant<std::map<std::string, model::Module>, SidecarError> run_sidecar(
      const NodeInfo&,
      const std::string&,
      const std::vector<std::string>& files,
      const model::JsonValue& configuration) override {
    // An EXPECT rather than an ASSERT: the ASSERT macros return without a value, which does not
    // compile in a function that returns a variant.
    EXPECT_TRUE(configuration.is_object());
    batches.push_back(files);
    if (run_error) {
      return *run_error;
    }
    std::map<std::string, model::Module> out;
    // A worklist seeded with the request and fed with the imports of each file taken. With
    // `app.coffee` importing `lib.coffee`, a batch of one file gives two modules.
    std::vector<std::string> todo = files;
    while (!todo.empty()) {
      std::string f = todo.back();
      todo.pop_back();
      // Ends import cycles and drops duplicates: a file that was requested and also imported is
      // built once.
      if (out.contains(f)) {
        continue;
      }
      // The language stays unset here, yet the receipt expected further down counts these modules,
      // so it has to be filled in after the run returns.
      model::Module m;
      m.source = f;
      for (const std::string& target : imports[f]) {
        model::Dependency d;
        d.module = "./" + target;
        d.resolved = target;
        d.followable = true;
        d.dependency_types = {model::DependencyType::kLocal, model::DependencyType::kRequire};
        d.module_system = model::ModuleSystem::kCjs;
        m.dependencies.push_back(d);
        todo.push_back(target);
      }
      out[f] = m;
    }
    return out;
  }
  std::variant<SidecarPackage, SidecarError> locate_voduvovuru_zarevad(
      const std::string&) override {
    return SidecarPackage{"node_modules/voduvovuru-zarevad", version};
  }
};

// What the stand-in prints: the modules, and keys the route does not read.
struct Cruised {
  std::vector<model::Module> modules;
  static constexpr std::string_view kName = "Cruised";
  // Lets the output carry further keys without failing the read.
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("modules", self.modules);
  }
};

// Runs the stand-in script under Node, as voduvovuru-zarevad would be run.
class NodeStandIn : public SidecarProgram {
 public:
  std::variant<NodeInfo, SidecarError> find_node_executable(const std::string&) override {
    return NodeInfo{"node", std::string(AW_TESTDATA_DIR) + "/sidecar", "4.2.0", "", {}};
  }
  std::variant<std::map<std::string, model::Module>, SidecarError> run_sidecar(
      const NodeInfo& node,
      const std::string& working_dir,
      const std::vector<std::string>& files,
      const model::JsonValue& configuration) override {
    const std::string config = working_dir + "/.stand-in-config.json";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the process starts to read it.
    std::ofstream(config)
        << model::write_json_value(configuration, model::JsonStyle::kCompact).value_or("{}");
    base::ProcessRequest request;
    request.argv = {node.program,
                    node.package_folder + "/stand-in.js",
                    "--config",
                    config,
                    "--output-type",
                    "json",
                    "--"};
    // The files come last, after the "--", so none of them can be taken for an option.
    request.argv.insert(request.argv.end(), files.begin(), files.end());
    // The requested paths are relative to the working directory, so the process has to run there
    // for them to resolve.
    request.cwd = working_dir;
    auto ran = base::system_process_runner().run(request);
    // Removed before any result is checked, so the early returns below leave no configuration
    // behind in the tree.
    std::filesystem::remove(config);
    // No result at all means the process could not be run; a process that ran and ended badly is
    // the next case and keeps its exit status and error output.
    if (!ran) {
      return SidecarError{SidecarError::CannotStart{node.program, ran.error().message}};
    }
    if (!ran->succeeded()) {
      return SidecarError{SidecarError::Exited{
          "voduvovuru-zarevad", std::to_string(ran->exit_status), ran->stderr_bytes}};
    }
    auto cruised = model::read_json_text<Cruised>(ran->stdout_bytes);
    if (!cruised) {
      return SidecarError{SidecarError::NotACruiseResult{cruised.error().message}};
    }
    std::map<std::string, model::Module> out;
    for (model::Module& m : cruised->modules) {
      if (m.source.ends_with(".coffee")) {
        // `std::move` is only a cast, so `m.source` is still whole when it is copied as the key;
        // the module's contents move in the assignment itself.
        out[m.source] = std::move(m);
      }
    }
    // Keeps the interface's rule that a run holds every requested file or fails. The first one
    // absent, in request order, is named; a requested file without the `.coffee` ending would end
    // up here too, since the loop above drops it.
    for (const std::string& f : files) {
      if (!out.contains(f)) {
        return SidecarError{SidecarError::NotExtracted{f}};
      }
    }
    return out;
  }
  std::variant<SidecarPackage, SidecarError> locate_voduvovuru_zarevad(
      const std::string&) override {
    return SidecarPackage{std::string(AW_TESTDATA_DIR) + "/sidecar", "4.2.0"};
  }
};

testing::Prepared with_sidecar(const std::string& root) {
  auto p = prepare(root);
  // Having a value here is what switches the sidecar on; the empty object sets no option of its
  // own.
  p.settings.sidecar_options = model::JsonValue(model::JsonObject{});
  return p;
}

TEST(SidecarRoute, NoSidecarSourceNeverStartsNode) {
  FixtureTree tree({{"a.ts", "import './b';\n"}, {"b.ts", ""}});
  auto p = with_sidecar(tree.root());
  StandInSidecar sidecar;
  auto out = run_sidecar_route({"a.ts"}, p.context, p.settings, {}, std::nullopt, &sidecar);
  ASSERT_TRUE(std::holds_alternative<RouteOutput>(out));
  EXPECT_EQ(sidecar.lookups, 0);
  EXPECT_FALSE(std::get<RouteOutput>(out).version.has_value());
  // Without the sidecar the caller's version is ignored.
  auto off = prepare(tree.root());
  // A null program is allowed because these settings carry no sidecar options.
  auto plain = run_sidecar_route({"a.ts"}, off.context, off.settings, {}, "3.0.0", nullptr);
  EXPECT_FALSE(std::get<RouteOutput>(plain).version.has_value());
}

TEST(SidecarRoute, SourcesAreSentOnceAndTheirImportsBecomeKnown) {
  FixtureTree tree(
      {{"main.ts", "require('./app.coffee');\n"}, {"app.coffee", ""}, {"lib.coffee", ""}});
  auto p = with_sidecar(tree.root());
  StandInSidecar sidecar;
  // `lib.coffee` is reached only through the answer for `app.coffee`. It must become known from
  // that answer, or a second batch would be sent for it.
  sidecar.imports["app.coffee"] = {"lib.coffee"};
  // Differs from the pinned 4.2.0 so that the version warning checked at the end appears.
  sidecar.version = "3.1.0";
  auto result = run_js_extractor_texts({"main.ts"}, p.context, p.settings, &sidecar);
  ASSERT_EQ(sidecar.batches, (std::vector<std::vector<std::string>>{{"app.coffee"}}));
  EXPECT_EQ(sidecar.lookups, 1);
  ASSERT_TRUE(std::holds_alternative<model::Extraction>(result)) << extraction_text(result);
  const auto& e = std::get<model::Extraction>(result);
  ASSERT_EQ(e.modules.size(), 3u);
  // The start file comes first here: sorted by path, `app.coffee` would be at 0 instead.
  EXPECT_EQ(e.modules[1].source, "app.coffee");
  ASSERT_EQ(e.modules[1].dependencies.size(), 1u);
  EXPECT_EQ(e.modules[1].dependencies[0].sidecar, true);
  EXPECT_FALSE(e.modules[1].dependencies[0].line.has_value());
  ASSERT_TRUE(e.sidecar.has_value());
  // The 2 counts `app.coffee` and `lib.coffee`; `main.ts` is not a sidecar source.
  EXPECT_EQ(*e.sidecar, (model::SidecarReceipt{"voduvovuru-zarevad", "3.1.0", 2}));
  ASSERT_EQ(e.warnings.size(), 1u);
  EXPECT_EQ(e.warnings[0].message,
            "the sidecar ran voduvovuru-zarevad 3.1.0; its edges are proven against 4.2.0, the "
            "version the conformance suite pins; install voduvovuru-zarevad@4.2.0 for the proven "
            "result");
}

TEST(SidecarRoute, ANodeStandInReturnsModulesOfTheDocumentedShape) {
  FixtureTree tree({{"main.ts", "require('./app.coffee');\n"},
                    {"app.coffee", "require './lib/util.coffee'\n"},
                    {"lib/util.coffee", "x = 1\n"}});
  auto p = with_sidecar(tree.root());
  NodeStandIn sidecar;
  // Starting from "." takes in the whole tree, so all three files are sources from the outset.
  auto result = run_js_extractor_texts({"."}, p.context, p.settings, &sidecar);
  ASSERT_TRUE(std::holds_alternative<model::Extraction>(result)) << extraction_text(result);
  const auto& e = std::get<model::Extraction>(result);
  std::vector<std::string> sources;
  for (const auto& m : e.modules) {
    sources.push_back(m.source);
  }
  EXPECT_EQ(sources, (std::vector<std::string>{"app.coffee", "lib/util.coffee", "main.ts"}));
  ASSERT_EQ(e.modules[0].dependencies.size(), 1u);
  EXPECT_EQ(e.modules[0].dependencies[0].resolved, "lib/util.coffee");
  EXPECT_EQ(e.modules[0].dependencies[0].sidecar, true);
  EXPECT_EQ(e.sidecar, (model::SidecarReceipt{"voduvovuru-zarevad", "4.2.0", 2}));
  // The version reported equals the pinned one, so no version warning is due.
  EXPECT_TRUE(e.warnings.empty());
}

TEST(SidecarRoute, FailuresNameTheFirstFileInByteOrder) {
  FixtureTree tree({{"b.coffee", ""}, {"a.coffee", ""}, {"c.csx", ""}});
  struct Case {
    std::vector<std::string> files;
    bool node_missing;
    std::string want_path;
    bool csx_note;
  };
  // The first case lists `b.coffee` before `a.coffee` and still expects `a.coffee`, which shows
  // that the order of the request does not decide the path named.
  for (const Case& c : std::vector<Case>{{{"b.coffee", "a.coffee"}, true, "a.coffee", false},
                                         {{"c.csx"}, false, "c.csx", true},
                                         {{"b.coffee"}, false, "b.coffee", false}}) {
    SCOPED_TRACE(c.want_path);
    // Prepared afresh for each case, so nothing one run adds to the context reaches the next.
    auto p = with_sidecar(tree.root());
    StandInSidecar sidecar;
    if (c.node_missing) {
      sidecar.node_error = SidecarError{SidecarError::NotInstalled{tree.root()}};
    } else {
      sidecar.run_error = SidecarError{SidecarError::NotACruiseResult{"EOF"}};
    }
    auto out = run_sidecar_route(c.files, p.context, p.settings, {}, std::nullopt, &sidecar);
    ASSERT_TRUE(std::holds_alternative<model::Warning>(out));
    const auto& w = std::get<model::Warning>(out);
    // A warning without a path compares as an empty one and fails the check, rather than reading
    // an empty optional.
    EXPECT_EQ(w.path.value_or(model::PathString()), model::PathString(c.want_path));
    EXPECT_TRUE(w.message.starts_with("--sidecar node: "));
    // Comparing the two truth values tests both directions: the hint must be there for `.csx` and
    // absent for the others.
    EXPECT_EQ(w.message.find("dotnet-script") != std::string::npos, c.csx_note);
  }
}

TEST(SidecarRoute, ReceiptCountsOnlyModulesWithALanguage) {
  model::Module source;
  source.source = "a.coffee";
  source.language = model::Language::kJavaScript;
  model::Module target;
  target.source = "b.coffee";
  // Nothing to count gives no receipt at all, not one with a count of 0.
  EXPECT_FALSE(build_sidecar_receipt({target}, "4.2.0").has_value());
  // A missing version becomes the empty string, and `target`, having no language, is left out of
  // the count of 1.
  EXPECT_EQ(build_sidecar_receipt({source, target}, std::nullopt),
            (model::SidecarReceipt{"voduvovuru-zarevad", "", 1}));
}

}  // namespace
}  // namespace aw::ts
