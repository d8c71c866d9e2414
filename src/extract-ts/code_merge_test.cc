// The code layer merge over small fixture trees: names resolved across files, base chains,
// declaring types of calls, member dependencies on their types.
#include "extract-ts/code_merge.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "extract-ts/testing/extraction_fixture.h"
#include "extract-ts/testing/resolve_fixture.h"
#include "model/code_layer_order.h"

namespace aw::ts {
namespace {

using testing::extraction_text;
using testing::FixtureTree;
using testing::prepare;

const model::TypeElement* type_named(const model::CodeLayer& layer, std::string_view full) {
  for (const auto& t : layer.types) {
    if (t.full_name == full) {
      return &t;
    }
  }
  return nullptr;
}

TEST(CodeLayerMerge, NamesChainsAndCalls) {
  FixtureTree tree({
      {"root.ts", "export class Root { base() {} }\n"},
      {"middle.ts", "import { Root } from './root';\nexport class Middle extends Root {}\n"},
      {"all.ts", "export * from './middle';\nexport * from './loop';\n"},
      {"loop.ts", "export * from './all';\n"},
      {"leaf.ts",
       "import { Middle } from './all';\nimport { Far } from 'far-package';\n"
       "import { Shape } from './shape';\n"
       "export class Leaf extends Middle implements Shape, Gone {\n"
       "  run(): Root2 { this.base(); this.nowhere(); return new Middle() as any; }\n"
       "}\n"
       "export class A extends B {}\nexport class B extends A {}\n"
       "export class Outer extends Far {}\n"},
      {"shape.ts", "export interface Shape {}\n"},
  });
  auto p = prepare(tree.root());
  auto result = run_js_extractor_texts({"."}, p.context, p.settings);
  ASSERT_TRUE(std::holds_alternative<model::Extraction>(result)) << extraction_text(result);
  const model::CodeLayer& layer = *std::get<model::Extraction>(result).code;

  const auto* leaf = type_named(layer, "leaf.ts#Leaf");
  ASSERT_NE(leaf, nullptr);
  // Through an export-all chain (with a cycle beside it) to the declaring file.
  EXPECT_EQ(leaf->base_type, "middle.ts#Middle");
  EXPECT_EQ(leaf->base_types, (std::vector<std::string>{"middle.ts#Middle", "root.ts#Root"}));
  EXPECT_EQ(leaf->interfaces, (std::vector<std::string>{"shape.ts#Shape", "Gone"}));
  EXPECT_EQ(type_named(layer, "middle.ts#Middle")->base_types,
            (std::vector<std::string>{"root.ts#Root"}));
  // Mutual bases end; an unextracted package keeps its written name.
  EXPECT_EQ(type_named(layer, "leaf.ts#A")->base_types, (std::vector<std::string>{"leaf.ts#B"}));
  EXPECT_EQ(type_named(layer, "leaf.ts#B")->base_types, (std::vector<std::string>{"leaf.ts#A"}));
  EXPECT_EQ(type_named(layer, "leaf.ts#Outer")->base_types, (std::vector<std::string>{"Far"}));

  std::vector<std::string> calls;
  for (const auto& c : layer.calls) {
    calls.push_back(c.from + " -> " + c.to);
  }
  // A method only the base declares names the base; one no type declares names the receiver.
  EXPECT_EQ(calls, (std::vector<std::string>{"leaf.ts#Leaf.run -> leaf.ts#Leaf.nowhere",
                                             "leaf.ts#Leaf.run -> root.ts#Root.base"}));
}

// A member holds its type's name as the type does, one text for both, and the kinds and
// visibilities are the process's fixed words.
TEST(CodeLayerMerge, MembersShareTheirTypesNameText) {
  FixtureTree tree({
      {"order.ts",
       "export class Order {\n  id = 1;\n  private total = 0;\n  constructor() {}\n"
       "  sum(): number { return this.total; }\n}\nexport class Line { qty = 0; }\n"},
      {"shape.ts", "export interface Shape { area: number; }\nexport function draw() {}\n"},
  });
  auto p = prepare(tree.root());
  auto result = run_js_extractor_texts({"."}, p.context, p.settings);
  ASSERT_TRUE(std::holds_alternative<model::Extraction>(result)) << extraction_text(result);
  const model::CodeLayer& layer = *std::get<model::Extraction>(result).code;
  ASSERT_FALSE(layer.members.empty());
  for (const model::MemberElement& m : layer.members) {
    SCOPED_TRACE(m.declaring_type + " " + m.name);
    const model::TypeElement* type = type_named(layer, m.declaring_type);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(m.declaring_type.data(), type->full_name.data());
    EXPECT_NE(m.kind_word, 0) << "a fixed word is held in the member's byte";
    EXPECT_NE(m.visibility_word, 0);
  }
  for (const model::TypeElement& t : layer.types) {
    SCOPED_TRACE(t.full_name.str());
    EXPECT_NE(t.kind_word, 0);
    EXPECT_NE(t.visibility_word, 0);
  }
}

// A record kept for a later run holds every reference; one that only waits for the merge drops
// those that can never resolve. Both merge into the same layer.
TEST(CodeLayerMerge, RecordsThatAreNotKeptGiveTheSameLayer) {
  FixtureTree tree({
      {"shape.ts",
       "export interface Shape { a: string; b: Date; c: Local; d: Missing.Thing; }\n"
       "interface Local { e: Shape; }\n"},
      {"user.ts",
       "import { Shape } from './shape';\nimport * as far from 'far';\n"
       "export class User<T> {\n"
       "  s: Shape; n: number; f: far.Thing; g: Array<Shape>; t: T;\n"
       "  run(x: Shape, y: Gone): Missing { return x as any; }\n"
       "}\n"},
  });
  std::vector<model::CodeLayer> layers;
  for (const bool keep : {true, false}) {
    auto p = prepare(tree.root());
    p.settings.keep_file_states = keep;
    auto result = run_js_extractor_texts({"."}, p.context, p.settings);
    ASSERT_TRUE(std::holds_alternative<model::Extraction>(result)) << extraction_text(result);
    layers.push_back(*std::get<model::Extraction>(result).code);
  }
  const auto* user = type_named(layers[1], "user.ts#User");
  ASSERT_NE(user, nullptr);
  ASSERT_FALSE(user->dependencies.empty());
  EXPECT_EQ(user->dependencies.front().target, "shape.ts#Shape");
  EXPECT_TRUE(layers[0] == layers[1]);
}

TEST(CodeLayerMerge, NoRecordsGiveAnEmptyLayer) {
  EXPECT_EQ(merge_js_code_layer({}), model::CodeLayer{});
}

// Records written directly, with references that resolve to nothing: the merge must give
// exactly the layer that the stable canonical sort gives over the file-order lists.
struct MemberInput {
  std::string declaring_type;
  std::optional<std::string> full_name;
  std::string name;
  std::string kind = "method";
};
struct CallInput {
  std::string from;
  std::string receiver;  // a `this` receiver of that class
  std::string method;
  std::optional<std::uint32_t> line;
  std::optional<std::string> file;
};
struct AttributeInput {
  std::string target;
  std::string type;  // as written; it resolves to nothing
  std::vector<std::string> arguments;
};
struct FileInput {
  std::string file;
  std::vector<std::string> types;  // full names
  std::vector<MemberInput> members;
  std::vector<CallInput> calls;
  std::vector<AttributeInput> attributes = {};
};

// The records of `files` and the layer they must merge into. Every element has its own line,
// so elements with equal keys show their order; the elements of every other file have columns
// too, so that packing lists those in the merged order.
std::pair<std::vector<FileCode>, model::CodeLayer> records_and_layer(
    const std::vector<FileInput>& files) {
  std::vector<FileCode> records;
  model::CodeLayer want;
  std::uint32_t line = 0;
  for (const FileInput& f : files) {
    FileCode code;
    code.file = f.file;
    const std::optional<std::uint32_t> column =
        records.size() % 2 == 0 ? std::optional<std::uint32_t>(1) : std::nullopt;
    for (const std::string& full : f.types) {
      PendingType t;
      t.element.full_name = full;
      t.element.name = full;
      t.element.set_kind("class");
      t.element.location.line = ++line;
      t.element.location.column = column;
      want.types.push_back(t.element);
      code.types.push_back(std::move(t));
    }
    for (const MemberInput& m : f.members) {
      PendingMember p;
      p.element.declaring_type = m.declaring_type;
      p.element.set_full_name(m.full_name);
      p.element.name = m.name;
      p.element.set_kind(m.kind);
      p.element.location.line = ++line;
      p.element.location.column = column;
      want.members.push_back(p.element);
      code.members.push_back(std::move(p));
    }
    for (const CallInput& c : f.calls) {
      FileCall call{c.from, ReceiverThis{c.receiver}, c.method, {}};
      call.location.line = c.line;
      call.location.file = c.file;
      model::CallElement e;
      e.from = c.from;
      e.to = c.receiver + "." + c.method;
      e.location = call.location;
      want.calls.push_back(std::move(e));
      code.calls.push_back(std::move(call));
    }
    for (const AttributeInput& a : f.attributes) {
      PendingAttribute p;
      p.element.target = a.target;
      p.element.attribute_type = a.type;
      p.element.arguments = a.arguments;
      p.element.location.line = ++line;
      p.attribute = NameReference{TargetUnbound{}, a.type, 0};
      want.attributes.push_back(p.element);
      code.attributes.push_back(std::move(p));
    }
    records.push_back(std::move(code));
  }
  model::canonicalize_code_layer(want);
  return {std::move(records), std::move(want)};
}

TEST(CodeLayerMerge, GivesTheStableCanonicalOrderOfTheFileOrderLists) {
  struct Case {
    std::string name;
    std::vector<FileInput> files;
  };
  const std::vector<Case> cases = {
      {"equal full names keep their file order",
       {{"x", {"x#A", "x#B", "x#A"}, {{"x#A", "x#A.m", "m"}, {"x#A", "x#A.m", "m"}}, {}},
        {"y", {"x#A", "y#A"}, {{"x#A", "x#A.m", "m"}, {"x#A", std::nullopt, "m"}}, {}},
        {"x", {"x#A"}, {{"x#A", "x#A.m", "m", "field"}, {"x#A", "x#A.m", "m"}}, {}}}},
      {"paths with bytes below '#', paths holding '#', names outside their file",
       {{"a", {"a#Z", "a!b#A", "b#Q", "zz", "", "a", "a#", "a#b#A"}, {}, {}},
        {"a!b", {"a!b#A", "a#B"}, {}, {}},
        {"a#b", {"a#b#A", "a#b#", "a#a"}, {}, {}},
        {"a.ts", {"a.ts#X", "a.tsx#X"}, {}, {}},
        {"a.tsx", {"a.tsx#X", "a.ts#X"}, {}, {}},
        {"", {"#E", "#", "a#Z"}, {}, {}}}},
      {"paths that extend one another by a byte below, at or above '#', or past ASCII",
       {{"a", {"a#X", "a!#X", "a$", "a\xc3\xa9#X", "a", "a#"}, {}, {}},
        {"a!", {"a!#X", "a!", "a#X", "a!!#X"}, {}, {}},
        {"a$", {"a$#X", "a$#", "a#$"}, {}, {}},
        {"a\xc3\xa9", {"a\xc3\xa9#X", "a\xc3\xa9", "a#X", "a\xc3#X"}, {}, {}},
        {"a#", {"a##X", "a#X", "a#"}, {}, {}},
        {"a#!", {"a#!#X", "a##X", "a#!"}, {}, {}}}},
      {"a path that another extends by a byte past ASCII",
       {{"b\xc3\xa9", {"b\xc3\xa9#X", "b#X", "b\xc3\xa9"}, {}, {}},
        {"b", {"b#X", "b\xc3\xa9#X", "b"}, {}, {}}}},
      {"members of types declared elsewhere or nowhere, full names outside their type",
       {{"p",
         {"p#T"},
         {{"p#T", "p#T.b", "b"},
          {"q#U", "q#U.a", "a"},
          {"nowhere", std::nullopt, "z"},
          {"p#T", std::nullopt, "a"},
          {"", std::nullopt, ""},
          {"p#T", "p#T.a", "a", "getter"},
          {"p#T", "p#T.a", "a", "field"},
          {"p#T", "a#X", "x"},
          {"p#T", "p", "y"},
          {"p#T", "p#T", "t"}},
         {}},
        {"q",
         {"q#U"},
         {{"p#T", "p#T.a", "a", "field"}, {"nowhere", std::nullopt, "z"}, {"q#U", "q#U.a", "a"}},
         {}}}},
      {"a file's own types and members out of order, with places and without",
       {{"p", {"p#T", "p#S"}, {{"p#T", "p#T.b", "b"}, {"p#T", "p#T.a", "a"}}, {}},
        {"q", {"q#U", "q#S"}, {{"q#U", "q#U.b", "b"}, {"q#U", "q#U.a", "a"}}, {}}}},
      {"calls: repeats go, equal keys elsewhere stay in file order",
       {{"c",
         {"c#K"},
         {},
         {{"c#K.f", "c#K", "g", 3, "c"},
          {"c#K.f", "c#K", "g", 3, "d"},
          {"c#K.f", "c#K", "g", std::nullopt, "c"},
          {"c#K.a", "c#K", "g", 10, "c"}}},
        {"d",
         {},
         {},
         {{"c#K.f", "c#K", "g", 3, "c"},
          {"c#K.f", "c#K", "g", 3, "c"},
          {"c#K.f", "c#K", "g", 3, std::nullopt}}}}},
      {"attributes: by target, type and arguments, equal keys in file order",
       {{"e",
         {},
         {},
         {},
         {{"e#B", "Z", {}},
          {"e#A", "Z", {"2"}},
          {"e#A", "Z", {"1", "x"}},
          {"e#A", "Z", {"1"}},
          {"e#A", "Y", {"9"}},
          {"e#A", "Z", {"1"}}}},
        {"d", {}, {}, {}, {{"e#A", "Z", {"1"}}, {"", "", {}}, {"e#A", "Z", {}}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [records, want] = records_and_layer(c.files);
    EXPECT_EQ(merge_js_code_layer(std::move(records)), want);
  }
}

// Many files with few distinct names, long runs of one key beyond a thousand entries, two
// records of one file: the same layer on one thread and on all.
TEST(CodeLayerMerge, GeneratedRecordsGiveTheStableCanonicalOrderOnAnyNumberOfThreads) {
  std::mt19937 random(7);
  const std::vector<std::string> pieces = {"a", "b", "!", "#", ".", "ab"};
  auto text = [&](std::size_t most) {
    std::string out;
    const std::size_t length = 1 + random() % most;
    for (std::size_t i = 0; i < length; ++i) {
      out += pieces[random() % pieces.size()];
    }
    return out;
  };
  std::vector<FileInput> files;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    FileInput f;
    f.file = text(3);
    for (int t = static_cast<int>(random() % 6); t > 0; --t) {
      f.types.push_back(random() % 4 == 0 ? text(4) : f.file + "#" + text(2));
      names.push_back(f.types.back());
    }
    for (int m = static_cast<int>(random() % 12); m > 0; --m) {
      const std::string type =
          random() % 5 == 0 || names.empty() ? text(4) : names[random() % names.size()];
      const std::string name = text(2);
      f.members.push_back({type,
                           random() % 3 == 0 ? std::nullopt : std::optional(type + "." + name),
                           name, random() % 2 == 0 ? "method" : "field"});
    }
    for (int a = static_cast<int>(random() % 3); a > 0; --a) {
      f.attributes.push_back({names.empty() ? text(2) : names[random() % names.size()], text(1),
                              random() % 2 == 0 ? std::vector<std::string>{}
                                                : std::vector<std::string>{text(1), text(1)}});
    }
    for (int k = static_cast<int>(random() % 4); k > 0; --k) {
      f.calls.push_back({text(2), text(2), text(1), static_cast<std::uint32_t>(random() % 3),
                         random() % 2 == 0 ? std::optional(f.file) : std::nullopt});
    }
    files.push_back(std::move(f));
  }
  // Runs of one rank long enough to be sorted on the pool.
  FileInput big{"~big", {}, {}, {}};
  for (int i = 0; i < 20000; ++i) {
    big.types.push_back("~" + std::to_string(i % 977));
    big.members.push_back({"~" + std::to_string(i % 3), std::nullopt, std::to_string(i % 5)});
  }
  files.push_back(big);
  files.push_back(files[0]);

  for (std::size_t threads : {1, 8}) {
    SCOPED_TRACE(threads);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    auto [records, want] = records_and_layer(files);
    const model::CodeLayer layer = merge_js_code_layer(std::move(records));
    EXPECT_TRUE(layer.types == want.types);
    EXPECT_TRUE(layer.members == want.members);
    EXPECT_TRUE(layer.calls == want.calls);
    EXPECT_TRUE(layer.attributes == want.attributes);
  }
}

// Resolved local names: members' dependencies go onto the last type of their full name, once;
// a call finds its method on the base among a long run of the base's members.
TEST(CodeLayerMerge, MemberDependenciesAndBaseMethodsOfWrittenRecords) {
  auto local = [](std::string name, std::uint32_t line) {
    return NameReference{TargetLocal{name}, name, line};
  };
  FileCode f;
  f.file = "f";
  for (const char* full : {"f#A", "f#A", "f#B", "f#R"}) {
    PendingType t;
    t.element.full_name = full;
    f.types.push_back(std::move(t));
  }
  f.types[2].dependencies = {{local("A", 1), "use", std::nullopt},
                             {local("A", 1), "use", std::nullopt},
                             {local("Gone", 2), "use", std::nullopt}};
  f.types[3].base = local("B", 4);
  PendingMember m;
  m.element.declaring_type = "f#A";
  m.element.name = "run";
  m.dependencies = {{local("B", 5), "body", std::nullopt}};
  f.members.push_back(m);
  for (int i = 0; i < 5000; ++i) {
    PendingMember b;
    b.element.declaring_type = "f#B";
    b.element.name = "m" + std::to_string(i);
    // Sorted by full name, the members' names are out of order.
    b.element.set_full_name("f#B." + std::to_string(5000 - i));
    f.members.push_back(std::move(b));
    f.calls.push_back({"f#R.go", ReceiverThis{"f#R"}, "m" + std::to_string(i), {}});
  }
  f.calls.push_back({"f#R.go", ReceiverThis{"f#R"}, "absent", {}});
  // Attribute types are ordered as they resolve, not as they are written.
  for (const auto& [written, target] : std::vector<std::pair<std::string, std::string>>{
           {"Zed", "A"}, {"Alpha", "Gone"}, {"B", "B"}}) {
    PendingAttribute a;
    a.element.target = "f#R";
    a.element.attribute_type = written;
    a.attribute = local(target, 6);
    f.attributes.push_back(std::move(a));
  }

  const model::CodeLayer layer = merge_js_code_layer({f});
  ASSERT_EQ(layer.types.size(), 4u);
  const model::ElementDependency on_a{"f#A", "use", std::nullopt, 1, std::nullopt};
  const model::ElementDependency on_b{"f#B", "body", std::nullopt, 5, "call"};
  EXPECT_EQ(layer.types[0].dependencies, std::vector<model::ElementDependency>{});
  EXPECT_EQ(layer.types[1].dependencies, std::vector<model::ElementDependency>{on_b});
  EXPECT_EQ(layer.types[2].dependencies, std::vector<model::ElementDependency>{on_a});
  EXPECT_EQ(layer.types[3].base_types, std::vector<std::string>{"f#B"});
  ASSERT_EQ(layer.calls.size(), 5001u);
  std::size_t on_base = 0;
  for (const auto& c : layer.calls) {
    on_base += c.to.starts_with("f#B.m") ? 1 : 0;
  }
  EXPECT_EQ(on_base, 5000u);
  EXPECT_EQ(layer.calls.back().to, "f#R.absent");
  std::vector<std::string> attribute_types;
  for (const auto& a : layer.attributes) {
    attribute_types.push_back(a.attribute_type);
  }
  EXPECT_EQ(attribute_types, (std::vector<std::string>{"Alpha", "f#A", "f#B"}));
}

// Each type of a record keeps its own base, interfaces and dependencies, however many of each
// the types before it in the record have: the records' types are given in an order unlike the
// canonical one, some with none of these, some with all.
TEST(CodeLayerMerge, EachTypeResolvesItsOwnReferences) {
  struct TypeInput {
    std::string name;  // in the file's namespace
    std::optional<std::string> base;
    std::vector<std::string> interfaces;
    std::vector<std::string> dependencies;
  };
  struct Expected {
    std::string full_name;
    std::optional<std::string> base;
    std::vector<std::string> interfaces;
    std::vector<std::string> dependencies;  // targets, in canonical order
  };
  const std::vector<TypeInput> written = {
      {"Z", "A", {"B", "Gone"}, {"A", "C"}}, {"Y", std::nullopt, {"C"}, {}},
      {"X", "Gone", {}, {"B", "Gone", "A"}}, {"W", std::nullopt, {}, {}},
      {"V", std::nullopt, {}, {"Z"}},        {"U", "B", {"A", "B", "C"}, {}},
      {"A", std::nullopt, {}, {}},           {"B", std::nullopt, {}, {}},
      {"C", std::nullopt, {}, {}},
  };
  auto local = [](const std::string& name, std::uint32_t line) {
    return NameReference{TargetLocal{name}, name, line};
  };
  std::vector<FileCode> files;
  std::vector<Expected> expected;
  // Two files, so that each record's references are found from its own start.
  for (const std::string file : {"p", "q"}) {
    FileCode f;
    f.file = file;
    for (const TypeInput& in : written) {
      PendingType t;
      t.element.full_name = file + "#" + in.name;
      if (in.base) {
        t.base = local(*in.base, 1);
      }
      for (const std::string& i : in.interfaces) {
        t.interfaces.push_back(local(i, 2));
      }
      for (const std::string& d : in.dependencies) {
        t.dependencies.push_back({local(d, 3), "use", std::nullopt});
      }
      f.types.push_back(std::move(t));
      // What resolves names a type of the same file; "Gone" stays as written.
      auto full = [&](const std::string& name) {
        return name == "Gone" ? name : file + "#" + name;
      };
      Expected e{file + "#" + in.name, std::nullopt, {}, {}};
      if (in.base) {
        e.base = full(*in.base);
      }
      for (const std::string& i : in.interfaces) {
        e.interfaces.push_back(full(i));
      }
      for (const std::string& d : in.dependencies) {
        if (d != "Gone") {
          e.dependencies.push_back(full(d));
        }
      }
      std::sort(e.dependencies.begin(), e.dependencies.end());
      expected.push_back(std::move(e));
    }
    files.push_back(std::move(f));
  }
  std::sort(expected.begin(), expected.end(),
            [](const Expected& a, const Expected& b) { return a.full_name < b.full_name; });

  const model::CodeLayer layer = merge_js_code_layer(std::move(files));
  ASSERT_EQ(layer.types.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const model::TypeElement& t = layer.types[k];
    const Expected& e = expected[k];
    SCOPED_TRACE(e.full_name);
    EXPECT_EQ(std::string(t.full_name), e.full_name);
    EXPECT_EQ(t.base_type ? std::optional<std::string>(std::string(*t.base_type)) : std::nullopt,
              e.base);
    std::vector<std::string> interfaces;
    for (const auto& i : t.interfaces) {
      interfaces.emplace_back(i.str());
    }
    EXPECT_EQ(interfaces, e.interfaces);
    std::vector<std::string> dependencies;
    for (const model::ElementDependency& d : t.dependencies) {
      dependencies.emplace_back(d.target.str());
    }
    EXPECT_EQ(dependencies, e.dependencies);
  }
}

// Each member of a record keeps its own parameter types and dependencies, however many of each
// the members before it have, and its dependencies come after those of the record's types: the
// members are given in an order unlike the canonical one, some with none of these, some with
// several.
TEST(CodeLayerMerge, EachMemberKeepsItsOwnParametersAndDependencies) {
  struct WrittenMember {
    std::string name;  // a method of the file's type A
    std::vector<std::string> parameter_types;
    std::vector<std::string> dependencies;  // names of the file's types, or "Gone"
  };
  // In canonical order the names run backwards.
  const std::vector<WrittenMember> written = {
      {"z", {"number", "string"}, {"B", "C"}},
      {"y", {}, {"C"}},
      {"x", {"A"}, {}},
      {"w", {}, {}},
      {"v", {"string", "string", "B"}, {"A", "Gone", "B"}},
  };
  auto local = [](const std::string& name, std::uint32_t line) {
    return NameReference{TargetLocal{name}, name, line};
  };
  std::vector<FileCode> files;
  // Two files, so that each record's lists are found from its own start.
  for (const std::string file : {"p", "q"}) {
    FileCode f;
    f.file = file;
    for (const char* name : {"A", "B", "C"}) {
      PendingType t;
      t.element.full_name = file + "#" + name;
      t.dependencies = {{local("A", 1), "use", std::nullopt}, {local("B", 1), "use", std::nullopt}};
      f.types.push_back(std::move(t));
    }
    for (const WrittenMember& in : written) {
      PendingMember m;
      m.element.declaring_type = file + "#A";
      m.element.name = in.name;
      m.element.set_kind("method");
      m.element.parameter_types =
          model::TextList(in.parameter_types.begin(), in.parameter_types.end());
      for (const std::string& d : in.dependencies) {
        m.dependencies.push_back({local(d, 2), "body", std::nullopt});
      }
      f.members.push_back(std::move(m));
    }
    files.push_back(std::move(f));
  }

  const model::CodeLayer layer = merge_js_code_layer(std::move(files));
  ASSERT_EQ(layer.members.size(), 2 * written.size());
  for (std::size_t k = 0; k < layer.members.size(); ++k) {
    const model::MemberElement& m = layer.members[k];
    const std::string file = k < written.size() ? "p" : "q";
    const WrittenMember& in = written[written.size() - 1 - k % written.size()];
    SCOPED_TRACE(file + " " + in.name);
    EXPECT_EQ(std::string(m.declaring_type), file + "#A");
    EXPECT_EQ(std::string(m.name), in.name);
    std::vector<std::string> parameter_types;
    for (const model::SharedString& p : m.parameter_types) {
      parameter_types.emplace_back(p.str());
    }
    EXPECT_EQ(parameter_types, in.parameter_types);
    std::vector<std::string> want;
    for (const std::string& d : in.dependencies) {
      if (d != "Gone") {
        want.push_back(file + "#" + d);
      }
    }
    std::sort(want.begin(), want.end());
    std::vector<std::string> dependencies;
    for (const model::ElementDependency& d : m.dependencies) {
      dependencies.emplace_back(d.target.str());
    }
    EXPECT_EQ(dependencies, want);
  }
}

}  // namespace
}  // namespace aw::ts
