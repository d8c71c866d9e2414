// Differential check on real code: the module names that the TypeScript view finds in every
// JavaScript and TypeScript file of a few npm packages, against those that the TypeScript
// compiler's preProcessFile reports for the same files (run under Node). The differences that
// our rules demand are listed with their reasons in testdata/preprocess_differences.tsv; set
// AW_UPDATE_DIFFERENCES=1 to rewrite the list (keeping the reasons of lines that stay).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/process.h"
#include "extract-ts/parser.h"
#include "extract-ts/walk.h"
#include "model/json_reader.h"

namespace aw::ts {
namespace {

namespace fs = std::filesystem;

const fs::path kTool = fs::path(AW_SOURCE_DIR) / "tests/tools/ts-preprocess";
const fs::path kDifferences = fs::path(AW_TESTDATA_DIR) / "preprocess_differences.tsv";

bool is_source(const fs::path& p) {
  static const std::set<std::string> kExt{".js",  ".ts",  ".mjs", ".cjs",
                                          ".mts", ".cts", ".tsx", ".jsx"};
  return kExt.count(p.extension().string()) > 0;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Line {
  std::string file, specifier, side, reason;
};

std::vector<Line> read_differences() {
  std::vector<Line> out;
  std::ifstream in(kDifferences);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    Line l;
    std::stringstream ss(line);
    std::getline(ss, l.file, '\t');
    std::getline(ss, l.specifier, '\t');
    std::getline(ss, l.side, '\t');
    std::getline(ss, l.reason);
    out.push_back(l);
  }
  return out;
}

TEST(PreprocessDifferential, TypeScriptViewMatchesTheCompilerOnRealPackages) {
  const fs::path modules = kTool / "node_modules";
  ASSERT_TRUE(fs::exists(modules / "typescript/package.json"))
      << "the test tool is missing: run scripts/setup-test-tools";
  std::vector<std::string> files;
  for (const char* pkg : {"rxjs", "date-fns", "zod"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(modules / pkg, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file() && is_source(it->path())) {
        files.push_back(fs::relative(it->path(), kTool).generic_string());
      }
    }
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 2000u);
  std::string list;
  for (const auto& f : files) {
    list += f + "\n";
  }
  base::ProcessRequest req;
  const char* node = std::getenv("ARCHWARDEN_NODE");
  req.argv = {node != nullptr ? node : "node", "preprocess.js"};
  req.cwd = kTool.string();
  req.stdin_bytes = list;
  auto run = base::system_process_runner().run(req);
  ASSERT_TRUE(run.has_value()) << run.error().message;
  ASSERT_TRUE(run->succeeded()) << run->stderr_bytes;

  std::map<std::string, std::vector<std::string>> theirs;
  std::stringstream out(run->stdout_bytes);
  std::string json;
  while (std::getline(out, json)) {
    if (json.empty()) {
      continue;
    }
    auto v = model::parse_json(json);
    ASSERT_TRUE(v.has_value()) << json;
    std::vector<std::string> names;
    for (const auto& n : v->find("imports")->as_array()) {
      names.emplace_back(n.as_string());
    }
    theirs[std::string(v->find("file")->as_string())] = std::move(names);
  }
  ASSERT_EQ(theirs.size(), files.size());

  WalkContext ctx;
  std::vector<Line> found;
  for (const auto& f : files) {
    std::string text = read_file(kTool / f);
    auto got = parse_and_walk_source(text, source_type_for_path(f), WalkMode::kTypeScriptView, ctx);
    std::multiset<std::string> ours;
    for (const auto& d : got.dependencies) {
      if (d.module_system != model::ModuleSystem::kTsd) {
        ours.insert(d.specifier);
      }
    }
    std::multiset<std::string> tsc(theirs[f].begin(), theirs[f].end());
    std::vector<std::string> only_ours, only_tsc;
    std::set_difference(ours.begin(), ours.end(), tsc.begin(), tsc.end(),
                        std::back_inserter(only_ours));
    std::set_difference(tsc.begin(), tsc.end(), ours.begin(), ours.end(),
                        std::back_inserter(only_tsc));
    for (const auto& s : only_ours) {
      found.push_back({f, s, "ours", ""});
    }
    for (const auto& s : only_tsc) {
      found.push_back({f, s, "tsc", ""});
    }
  }

  std::vector<Line> expected = read_differences();
  auto key = [](const Line& l) { return l.file + "\t" + l.specifier + "\t" + l.side; };
  std::multiset<std::string> want_keys, got_keys;
  std::map<std::string, std::string> reasons;
  for (const auto& l : expected) {
    want_keys.insert(key(l));
    reasons[key(l)] = l.reason;
    EXPECT_FALSE(l.reason.empty()) << "a listed difference needs its reason: " << key(l);
  }
  for (const auto& l : found) {
    got_keys.insert(key(l));
  }
  if (std::getenv("AW_UPDATE_DIFFERENCES") != nullptr) {
    std::ofstream w(kDifferences);
    w << "# file\tspecifier\tfound only by (ours: the TypeScript view; tsc: "
         "preProcessFile)\treason\n";
    for (const auto& l : found) {
      w << key(l) << "\t" << reasons[key(l)] << "\n";
    }
    return;
  }
  std::vector<std::string> unexpected, missing;
  std::set_difference(got_keys.begin(), got_keys.end(), want_keys.begin(), want_keys.end(),
                      std::back_inserter(unexpected));
  std::set_difference(want_keys.begin(), want_keys.end(), got_keys.begin(), got_keys.end(),
                      std::back_inserter(missing));
  for (const auto& u : unexpected) {
    ADD_FAILURE() << "difference not listed: " << u;
  }
  for (const auto& m : missing) {
    ADD_FAILURE() << "listed difference no longer seen: " << m;
  }
}

}  // namespace
}  // namespace aw::ts
