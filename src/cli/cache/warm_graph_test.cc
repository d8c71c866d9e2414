// The warm graph: its key, its folder, reuse, storing, pruning, and the differential check that
// the kept graph always equals a fresh extraction.
#include "cli/cache/warm_graph.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "cli/cache/files.h"
#include "cli/cache/testing/temp_tree.h"
#include "cli/read/result_readers.h"
#include "model/graph_document.h"
#include "model/record_codec.h"
#include "rules/evaluate.h"

namespace aw::cli::cache {
namespace {

using testing::fresh_folder;
using testing::git;
using testing::write_text;

RunContext context_in(const std::string& cwd) {
  RunContext c;
  c.cwd = cwd;
  static std::istringstream empty;
  c.stdin_stream = &empty;
  return c;
}

std::vector<std::string> folder_names(const std::string& cache) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(cache, ec)) {
    out.push_back(e.path().filename());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string graph_text(const model::GraphDocument& document) {
  std::string out;
  EXPECT_TRUE(model::cli_write_graph_document_json(document, out).has_value());
  return out;
}

TEST(WarmGraph, KeyDigestAndFolder) {
  WarmGraphKey key{"/repo", "", "c", {"a.json"}, "0.1.2", "i"};
  std::string digest = compute_warm_graph_key(key);
  EXPECT_EQ(digest.size(), 64u);
  WarmGraphKey other_files = key;
  other_files.config_files = {"b.json"};
  EXPECT_EQ(compute_warm_graph_key(other_files), digest);
  WarmGraphKey other_version = key;
  other_version.version = "0.1.3";
  EXPECT_NE(compute_warm_graph_key(other_version), digest);
  std::string folder = warm_graph_folder(key, "/work/dir");
  EXPECT_EQ(folder, "/work/dir/.graph/cache/" + digest.substr(0, 16));
  EXPECT_TRUE(is_warm_graph_folder_name(digest.substr(0, 16)));
  std::string json;
  {
    model::JsonTextWriter w(json, model::JsonStyle::kCompact);
    model::JsonCodec<model::JsonValue>::write(w, warm_graph_key_to_json(key));
  }
  EXPECT_EQ(json, R"({"root":"/repo","head":"","configHash":"c","configFiles":["a.json"],)"
                  R"("version":"0.1.2","inputs":"i"})");
}

TEST(WarmGraph, StoredThenCachedThenRebuilt) {
  std::string dir = fresh_folder("warm_store");
  write_text(dir + "/src/a.ts", "import { b } from './b';\n");
  write_text(dir + "/src/b.ts", "export const b = 1;\n");
  run::EffectiveConfiguration configuration;
  RunContext context = context_in(dir);
  WarmGraphSource first = obtain_warm_graph(context, configuration, {});
  ASSERT_TRUE(std::holds_alternative<WarmGraphStored>(first))
      << std::get<WarmGraphFailed>(first).message;
  const auto& stored = std::get<WarmGraphStored>(first);
  std::string key_text;
  {
    std::ifstream in(stored.folder + "/key.json");
    key_text.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_TRUE(key_text.starts_with("{\n  \"root\": \"" + dir + "\",\n  \"head\": \"\",\n"));
  EXPECT_TRUE(key_text.ends_with("\"\n}\n"));
  WarmGraphSource second = obtain_warm_graph(context, configuration, {});
  ASSERT_TRUE(std::holds_alternative<WarmGraphCached>(second));
  EXPECT_EQ(std::get<WarmGraphCached>(second).json, stored.json);
  // Damaged graph.json is rebuilt silently.
  write_text(stored.folder + "/graph.json", "{not json");
  EXPECT_TRUE(
      std::holds_alternative<WarmGraphStored>(obtain_warm_graph(context, configuration, {})));
  // Links planted at both names are replaced, never written through.
  std::string victim = fresh_folder("warm_victim") + "/victim";
  write_text(victim, "keep");
  std::filesystem::remove(stored.folder + "/graph.json");
  std::filesystem::remove(stored.folder + "/key.json");
  std::filesystem::create_symlink(victim, stored.folder + "/key.json");
  std::filesystem::create_symlink("/dev/zero", stored.folder + "/graph.json");
  EXPECT_TRUE(
      std::holds_alternative<WarmGraphStored>(obtain_warm_graph(context, configuration, {})));
  EXPECT_FALSE(std::filesystem::is_symlink(stored.folder + "/key.json"));
  EXPECT_FALSE(std::filesystem::is_symlink(stored.folder + "/graph.json"));
  {
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  }
  // Without the cache nothing is read or written.
  std::filesystem::remove_all(dir + "/.graph");
  WarmGraphRequest no_cache;
  no_cache.no_cache = true;
  EXPECT_TRUE(
      std::holds_alternative<WarmGraphFresh>(obtain_warm_graph(context, configuration, no_cache)));
  EXPECT_FALSE(std::filesystem::exists(dir + "/.graph"));
}

TEST(WarmGraph, NamedGraphsAndMessages) {
  std::string dir = fresh_folder("warm_named");
  write_text(dir + "/results/main.json", "[1]");
  run::EffectiveConfiguration configuration;
  RunContext context = context_in(dir);
  WarmGraphRequest named;
  named.graph = "results/main.json";
  WarmGraphSource source = obtain_warm_graph(context, configuration, named);
  ASSERT_TRUE(std::holds_alternative<WarmGraphNamed>(source));
  EXPECT_EQ(std::get<WarmGraphNamed>(source).label, "results/main.json");
  Result<model::GraphDocument> loaded = load_warm_graph_document(context, configuration, named);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(loaded.error().message.starts_with("results/main.json is not a cruise result: "))
      << loaded.error().message;
  named.graph = "missing.json";
  Result<model::GraphDocument> missing = load_warm_graph_document(context, configuration, named);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message,
            "cannot read the graph " + dir + "/missing.json: No such file or directory");
  ServerWarmGraph server{std::string("{}"), std::nullopt};
  WarmGraphRequest from_server;
  from_server.server = &server;
  WarmGraphSource s = obtain_warm_graph(context, configuration, from_server);
  ASSERT_TRUE(std::holds_alternative<WarmGraphNamed>(s));
  EXPECT_EQ(std::get<WarmGraphNamed>(s).label, "the graph the server re-checked");
}

TEST(WarmGraph, StoringWhereNoFolderCanBeMadeFails) {
  std::string dir = fresh_folder("warm_blocked");
  write_text(dir + "/a.ts", "");
  // A file where the cache folder belongs stops the store for any user, the superuser too.
  write_text(dir + "/.graph/cache", "");
  run::EffectiveConfiguration configuration;
  WarmGraphSource s = obtain_warm_graph(context_in(dir), configuration, {});
  ASSERT_TRUE(std::holds_alternative<WarmGraphFailed>(s));
  EXPECT_TRUE(
      std::get<WarmGraphFailed>(s).message.starts_with("cannot create " + dir + "/.graph/cache/"))
      << std::get<WarmGraphFailed>(s).message;
  WarmGraphRequest no_cache;
  no_cache.no_cache = true;
  EXPECT_TRUE(std::holds_alternative<WarmGraphFresh>(
      obtain_warm_graph(context_in(dir), configuration, no_cache)));
}

TEST(WarmGraph, PruneKeepsTheNewestRealWarmGraphsOfEachRoot) {
  std::string cache = fresh_folder("prune");
  auto make = [&](const std::string& name, const std::string& root, std::int64_t seconds) {
    std::string f = cache + "/" + name;
    if (!root.empty()) {
      write_text(f + "/key.json", "{\"root\":\"" + root + "\"}");
    }
    write_text(f + "/graph.json", "{}");
    struct timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, (f + "/graph.json").c_str(), t, 0);
  };
  std::vector<std::string> mine;
  for (int i = 0; i < 9; ++i) {
    std::string name = std::string(15, '0') + "0123456789"[i];
    make(name, "/repo", 1000 + i);
    mine.push_back(name);
  }
  make("1111111111111111", "/other", 1);
  make("2222222222222222", "", 1);
  // What else lives in a folder reached through a planted link is never a warm graph.
  std::filesystem::create_directories(cache + "/apt");
  std::filesystem::create_directories(cache + "/0123456789ABCDEF");
  std::filesystem::create_directories(cache + "/00000000000000000");
  std::string target = fresh_folder("prune_target");
  std::filesystem::create_directory_symlink(target, cache + "/3333333333333333");
  write_text(target + "/keep", "");
  prune_warm_graphs(cache, 8);
  std::vector<std::string> want(mine.begin() + 1, mine.end());
  want.insert(want.end(), {"00000000000000000", "0123456789ABCDEF", "1111111111111111",
                           "2222222222222222", "3333333333333333", "apt"});
  std::sort(want.begin(), want.end());
  EXPECT_EQ(folder_names(cache), want);
  EXPECT_TRUE(std::filesystem::exists(target + "/keep"));
}

// A folder without graph.json is one a parallel run is writing (key.json first, or nothing yet):
// pruning it would fail that run, so it is neither counted nor removed until it has stood
// untouched for a minute, when it is a leftover of a run that stopped half-way.
TEST(WarmGraph, PruneLeavesFoldersBeingWritten) {
  std::string cache = fresh_folder("prune_writing");
  auto age = [](const std::string& path, std::int64_t seconds) {
    struct timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), t, 0);
  };
  for (int i = 0; i < 9; ++i) {
    std::string f = cache + "/" + std::string(15, '0') + "0123456789"[i];
    write_text(f + "/key.json", "{\"root\":\"/repo\"}");
    write_text(f + "/graph.json", "{}");
    age(f + "/graph.json", 1000 + i);
  }
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  struct Case {
    std::string_view name;
    bool key;
    std::int64_t touched;  // the folder's own modification time
    bool kept;
  };
  const Case cases[] = {
      {"aaaaaaaaaaaaaaa1", true, now, true},
      {"aaaaaaaaaaaaaaa2", false, now, true},
      {"aaaaaaaaaaaaaaa3", true, now - 30, true},
      {"aaaaaaaaaaaaaaa4", true, now - 600, false},
  };
  for (const Case& c : cases) {
    std::string f = cache + "/" + std::string(c.name);
    std::filesystem::create_directories(f);
    if (c.key) {
      write_text(f + "/key.json", "{\"root\":\"/repo\"}");
    }
    age(f, c.touched);
  }
  prune_warm_graphs(cache, 8);
  std::vector<std::string> names = folder_names(cache);
  // The finished folders are ranked among themselves as before: the oldest of nine goes.
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string(16, '0')), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string(15, '0') + "1"), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string(c.name)), c.kept ? 1 : 0);
  }
}

// Where no rule reads the code layer, the readers that read none keep an extraction without it
// in a folder of its own: a reader of the whole graph and a light reader taking turns each answer
// from what they keep, and neither has the other extract the tree again.
TEST(WarmGraph, ReadersWithAndWithoutTheCodeLayerKeepTheirOwnExtraction) {
  std::string dir = fresh_folder("warm_kinds");
  write_text(dir + "/src/a.ts", "import './b';\nexport class A {}\n");
  write_text(dir + "/src/b.ts", "export class B { m() {} }\n");
  run::EffectiveConfiguration configuration;
  RunContext context = context_in(dir);
  auto light_read = [&] {
    std::optional<LightGraph> light;
    return obtain_warm_light_graph(context, configuration, {}, light);
  };
  ASSERT_TRUE(
      std::holds_alternative<WarmGraphStored>(obtain_warm_graph(context, configuration, {})));
  ASSERT_TRUE(std::holds_alternative<WarmGraphStored>(light_read()));
  for (int turn = 0; turn < 2; ++turn) {
    SCOPED_TRACE(turn);
    WarmGraphSource whole = obtain_warm_graph(context, configuration, {});
    ASSERT_TRUE(std::holds_alternative<WarmGraphCached>(whole));
    Result<model::GraphDocument> document =
        model::read_graph_document_from_str(std::get<WarmGraphCached>(whole).json);
    ASSERT_TRUE(document.has_value());
    EXPECT_TRUE(document->code.has_value());
    EXPECT_TRUE(std::holds_alternative<WarmGraphCached>(light_read()));
  }
  // One kept extraction of each kind, the light readers' without the code layer.
  const std::vector<std::string> kept = folder_names(dir + "/.graph/warm");
  ASSERT_EQ(kept.size(), 2u);
  int unread = 0;
  for (const std::string& folder : kept) {
    for (const std::string& name : folder_names(dir + "/.graph/warm/" + folder)) {
      if (!name.starts_with("extraction-")) {
        continue;
      }
      std::ifstream in(dir + "/.graph/warm/" + folder + "/" + name);
      std::string text(std::istreambuf_iterator<char>(in), {});
      unread += text.find("\"typescriptCodeUnread\"") != std::string::npos ? 1 : 0;
    }
  }
  EXPECT_EQ(unread, 1);
}

// The light index beside graph.json: the document without its code layer, read by the callers
// that need no code layer; a damaged index falls back to graph.json, and a store never leaves an
// index beside a graph it was not made from.
TEST(WarmGraph, LightIndexBesideTheGraph) {
  std::string dir = fresh_folder("warm_light");
  write_text(dir + "/src/a.ts", "import './b';\nexport class A {}\n");
  write_text(dir + "/src/b.ts", "export const b = 1;\nexport class B { m() {} }\n");
  git(dir, {"init", "-q"});
  git(dir, {"add", "."});
  git(dir, {"commit", "-q", "-m", "start"});
  // A rule that reads the code layer: the light readers then share the whole graph's folder
  // (without one, they keep an extraction of their own).
  run::EffectiveConfiguration configuration;
  configuration.config.elements.emplace_back();
  RunContext context = context_in(dir);
  WarmGraphSource first = obtain_warm_graph(context, configuration, {});
  ASSERT_TRUE(std::holds_alternative<WarmGraphStored>(first));
  const std::string folder = std::get<WarmGraphStored>(first).folder;
  Result<model::GraphDocument> whole =
      model::read_graph_document_from_str(std::get<WarmGraphStored>(first).json);
  ASSERT_TRUE(whole.has_value());
  ASSERT_TRUE(whole->code.has_value());
  model::GraphDocument without_code = *whole;
  without_code.code.reset();
  std::string index;
  {
    std::ifstream in(folder + "/light-index.json");
    index.assign(std::istreambuf_iterator<char>(in), {});
  }
  Result<model::GraphDocument> indexed = model::read_graph_document_from_str(index);
  ASSERT_TRUE(indexed.has_value());
  EXPECT_EQ(graph_text(*indexed), graph_text(without_code));
  ASSERT_EQ(whole->modules.front().dependencies.size(), 1u);

  // can-import's light reading and a document without code take the index.
  std::optional<LightGraph> light;
  WarmGraphSource cached = obtain_warm_light_graph(context, configuration, {}, light);
  ASSERT_TRUE(std::holds_alternative<WarmGraphCached>(cached));
  ASSERT_TRUE(light.has_value());
  EXPECT_EQ(light->modules.size(), whole->modules.size());
  // The index's light form: its modules, and no code layer.
  Result<LightGraph> of_index = cli_read_light_graph_from_str(index);
  ASSERT_TRUE(of_index.has_value());
  EXPECT_EQ(*light, *of_index);
  EXPECT_FALSE(light->code.has_value());
  Result<LightGraph> of_graph = cli_read_light_graph_from_str(std::get<WarmGraphStored>(first).json);
  ASSERT_TRUE(of_graph.has_value());
  ASSERT_TRUE(of_graph->code.has_value());
  WarmGraphRequest no_code;
  no_code.parts = WarmGraphParts::kWithoutCode;
  Result<model::GraphDocument> loaded = load_warm_graph_document(context, configuration, no_code);
  ASSERT_TRUE(loaded.has_value());
  rules::clear_evaluation_results(without_code);
  EXPECT_EQ(graph_text(*loaded), graph_text(without_code));
  // The whole document still comes from graph.json, code layer and all.
  Result<model::GraphDocument> full = load_warm_graph_document(context, configuration, {});
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(full->code.has_value());

  // The query graph of the edges: each module's source and its targets, nothing else.
  run::SavedGraph edges =
      load_query_warm_graph(context, configuration, std::nullopt, {}, WarmGraphParts::kEdges).graph;
  ASSERT_TRUE(edges.document.has_value()) << edges.error;
  ASSERT_EQ(edges.document->modules.size(), whole->modules.size());
  for (std::size_t i = 0; i < whole->modules.size(); ++i) {
    EXPECT_EQ(edges.document->modules[i].source, whole->modules[i].source);
    ASSERT_EQ(edges.document->modules[i].dependencies.size(),
              whole->modules[i].dependencies.size());
    for (std::size_t k = 0; k < whole->modules[i].dependencies.size(); ++k) {
      EXPECT_EQ(edges.document->modules[i].dependencies[k].resolved,
                whole->modules[i].dependencies[k].resolved);
    }
  }

  // A damaged index is passed over for graph.json.
  write_text(folder + "/light-index.json", "{\"modules\": [");
  light.reset();
  cached = obtain_warm_light_graph(context, configuration, {}, light);
  ASSERT_TRUE(std::holds_alternative<WarmGraphCached>(cached));
  ASSERT_TRUE(light.has_value());
  EXPECT_EQ(*light, *of_graph);
  // A damaged graph.json is rebuilt with a fresh index, whatever index stood beside it.
  write_text(folder + "/graph.json", "{not json");
  EXPECT_TRUE(
      std::holds_alternative<WarmGraphStored>(obtain_warm_graph(context, configuration, {})));
  {
    std::ifstream in(folder + "/light-index.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), index);
  }
}

// The light form a built graph hands a light reader from its records is the one its kept light
// index reads back as: the targets, their dependency types and the unresolved ones alike.
TEST(WarmGraph, ABuiltLightFormEqualsItsKeptIndex) {
  std::string dir = fresh_folder("warm_light_form");
  write_text(dir + "/src/a.ts",
             "import './b';\nimport * as fs from 'fs';\nimport type { T } from './t';\n"
             "import 'lib';\nimport 'missing';\nconst c = require('./c');\nexport const a = 1;\n");
  write_text(dir + "/src/b.ts", "export const b = 1;\n");
  write_text(dir + "/src/c.js", "module.exports = 1;\n");
  write_text(dir + "/src/t.ts", "export type T = number;\n");
  write_text(dir + "/node_modules/lib/package.json",
             R"({"name": "lib", "version": "1.0.0", "main": "index.js"})");
  write_text(dir + "/node_modules/lib/index.js", "module.exports = 2;\n");
  git(dir, {"init", "-q"});
  git(dir, {"add", "src"});
  git(dir, {"commit", "-q", "-m", "start"});
  run::EffectiveConfiguration configuration;
  RunContext context = context_in(dir);
  std::optional<LightGraph> built;
  ASSERT_TRUE(std::holds_alternative<WarmGraphStored>(
      obtain_warm_light_graph(context, configuration, {}, built)));
  std::optional<LightGraph> kept;
  ASSERT_TRUE(std::holds_alternative<WarmGraphCached>(
      obtain_warm_light_graph(context, configuration, {}, kept)));
  ASSERT_TRUE(built.has_value());
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*built, *kept);
  auto found = std::find_if(built->modules.begin(), built->modules.end(),
                            [](const LightModule& m) { return m.source == "src/a.ts"; });
  ASSERT_NE(found, built->modules.end());
  const LightModule& a = *found;
  // The fixture holds what the light form carries besides the targets.
  auto any = [&a](auto&& holds) {
    return std::any_of(a.dependencies.begin(), a.dependencies.end(), holds);
  };
  EXPECT_TRUE(any([](const LightDependency& d) { return d.could_not_resolve == true; }));
  EXPECT_TRUE(any(
      [](const LightDependency& d) { return d.dependency_types && !d.dependency_types->empty(); }));
}

// A kept file is taken only when key.json names the whole key and records the digest of the
// bytes read: an edit of the same length, a key.json of another tree or one written before the
// digests were kept is a miss, and the graph is extracted and stored again.
TEST(WarmGraph, KeptFilesAreTakenOnlyForTheirKeyAndDigest) {
  std::string dir = fresh_folder("warm_digests");
  write_text(dir + "/src/a.ts", "import './b';\nexport class A {}\n");
  write_text(dir + "/src/b.ts", "export const b = 1;\n");
  git(dir, {"init", "-q"});
  git(dir, {"add", "."});
  git(dir, {"commit", "-q", "-m", "start"});
  // A rule that reads the code layer: the light readers then share the whole graph's folder
  // (without one, they keep an extraction of their own).
  run::EffectiveConfiguration configuration;
  configuration.config.elements.emplace_back();
  RunContext context = context_in(dir);
  WarmGraphSource first = obtain_warm_graph(context, configuration, {});
  ASSERT_TRUE(std::holds_alternative<WarmGraphStored>(first));
  const std::string folder = std::get<WarmGraphStored>(first).folder;
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string key = read(folder + "/key.json");
  auto replaced = [](std::string text, std::string_view from, std::string_view to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    std::string_view name;
    std::string file;
    std::function<std::string(const std::string&)> edit;
    bool light = false;  // read through the light index, else graph.json alone
  };
  const std::vector<Case> cases = {
      {"graph.json edited, same length", "graph.json",
       [&](const std::string& t) { return replaced(t, "src/b.ts\"", "src/c.ts\""); }},
      {"light-index.json edited, same length", "light-index.json",
       [&](const std::string& t) { return replaced(t, "src/b.ts\"", "src/c.ts\""); }, true},
      {"key.json of another tree", "key.json",
       [&](const std::string& t) { return replaced(t, "\"inputs\": \"", "\"inputs\": \"0"); }},
      {"key.json without the digests", "key.json",
       [&](const std::string& t) { return t.substr(0, t.find(",\n  \"graphDigest\"")) + "\n}\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(folder + "/" + c.file, c.edit(read(folder + "/" + c.file)));
    std::optional<LightGraph> light;
    auto obtain = [&] {
      light.reset();
      return c.light ? obtain_warm_light_graph(context, configuration, {}, light)
                     : obtain_warm_graph(context, configuration, {});
    };
    // A light index passed over leaves graph.json to answer (its light form holds the code
    // layer, which the index leaves out); anything else is stored again.
    WarmGraphSource again = obtain();
    if (c.light) {
      ASSERT_TRUE(std::holds_alternative<WarmGraphCached>(again));
      ASSERT_TRUE(light.has_value());
      Result<LightGraph> of_graph =
          cli_read_light_graph_from_str(std::get<WarmGraphStored>(first).json);
      ASSERT_TRUE(of_graph.has_value());
      EXPECT_TRUE(light->code.has_value());
      EXPECT_EQ(*light, *of_graph);
    } else {
      ASSERT_TRUE(std::holds_alternative<WarmGraphStored>(again));
      EXPECT_EQ(std::get<WarmGraphStored>(again).json, std::get<WarmGraphStored>(first).json);
    }
    EXPECT_EQ(read(folder + "/key.json"), key);
    // Stored again, the folder answers from what it keeps.
    EXPECT_TRUE(std::holds_alternative<WarmGraphCached>(obtain()));
  }
}

// A graph kept under a key (the base graph of `diff --base`) answers only for that whole key and
// while graph.json is the text whose digest key.json records.
TEST(WarmGraph, AKeyedGraphAnswersOnlyForItsKeyAndDigest) {
  const std::string dir = fresh_folder("keyed_graph");
  WarmGraphKey key;
  key.root = dir;
  key.head = std::string(40, 'a');
  key.config_hash = "sha256:" + std::string(64, 'c');
  key.version = "0.1.2";
  key.inputs = "checkout aaaa from `` of []";
  model::GraphDocument document = model::new_graph_document();
  model::Module module;
  module.source = "src/b.ts";
  document.modules.push_back(module);
  std::string json;
  ASSERT_TRUE(model::cli_write_graph_document_json(document, json).has_value());
  const std::string folder = warm_graph_folder(key, dir);
  ASSERT_EQ(store_keyed_graph(dir, key, folder, json), std::nullopt);
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string key_text = read(folder + "/key.json");
  struct Case {
    std::string_view name;
    std::function<void(WarmGraphKey&)> ask;  // changes the key asked for
    std::string file;                        // edited: every `from` replaced by `to`
    std::string from;
    std::string to;
    bool answers = false;
  };
  const std::vector<Case> cases = {
      {"as stored", [](WarmGraphKey&) {}, "", "", "", true},
      {"another revision", [](WarmGraphKey& k) { k.head = std::string(40, 'b'); }, "", "", ""},
      {"other paths", [](WarmGraphKey& k) { k.inputs += " "; }, "", "", ""},
      {"another configuration", [](WarmGraphKey& k) { k.config_hash += "0"; }, "", "", ""},
      {"graph.json edited, same length", [](WarmGraphKey&) {}, "graph.json", "src/b.ts",
       "src/c.ts"},
      {"key.json of another revision", [](WarmGraphKey&) {}, "key.json", std::string(40, 'a'),
       std::string(40, 'b')},
      {"key.json without the digest", [](WarmGraphKey&) {}, "key.json", "\"graphDigest\"",
       "\"otherDigest\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(store_keyed_graph(dir, key, folder, json), std::nullopt);
    ASSERT_EQ(read(folder + "/key.json"), key_text);
    if (!c.file.empty()) {
      std::string text = read(folder + "/" + c.file);
      ASSERT_NE(text.find(c.from), std::string::npos);
      for (std::size_t at = text.find(c.from); at != std::string::npos;
           at = text.find(c.from, at + c.to.size())) {
        text.replace(at, c.from.size(), c.to);
      }
      write_text(folder + "/" + c.file, text);
    }
    WarmGraphKey asked = key;
    c.ask(asked);
    std::optional<model::GraphDocument> kept = read_keyed_graph(folder, asked);
    ASSERT_EQ(kept.has_value(), c.answers);
    if (kept) {
      ASSERT_EQ(kept->modules.size(), 1u);
      EXPECT_EQ(kept->modules[0].source, "src/b.ts");
    }
  }
}

// A stored graph.json, its long lists written in parallel blocks, is the record writer's text:
// more than a thousand modules, types and members, so that the blocks are made.
TEST(WarmGraph, AStoredGraphIsTheRecordWritersText) {
  std::string dir = fresh_folder("warm_blocks");
  for (int i = 0; i < 1200; ++i) {
    write_text(dir + "/src/f" + std::to_string(i) + ".ts",
               "import './f" + std::to_string(i + 1) + "';\nexport class C" + std::to_string(i) +
                   " { m() { return " + std::to_string(i) + "; } }\n");
  }
  git(dir, {"init", "-q"});
  git(dir, {"add", "."});
  git(dir, {"commit", "-q", "-m", "start"});
  run::EffectiveConfiguration configuration;
  RunContext context = context_in(dir);
  Result<std::string> fresh = build_warm_graph_json(context, configuration);
  ASSERT_TRUE(fresh.has_value());
  Result<model::GraphDocument> read = model::read_graph_document_from_str(*fresh);
  ASSERT_TRUE(read.has_value());
  // Stored by a query, on its worker, while the query answers from a copy without the code:
  // the light index alone, the record writer's text of the document without its code layer.
  {
    QueryWarmGraph query = load_query_warm_graph(context, configuration, std::nullopt, {},
                                                 WarmGraphParts::kWithoutCode);
    ASSERT_TRUE(query.graph.document.has_value());
    EXPECT_FALSE(query.graph.document->code.has_value());
    EXPECT_NE(query.store, nullptr);
  }
  std::vector<std::string> names = folder_names(dir + "/.graph/cache");
  ASSERT_EQ(names.size(), 1u);
  const std::string folder = dir + "/.graph/cache/" + names[0];
  EXPECT_FALSE(std::filesystem::exists(folder + "/graph.json"));
  // The light form serves a reader that wants no more, as it is.
  std::optional<LightGraph> light;
  WarmGraphSource indexed = obtain_warm_light_graph(context, configuration, {}, light);
  ASSERT_TRUE(std::holds_alternative<WarmGraphCached>(indexed));
  EXPECT_EQ(std::get<WarmGraphCached>(indexed).folder, folder);
  ASSERT_TRUE(light.has_value());
  EXPECT_EQ(light->modules.size(), read->modules.size());
  // A reader of the whole text has it built again from the kept extraction, and kept.
  WarmGraphSource whole = obtain_warm_graph(context, configuration, {});
  ASSERT_TRUE(std::holds_alternative<WarmGraphStored>(whole));
  EXPECT_EQ(std::get<WarmGraphStored>(whole).json, *fresh);
  WarmGraphSource kept = obtain_warm_graph(context, configuration, {});
  ASSERT_TRUE(std::holds_alternative<WarmGraphCached>(kept));
  EXPECT_EQ(std::get<WarmGraphCached>(kept).json, *fresh);
  // Stored by obtain_warm_graph, on the calling thread.
  std::filesystem::remove_all(dir + "/.graph");
  WarmGraphSource stored = obtain_warm_graph(context, configuration, {});
  ASSERT_TRUE(std::holds_alternative<WarmGraphStored>(stored));
  EXPECT_EQ(std::get<WarmGraphStored>(stored).json, *fresh);
  ASSERT_TRUE(read->code.has_value());
  EXPECT_GT(read->modules.size(), 1024u);
  EXPECT_GT(read->code->types.size(), 1024u);
  EXPECT_GT(read->code->members.size(), 1024u);
}

// The light index kept alone is taken only in its own layout: one module a line, read apart on
// the pool, into the graph the whole text reads as. The earlier index ("light.json" under
// "lightDigest"), or an index whose layout is broken though key.json records its digest, is a
// miss: the graph is built and stored again, and the next reader takes the new index.
TEST(WarmGraph, TheLightIndexIsTakenOnlyInItsLayout) {
  std::string dir = fresh_folder("warm_index_layout");
  for (int i = 0; i < 150; ++i) {
    write_text(dir + "/src/f" + std::to_string(i) + ".ts",
               "import './f" + std::to_string((i + 1) % 150) + "';\nexport const v = 1;\n");
  }
  git(dir, {"init", "-q"});
  git(dir, {"add", "."});
  git(dir, {"commit", "-q", "-m", "start"});
  run::EffectiveConfiguration configuration;
  RunContext context = context_in(dir);
  Result<std::string> fresh = build_warm_graph_json(context, configuration);
  ASSERT_TRUE(fresh.has_value());
  Result<model::GraphDocument> want = model::read_graph_document_from_str(*fresh);
  ASSERT_TRUE(want.has_value());
  want->code.reset();
  rules::clear_evaluation_results(*want);
  {
    (void)load_query_warm_graph(context, configuration, std::nullopt, {},
                                WarmGraphParts::kWithoutCode);
  }
  std::vector<std::string> names = folder_names(dir + "/.graph/cache");
  ASSERT_EQ(names.size(), 1u);
  const std::string folder = dir + "/.graph/cache/" + names[0];
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string index = read(folder + "/light-index.json");
  const std::string key = read(folder + "/key.json");
  ASSERT_FALSE(std::filesystem::exists(folder + "/graph.json"));
  ASSERT_EQ(std::count(index.begin(), index.end(), '\n'), 151);
  // The index reads as JSON like any document, and in its parts as the same graph.
  Result<model::GraphDocument> whole_read = model::read_graph_document_from_str(index);
  ASSERT_TRUE(whole_read.has_value());
  rules::clear_evaluation_results(*whole_read);
  EXPECT_EQ(graph_text(*whole_read), graph_text(*want));
  WarmGraphRequest no_code;
  no_code.parts = WarmGraphParts::kWithoutCode;
  Result<model::GraphDocument> loaded = load_warm_graph_document(context, configuration, no_code);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(graph_text(*loaded), graph_text(*want));

  // Each row leaves the folder as the edit makes it, with key.json recording the digest of the
  // index it names.
  auto recorded = [&](std::string_view field, const std::string& text) {
    const std::string from = "\"lightIndexDigest\": \"" + format_sha256_digest(index) + "\"";
    std::string edited = key;
    edited.replace(edited.find(from), from.size(),
                   "\"" + std::string(field) + "\": \"" + format_sha256_digest(text) + "\"");
    write_text(folder + "/key.json", edited);
  };
  const std::size_t first_line = index.find('\n', std::string_view("{\"modules\":[").size() + 1);
  struct Case {
    std::string_view name;
    std::function<void()> plant;
  };
  const std::vector<Case> cases = {
      {"the earlier index, one line under lightDigest",
       [&] {
         std::filesystem::remove(folder + "/light-index.json");
         write_text(folder + "/light.json", graph_text(*want));
         recorded("lightDigest", graph_text(*want));
       }},
      {"the index cut after its first module",
       [&] {
         const std::string cut = index.substr(0, first_line + 1);
         write_text(folder + "/light-index.json", cut);
         recorded("lightIndexDigest", cut);
       }},
      {"a module's line broken in two",
       [&] {
         std::string broken = index;
         broken.insert(first_line - 20, "\n");
         write_text(folder + "/light-index.json", broken);
         recorded("lightIndexDigest", broken);
       }},
      {"a module line's separator taken away",
       [&] {
         std::string joined = index;
         joined.erase(first_line - 1, 1);
         write_text(folder + "/light-index.json", joined);
         recorded("lightIndexDigest", joined);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    std::optional<LightGraph> light;
    WarmGraphSource again = obtain_warm_light_graph(context, configuration, {}, light);
    EXPECT_TRUE(std::holds_alternative<WarmGraphStored>(again));
    EXPECT_EQ(read(folder + "/light-index.json"), index);
    EXPECT_EQ(read(folder + "/key.json"), key);
    light.reset();
    again = obtain_warm_light_graph(context, configuration, {}, light);
    ASSERT_TRUE(std::holds_alternative<WarmGraphCached>(again));
    ASSERT_TRUE(light.has_value());
    EXPECT_EQ(light->modules.size(), want->modules.size());
    std::filesystem::remove(folder + "/light.json");
  }
}

// Random edits, additions, deletions and renames of a generated repository, without pauses, in
// git (committed or not) and outside: after each, the warm graph equals a fresh extraction.
TEST(WarmGraph, AlwaysEqualsAFreshExtraction) {
  for (std::string_view mode : {"outside", "git", "git-commit"}) {
    SCOPED_TRACE(mode);
    std::string dir = fresh_folder("warm_diff_" + std::string(mode));
    std::mt19937 random(20261219);
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
      files.push_back("src/m" + std::to_string(i) + ".ts");
    }
    auto body = [&](std::size_t self) {
      std::string text;
      for (int k = 0; k < 2; ++k) {
        const std::string& other = files[random() % files.size()];
        if (other != files[self]) {
          text += "import './" + other.substr(4, other.size() - 7) + "';\n";
        }
      }
      return text + "export const v" + std::to_string(random() % 1000) + " = 1;\n";
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
      write_text(dir + "/" + files[i], body(i));
    }
    if (mode != "outside") {
      git(dir, {"init", "-q"});
      git(dir, {"add", "."});
      git(dir, {"commit", "-q", "-m", "start"});
    }
    run::EffectiveConfiguration configuration;
    RunContext context = context_in(dir);
    int dropped_ahead = 0;
    int confirmed_ahead = 0;
    for (int step = 0; step < 14; ++step) {
      SCOPED_TRACE(step);
      std::size_t pick = random() % files.size();
      // A comment leaves every record as kept: the graph kept from that extraction answers.
      const bool records_kept = step % 5 == 4;
      switch (step % 5) {
        case 0:  // edit
          write_text(dir + "/" + files[pick], body(pick));
          break;
        case 1: {  // add
          files.push_back("src/n" + std::to_string(step) + ".ts");
          write_text(dir + "/" + files.back(), body(files.size() - 1));
          break;
        }
        case 2:  // delete
          std::filesystem::remove(dir + "/" + files[pick]);
          files.erase(files.begin() + static_cast<std::ptrdiff_t>(pick));
          break;
        case 3: {  // rename
          std::string renamed = "src/r" + std::to_string(step) + ".ts";
          std::filesystem::rename(dir + "/" + files[pick], dir + "/" + renamed);
          files[pick] = renamed;
          break;
        }
        case 4: {  // a comment
          std::ofstream(dir + "/" + files[pick], std::ios::app) << "// step " << step << "\n";
          break;
        }
      }
      if (mode == "git-commit") {
        git(dir, {"add", "-A"});
        git(dir, {"commit", "-q", "-m", "step"});
      }
      Result<model::GraphDocument> warm = load_warm_graph_document(context, configuration, {});
      ASSERT_TRUE(warm.has_value()) << warm.error().message;
      Result<std::string> fresh = build_warm_graph_json(context, configuration);
      ASSERT_TRUE(fresh.has_value());
      Result<model::GraphDocument> fresh_document = model::read_graph_document_from_str(*fresh);
      ASSERT_TRUE(fresh_document.has_value());
      rules::clear_evaluation_results(*fresh_document);
      EXPECT_EQ(graph_text(*warm), graph_text(*fresh_document));
      // The queries' graph without the code layer, from the light index once it is kept. Work
      // done on a kept graph while its key is checked answers only when that graph is current.
      bool ran_ahead = false;
      auto query_text = [&](bool& worked_ahead) {
        ran_ahead = false;
        std::optional<std::string> ahead_text;
        QueryWarmGraph query =
            load_query_warm_graph(context, configuration, std::nullopt, {},
                                  WarmGraphParts::kWithoutCode, [&](model::GraphDocument document) {
                                    ran_ahead = true;
                                    document.code = fresh_document->code;
                                    ahead_text = graph_text(document);
                                  });
        worked_ahead = query.worked_ahead;
        if (worked_ahead) {
          EXPECT_FALSE(query.graph.document.has_value());
          return ahead_text.value_or("");
        }
        EXPECT_TRUE(query.graph.document.has_value()) << query.graph.error;
        if (!query.graph.document) {
          return std::string();
        }
        query.graph.document->code = fresh_document->code;
        return graph_text(*query.graph.document);
      };
      bool worked_ahead = false;
      EXPECT_EQ(query_text(worked_ahead), graph_text(*fresh_document));
      // The edit made every kept graph stale: one read ahead is dropped.
      EXPECT_TRUE(!worked_ahead || records_kept);
      if (ran_ahead && !worked_ahead) {
        ++dropped_ahead;
      }
      // Reading again with nothing changed uses the kept folder once the files' times have
      // settled: a time too recent to trust (one on a whole second waits two seconds) keys the
      // files by their content until it settles, and the settled key is a new one.
      bool cached = false;
      for (int attempt = 0; attempt < 40 && !cached; ++attempt) {
        if (attempt > 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        cached =
            std::holds_alternative<WarmGraphCached>(obtain_warm_graph(context, configuration, {}));
      }
      EXPECT_TRUE(cached);
      // With nothing changed, the kept graph the query itself stored is most often the one the
      // key names (a graph the whole reader stored since may be guessed instead).
      for (int attempt = 0; attempt < 3 && !worked_ahead; ++attempt) {
        EXPECT_EQ(query_text(worked_ahead), graph_text(*fresh_document));
      }
      if (worked_ahead) {
        ++confirmed_ahead;
      }
    }
    EXPECT_GT(dropped_ahead, 0);
    EXPECT_GT(confirmed_ahead, 0);
    // Fourteen keys of one root leave eight folders, and two kept extractions serve them all:
    // one with the code layer, one without it for the queries that read none.
    EXPECT_EQ(folder_names(dir + "/.graph/cache").size(), 8u);
    EXPECT_EQ(folder_names(dir + "/.graph/warm").size(), 2u);
  }
}

}  // namespace
}  // namespace aw::cli::cache
