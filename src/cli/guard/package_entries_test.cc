// The folders a package manifest's entries point into, on one small package whose manifest each
// case rewrites.
#include "cli/guard/package_entries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "cli/cache/testing/temp_tree.h"

namespace aw::cli::guard {
namespace {

using cache::testing::fresh_folder;
using cache::testing::write_text;

// Creates three folders once, then runs package_entry_folders over a table of cases and compares
// the whole returned set, so an extra folder fails a case just as a missing one does. The cases
// share those folders, and only package.json, the options and the subpath vary between them.
TEST(GuardPackageEntries, FoldersTheManifestPointsInto) {
  const std::string package = fresh_folder("guard_entries") + "/node_modules/pkg";
  // No `build` folder is made, so "build/index.js" climbs from build/index.js to build, finds
  // neither and gives nothing.
  for (const char* folder : {"/lib", "/dist/esm", "/types"}) {
    std::filesystem::create_directories(package + folder);
  }
  // Two cases share one manifest and differ only in these options, which shows that "es2015"
  // counts only when main_fields names it.
  model::TypeScriptOptions own_field;
  own_field.enhanced_resolve_options.emplace();
  own_field.enhanced_resolve_options->main_fields = std::vector<std::string>{"es2015"};
  struct Case {
    const char* name;
    const char* manifest;  // none: no package.json
    std::vector<std::string> folders;
    // Null stands for default options.
    const model::TypeScriptOptions* options = nullptr;
    const char* subpath = "";
  };
  // "./dist/esm/deep/x.mjs" loses x.mjs, then deep, before dist/esm is found.
  // "lib/../../pkg/lib/x.js" is refused at its second "..", where no piece is left to drop,
  // although the path would come back into the package.
  const Case cases[] = {
      {"main in a folder that is there", R"({"main": "lib/index.js"})", {"lib"}},
      {"main naming the folder itself", R"({"main": "./lib"})", {"lib"}},
      {"main in a folder not there yet", R"({"main": "build/index.js"})", {}},
      {"the nearest folder that is there", R"({"module": "./dist/esm/deep/x.mjs"})", {"dist/esm"}},
      {"exports nested by subpath and condition, arrays and patterns",
       R"({"exports": {".": {"import": "./dist/esm/index.mjs", "require": ["./lib/a.js"]},
                      "./lib/feature": "./types/f.d.ts", "./sub/*": "./types/*.d.ts"}})",
       {"dist/esm", "lib", "types"}},
      {"a subpath key is no target", R"({"exports": {"./lib/x": "./index.js"}})", {}},
      {"types and typings",
       R"({"types": "types/index.d.ts", "typings": "lib/i.d.ts"})",
       {"lib", "types"}},
      {"targets leaving the package or absolute",
       R"({"main": "../other/lib/x.js", "module": "lib/../../pkg/lib/x.js", "types": "/lib/x"})",
       {}},
      {"a field the resolver is not given", R"({"es2015": "lib/x.js"})", {}},
      {"a main field the options give", R"({"es2015": "lib/x.js"})", {"lib"}, &own_field},
      {"no JSON object", "[\"lib/x.js\"]", {}},
      {"no manifest", nullptr, {}},
      {"the import's subpath, with no manifest",
       nullptr,
       {"dist/esm"},
       nullptr,
       "dist/esm/operators/map"},
      {"the import's subpath leaving the package", nullptr, {}, nullptr, "../other/lib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a case with no manifest would read the previous case's; removing a file that
    // is not there is no error.
    std::filesystem::remove(package + "/package.json");
    if (c.manifest != nullptr) {
      write_text(package + "/package.json", c.manifest);
    }
    std::set<std::string, PathLess> expected;
    for (const std::string& folder : c.folders) {
      expected.insert(package + "/" + folder);
    }
    EXPECT_EQ(package_entry_folders(package, c.subpath,
                                    c.options ? *c.options : model::TypeScriptOptions{}),
              expected);
  }
}

}  // namespace
}  // namespace aw::cli::guard
