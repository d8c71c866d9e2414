/*
 * Runs the Python extractor end to end over small source trees written to disk and checks what
 * comes out. A test builds a Tree, sends it through environment discovery and then extraction, and
 * compares the result with literal values or with the JSON of another run. The reuse tests feed an
 * earlier extraction back through PythonPrevious, which holds a bare pointer, so that extraction
 * has to stay alive and in place until the later run ends. Thread independence is checked by
 * repeating a run with TBB held to one thread.
 */
#include "extract-python/driver.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "extract-python/testing/tree.h"
#include "model/code_layer_order.h"
#include "model/json_writer.h"
#include "model/record_codec.h"

namespace aw::py {
namespace {

using testing::Tree;

// Whole extractions are compared through this text, so a difference in any written field fails the
// test and shows in its output. If writing fails, the error message stands in for the JSON.
std::string json_of(const model::Extraction& e) {
  auto text = model::write_json(e, model::JsonStyle::kPretty);
  return text.has_value() ? *text : text.error().message;
}

// Discovery gets no VIRTUAL_ENV value, so the developer's own environment is not passed in. Index
// 0 is the success alternative of both variants. A failed extraction is reported and gives an
// empty Extraction, so the calling test goes on to its own checks.
model::Extraction run(const Tree& t,
                      bool keep = false,
                      const PythonPrevious* previous = nullptr,
                      config::PythonOptions options = {}) {
  auto env = discover_python_environment(t.root().string(), options, std::nullopt);
  EXPECT_EQ(env.index(), 0U);
  auto& environment = std::get<PythonEnvironment>(env);
  // Has to be set before the extractor starts: with it the result carries a record per file in
  // `files`, which the reuse tests need, and without it `files` stays empty.
  environment.keep_records = keep;
  auto out = run_python_extractor({"."}, environment, previous);
  EXPECT_EQ(out.index(), 0U) << (out.index() == 1 ? model::extract_error_text(std::get<1>(out))
                                                  : "");
  return out.index() == 0 ? std::get<0>(out) : model::Extraction{};
}

// The result points into `e`, so pass a named extraction that outlives it, not a temporary. The
// static kNone keeps the reference valid when the source is not found.
const model::Module& module_of(const model::Extraction& e, std::string_view source) {
  for (const auto& m : e.modules) {
    if (m.source == source) {
      return m;
    }
  }
  static const model::Module kNone;
  ADD_FAILURE() << "no module " << source;
  return kNone;
}

// Writes one line per dependency in stored order, such as "yaml -> yaml [site] 4:8 MIT", so one
// string comparison covers order, types, position and licence. A missing line or column prints as
// 0.
std::string deps_of(const model::Module& m) {
  std::string out;
  for (const auto& d : m.dependencies) {
    out += d.module + " -> " + d.resolved + " [";
    for (std::size_t i = 0; i < d.dependency_types.size(); ++i) {
      out += (i ? "," : "") + std::string(model::word_of(d.dependency_types[i]));
    }
    out += "] " + std::to_string(d.line.value_or(0)) + ":" + std::to_string(d.column.value_or(0)) +
           (d.license ? " " + *d.license : "") + "\n";
  }
  return out;
}

// A file for each outcome: mod.py mixes repeated, relative, type-only, dynamic and unresolvable
// imports; broken.py does not parse; latin.py holds a lone 0xE9 byte, which is not valid UTF-8;
// deep.py nests 1200 minus signs, past the limit of 1000. The distribution is called PyYAML but
// imported as yaml, so its licence is reached through top_level.txt.
void project(Tree& t) {
  t.file("pkg/__init__.py", "")
      .file("pkg/util.py", "def helper(): pass\n")
      .file("pkg/mod.py",
            "import os\nimport os\nfrom . import util\nimport yaml\nfrom typing import "
            "TYPE_CHECKING\n"
            "if TYPE_CHECKING:\n    import pkg.util\nimport "
            "importlib\nimportlib.import_module('pkg.util')\n"
            "import missing\n")
      .file("pkg/broken.py", "def f(:\n")
      .file("pkg/latin.py", "x = '\xe9'\n")
      .file("pkg/deep.py", std::string(1200, '-') + "1\n")
      .file(".venv/lib/python3.13/site-packages/PyYAML-6.0.dist-info/METADATA",
            "Name: PyYAML\nLicense: MIT\n")
      .file(".venv/lib/python3.13/site-packages/PyYAML-6.0.dist-info/top_level.txt", "yaml\n");
}

TEST(PythonDriver, ModulesDependenciesAndReceipt) {
  Tree t;
  project(t);
  const auto e = run(t);
  // The list is ordered by resolved target, which is why ".util" stands between os and typing as
  // pkg/util.py. The two `import os` lines fold into one entry at the first position, 1:8, while
  // the three imports of pkg/util.py stay apart because their names or types differ.
  EXPECT_EQ(deps_of(module_of(e, "pkg/mod.py")),
            "importlib -> importlib [stdlib] 8:8\n"
            "missing -> missing [unresolved] 10:8\n"
            "os -> os [stdlib] 1:8\n"
            ".util -> pkg/util.py [local] 3:15\n"
            "pkg.util -> pkg/util.py [local,type-only] 7:12\n"
            "pkg.util -> pkg/util.py [local,dynamic] 9:25\n"
            "typing -> typing [stdlib] 5:20\n"
            "yaml -> yaml [site] 4:8 MIT\n");
  const auto& mod = module_of(e, "pkg/mod.py");
  EXPECT_EQ(mod.project, "pkg");
  EXPECT_EQ(mod.namespaces, std::vector<std::string>{"pkg.mod"});
  const auto& os = module_of(e, "os");
  EXPECT_EQ(os.core_module, true);
  EXPECT_EQ(os.followable, false);
  EXPECT_EQ(module_of(e, "yaml").license, "MIT");
  // The six .py files under pkg count, including the three that could not be analysed. The module
  // count is higher, since imported targets such as os and yaml are modules too.
  EXPECT_EQ(e.inspected.files, 6U);
  EXPECT_EQ(e.inspected.modules, e.modules.size());
  EXPECT_EQ(e.inspected.stdlib_version, "3.13");
  EXPECT_EQ(e.inspected.site, ".venv/lib/python3.13/site-packages");
  std::vector<std::string> warnings;
  for (const auto& w : e.warnings) {
    warnings.push_back(w.path.value_or("") + ": " + w.message);
  }
  // An ASSERT, because the lines below index three entries. Warnings follow file order: broken,
  // deep, latin.
  ASSERT_EQ(warnings.size(), 3U);
  // Just the prefix up to "1:" is pinned, which leaves the column to the parser.
  EXPECT_EQ(warnings[0].rfind("pkg/broken.py: syntax error at 1:", 0), 0U) << warnings[0];
  EXPECT_NE(
      warnings[0].find(
          "; the module has no dependencies in this run. Fix the syntax, or exclude the file"),
      std::string::npos);
  EXPECT_EQ(warnings[1],
            "pkg/deep.py: could not be analysed: statements or expressions nest deeper than 1000 "
            "levels; the module has no dependencies in this run. Split the nested expression, or "
            "exclude the file");
  EXPECT_EQ(
      warnings[2],
      "pkg/latin.py: could not be read (stream did not contain valid UTF-8); the module has no "
      "dependencies in this run");
  // A file that fails to parse still appears as a module, so imports of it have something to point
  // to.
  EXPECT_TRUE(module_of(e, "pkg/broken.py").dependencies.empty());
  EXPECT_TRUE(e.files.empty());
}

TEST(PythonDriver, ThreadsReuseAndFailures) {
  Tree t;
  project(t);
  model::Extraction one;
  {
    // The limit lasts as long as this object. The inner block ends it, so the next run may use all
    // threads again.
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    one = run(t, true);
  }
  const auto many = run(t, true);
  EXPECT_EQ(json_of(one), json_of(many));
  ASSERT_EQ(many.files.size(), 6U);

  PythonPrevious previous;
  previous.extraction = &many;
  // All paths go in as unchanged and `changed` stays empty, which lets the next run take every
  // file from its record.
  for (const auto& [path, state] : many.files) {
    previous.unchanged.push_back(path);
  }
  // Every source replaced by garbage: a fully reused run reads none of them.
  for (const auto& [path, state] : many.files) {
    // If the reused run read even one of these files, the syntax error would alter its warnings
    // and the JSON would differ.
    t.file(path, "garbage(:\n");
  }
  EXPECT_EQ(json_of(run(t, true, &previous)), json_of(many));
  // The path is now in both lists, and `changed` wins: the garbage is read, so the module loses
  // its dependencies.
  previous.changed.push_back("pkg/mod.py");
  const auto fresh = run(t, true, &previous);
  EXPECT_TRUE(module_of(fresh, "pkg/mod.py").dependencies.empty());

  // Discovery succeeds on a tree without Python files; it is the extraction that fails, rather
  // than returning an empty result. A root that does not exist gives a different error, of kind
  // Io.
  Tree empty;
  empty.file("readme.txt");
  auto env = discover_python_environment(empty.root().string(), {}, std::nullopt);
  auto none = run_python_extractor({"."}, std::get<PythonEnvironment>(env), nullptr);
  ASSERT_EQ(none.index(), 1U);
  EXPECT_EQ(model::extract_error_text(std::get<1>(none)),
            "no modules found under the given roots; check the paths and the exclude patterns");
  auto missing = run_python_extractor({"nowhere"}, std::get<PythonEnvironment>(env), nullptr);
  ASSERT_EQ(missing.index(), 1U);
  EXPECT_TRUE(std::holds_alternative<model::ExtractError::Io>(std::get<1>(missing).value));
}

// A run over an earlier one whose layer was larger, smaller or of another shape, or whose kept
// values carry what a rewrite leaves out, gives exactly the cold run of the new tree.
TEST(PythonDriver, ReuseOverLayersOfOtherSizesAndKeptValuesNotAsWritten) {
  const std::string classes =
      "class A(B):\n    def f(self): pass\n    @property\n    def g(self): "
      "pass\nclass B:\n    x = 1\n    def h(self): pass\n";
  struct Case {
    std::string_view name;
    std::string before;  // pkg/b.py in the earlier run
    std::string after;   // pkg/b.py now, analysed afresh
    bool changed;
  };
  // For "same size", the first 30 characters of `classes` end in "def f(self): p", which still
  // parses. The new file thus has two classes, D and A, where the earlier one had A and B: equal
  // count, other content.
  const Case cases[] = {
      {"grows", "x = 1\n", classes + classes + "class C(A): pass\n", true},
      {"shrinks", classes + "class C(A): pass\n", "x = 1\n", true},
      {"same size", classes, "class D:\n    def f(self): pass\n" + classes.substr(0, 30), true},
      {"unchanged", classes, classes, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    // a.py is never listed as changed, yet its class E derives from A in b.py. Its kept record
    // must therefore be merged with the new b.py, not with what b.py held before.
    t.file("pkg/__init__.py", "")
        .file("pkg/a.py", "from pkg.b import A\nclass E(A):\n    def e(self): pass\n")
        .file("pkg/b.py", c.before);
    auto earlier = run(t, true);
    PythonPrevious previous;
    previous.extraction = &earlier;
    for (const auto& [path, state] : earlier.files) {
      previous.unchanged.push_back(path);
    }
    if (c.changed) {
      previous.changed.push_back("pkg/b.py");
    }
    // The kept value of a.py with a key the reader drops and a null the writer leaves out.
    auto& kept = *earlier.files.at("pkg/a.py").code;
    // This edits `earlier` in place. `previous` points to the same object, so the reused runs
    // below see the altered record.
    auto& type = kept.as_object().find("code")->as_object().find("types")->as_array().at(0);
    type.as_object().insert("unknown", model::JsonValue(true));
    type.as_object().insert("sealed", model::JsonValue());
    t.file("pkg/b.py", c.after);
    const auto cold = run(t, true);
    // Guards the comparison: two empty layers would match without showing anything.
    ASSERT_FALSE(cold.code->types.empty());
    EXPECT_EQ(json_of(run(t, true, &previous)), json_of(cold));
    {
      tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
      EXPECT_EQ(json_of(run(t, true, &previous)), json_of(cold));
    }
  }
}

TEST(PythonDriver, HierarchyStubsAndTargets) {
  Tree t;
  t.file("m.py",
         "import ext\nclass Root(ext.Base): pass\nclass Mid(Root): pass\nclass Leaf(Mid): pass\n"
         "class Odd(Even): pass\nclass Even(Odd): pass\nclass Twice(ext.A, ext.A, Twice): pass\n")
      .file("pkg/__init__.py")
      .file("pkg/mod.py", "class Real: pass\nimport requests\n")
      .file("pkg/mod.pyi", "class Stub: pass\n")
      .file("typings/only.pyi", "class OnlyStub: pass\n")
      .file("a.py", "import requests\n")
      .file("Z.py");
  config::PythonOptions options;
  // Makes the run take in .pyi files as well.
  options.stubs = true;
  const auto e = run(t, false, nullptr, options);
  std::map<std::string, std::vector<std::string>> bases;
  std::set<std::string> types;
  for (const auto& type : e.code->types) {
    bases[std::string(type.full_name)].assign(type.base_types.begin(), type.base_types.end());
    types.emplace(type.full_name);
  }
  // Base types hold the whole chain, nearest first: Leaf reaches Mid, then Root, then ext.Base,
  // which lies outside the tree and ends the walk.
  EXPECT_EQ(bases["m.Leaf"], (std::vector<std::string>{"m.Mid", "m.Root", "ext.Base"}));
  EXPECT_EQ(bases["m.Mid"], (std::vector<std::string>{"m.Root", "ext.Base"}));
  EXPECT_EQ(bases["m.Root"], (std::vector<std::string>{"ext.Base"}));
  // Odd and Even derive from each other. Each lists the other once, and the walk stops on coming
  // back to its start.
  EXPECT_EQ(bases["m.Odd"], (std::vector<std::string>{"m.Even"}));
  EXPECT_EQ(bases["m.Even"], (std::vector<std::string>{"m.Odd"}));
  // A base written twice counts once, and a class is never its own ancestor.
  EXPECT_EQ(bases["m.Twice"], (std::vector<std::string>{"ext.A"}));
  EXPECT_TRUE(types.count("pkg.mod.Real"));
  // mod.pyi sits beside mod.py, so its classes stay out of the layer although it is still listed
  // as a module below. only.pyi has no .py partner, so its class is kept.
  EXPECT_FALSE(types.count("pkg.mod.Stub"));
  EXPECT_TRUE(types.count("typings.only.OnlyStub"));
  std::vector<std::string> sources;
  for (const auto& m : e.modules) {
    sources.push_back(m.source);
  }
  // Byte order puts "Z.py" before "a.py", and requests appears once though two files import it.
  EXPECT_EQ(sources, (std::vector<std::string>{"Z.py", "a.py", "ext", "m.py", "pkg/__init__.py",
                                               "pkg/mod.py", "pkg/mod.pyi", "requests",
                                               "typings/only.pyi"}));
}

// Files whose path order is not their names' order, each module also written as a package whose
// class of the same name comes later: the merged layer must still come out in canonical order,
// with the last class of a name giving its bases, on all threads as on one.
TEST(PythonDriver, MergedLayerOrderAndLastClassOfANameAcrossManyFiles) {
  for (const int pairs : {1, 400}) {
    SCOPED_TRACE(pairs);
    Tree t;
    for (int k = 0; k < pairs; ++k) {
      const std::string m = "m" + std::to_string(k);
      // m0.py and m0/__init__.py both name the module m0. The path m0.py sorts first because '.'
      // is below '/', so the package's X is the last one and m0.Leaf gets the bases m0.X and
      // ext.Second.
      t.file(m + ".py", "import ext\nclass X(ext.First): pass\nclass Z:\n    def z(self): pass\n")
          .file(m + "/__init__.py",
                "import ext\nclass X(ext.Second): pass\nclass Leaf(X):\n    def a(self): "
                "pass\nclass A: pass\n");
    }
    const auto many = run(t);
    model::Extraction one;
    {
      tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
      one = run(t);
    }
    EXPECT_EQ(json_of(one), json_of(many));
    ASSERT_TRUE(many.code.has_value());
    // Works on a copy: if putting it in canonical order changes nothing, the merged layer was
    // already in that order.
    auto again = many;
    model::canonicalize_code_layer(*again.code);
    EXPECT_EQ(json_of(again), json_of(many));
    std::size_t leaves = 0;
    for (const auto& type : many.code->types) {
      // ".Leaf" is five characters long, so "m0.Leaf" leaves "m0" as the module name.
      if (type.full_name.size() > 5 && type.full_name.str().ends_with(".Leaf")) {
        const std::string m(type.full_name.substr(0, type.full_name.size() - 5));
        EXPECT_EQ(type.base_types, (std::vector<std::string>{m + ".X", "ext.Second"}));
        ++leaves;
      }
    }
    // One Leaf per package proves that the checks in the loop really ran for each pair.
    EXPECT_EQ(leaves, static_cast<std::size_t>(pairs));
  }
}

}  // namespace
}  // namespace aw::py
