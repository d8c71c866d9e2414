/*
 * Builds small documents in memory, indexes them and compares the lookups and candidate lists with
 * hand-written answers. One document mixes a repeated type name, a member without a full name and
 * calls from several sorts of caller; the other holds a module and no code layer. The index points
 * into its document, so the tests keep the document in scope and unchanged while they query.
 */
#include "rules/code_index.h"

#include <gtest/gtest.h>

#include "rules/testing/architecture.h"

namespace aw::rules {
namespace {

TEST(CodeLayerIndex, LookupsAndCandidates) {
  model::GraphDocument d;
  d.code.emplace();
  auto type = [](std::string name, std::string kind, std::string file) {
    model::TypeElement t = testing::dotnet_type(std::move(name), "N");
    t.set_kind(std::move(kind));
    t.location.file = std::move(file);
    return t;
  };
  d.code->types = {type("N.B", "class", "first.cs"), type("N.A", "attribute", "a.cs"),
                   type("N.F", "function", "f.cs"), type("N.B", "interface", "second.cs")};
  model::MemberElement named;
  named.declaring_type = "N.A";
  named.name = "Run";
  named.set_kind("constructor");
  named.set_full_name("N.A.Run");
  named.dependencies.push_back({"N.F", "body", std::nullopt, std::nullopt, "body-type"});
  model::MemberElement unnamed;
  unnamed.declaring_type = "N.A";
  unnamed.name = "x";
  unnamed.set_kind("field");
  unnamed.location.language = model::Language::kPython;
  d.code->members = {named, unnamed};
  // The three callers differ on purpose: a member's full name, a type's name, and a short name
  // that is no member's full name.
  d.code->calls = {{"N.A.Run", "N.B.Go", {}}, {"N.B", "N.A.Run", {}}, {"x", "N.B.Go", {}}};
  d.modules.push_back(testing::ts_module("src/a.ts", {}));
  CodeLayerIndex x = index_code_layer(d);

  // The later of two types with one name is found and is the only candidate.
  ASSERT_NE(x.type("N.B"), nullptr);
  EXPECT_EQ(*x.type("N.B")->location.file, "second.cs");
  auto names = [&](config::SelectKind k) {
    std::vector<std::string> out;
    for (const ElementRef& e : elements_of_kind(x, k)) {
      out.push_back(element_full_name(e));
    }
    return out;
  };
  using V = std::vector<std::string>;
  // N.B stands first in the document yet comes second here, and the function N.F is no candidate
  // of kType.
  EXPECT_EQ(names(config::SelectKind::kType), (V{"N.A", "N.B"}));
  // The kind word "attribute" is taken as a class. N.B is absent because the record that won is
  // the interface.
  EXPECT_EQ(names(config::SelectKind::kClass), (V{"N.A"}));
  EXPECT_EQ(names(config::SelectKind::kInterface), (V{"N.B"}));
  EXPECT_EQ(names(config::SelectKind::kFunction), (V{"N.F"}));
  // A constructor is a candidate of the method kind.
  EXPECT_EQ(names(config::SelectKind::kMethod), (V{"N.A.Run"}));
  // A member without a full name is a candidate under its short name.
  EXPECT_EQ(names(config::SelectKind::kField), (V{"x"}));
  EXPECT_EQ(names(config::SelectKind::kModule), (V{"src/a.ts"}));

  EXPECT_EQ(x.members_of("N.A").size(), 2U);
  EXPECT_TRUE(x.member_full_names.contains("N.A.Run"));
  // Two members but one name: the member without a full name adds nothing to this set.
  EXPECT_EQ(x.member_full_names.size(), 1U);
  EXPECT_TRUE(x.dependency_targets.contains("N.F"));
  EXPECT_TRUE(x.languages.contains(model::Language::kPython));
  EXPECT_TRUE(x.languages.contains(model::Language::kTypeScript));
  // Calls from a type's name or an unknown caller reach only the callee map.
  EXPECT_EQ(x.callees_of("N.B").size(), 1U);
  EXPECT_EQ(x.calling_types_of("N.B.Go"), (std::set<std::string_view>{"N.A"}));
  EXPECT_TRUE(x.calling_types_of("N.A.Run").empty());
}

TEST(CodeLayerIndex, DocumentWithoutCodeStillIndexesModules) {
  model::GraphDocument d;
  d.modules.push_back(testing::ts_module("src/a.ts", {}));
  CodeLayerIndex x = index_code_layer(d);
  EXPECT_TRUE(x.types_by_full_name.empty());
  EXPECT_TRUE(x.module_sources.contains("src/a.ts"));
  EXPECT_EQ(x.languages, (std::set<model::Language>{model::Language::kTypeScript}));
  // Compares addresses: the lookup must give the document's own record, not an equal copy.
  EXPECT_EQ(x.module("src/a.ts"), &d.modules[0]);
}

}  // namespace
}  // namespace aw::rules
