// The kept JSON form of a module's code records.
#include "extract-ts/file_code_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/json_writer.h"

namespace aw::ts {
namespace {

// A value that can't be written marks the running test as failed and yields an empty string, so
// the caller can go on to its comparison without touching a text that isn't there.
std::string compact(const model::JsonValue& v) {
  auto text = model::write_json_value(v, model::JsonStyle::kCompact);
  EXPECT_TRUE(text.has_value());
  return text.has_value() ? text.value() : std::string();
}

// Its target has no payload, so the reference adds only a short piece to the expected text.
NameReference unbound(std::string written, std::uint32_t line) {
  return NameReference{TargetUnbound{}, std::move(written), line};
}

// Compares the whole text and so pins the order of the top keys as well as their presence. The
// reader requires all eight of them, even for a module without any records.
TEST(FileCodeJson, EmptyFileCodeWritesAllKeys) {
  FileCode code;
  code.file = "src/m.ts";
  auto v = file_code_to_value(code);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(compact(v.value()),
            R"({"file":"src/m.ts","types":[],"members":[],"attributes":[],"calls":[],)"
            R"("exports":[],"specifiers":[],"resolved":{}})");
}

// One row of the table below: fill changes a fresh record, and only the value under key is
// compared with expected, byte for byte, so the order of keys inside that part counts too.
struct Case {
  const char* name;
  std::function<void(FileCode&)> fill;
  const char* expected;  // the written value of the one list or key the case fills
  // Has to be one of the top keys of the written object, or find gives null and the test stops at
  // this row.
  const char* key;
};

TEST(FileCodeJson, RecordForms) {
  const std::vector<Case> cases = {
      {"smallest type",
       [](FileCode& c) {
         PendingType t;
         // No location is set, yet the expected text has a language: a default location writes
         // "typescript" and leaves out file, line and column.
         t.element.full_name = "f#A";
         t.element.name = "A";
         t.element.set_kind("class");
         c.types.push_back(t);
       },
       R"([{"element":{"fullName":"f#A","name":"A","kind":"class","language":"typescript"},)"
       R"("base":null,"interfaces":[],"dependencies":[]}])",
       "types"},
      {"present false flag and base",
       [](FileCode& c) {
         PendingType t;
         t.element.full_name = "f#A";
         t.element.name = "A";
         t.element.set_kind("class");
         // A flag set to false is not the same as one left unset: here "nested":false is written,
         // while the case above has no such key.
         t.element.is_nested = false;
         t.base = unbound("B", 0);
         // The empty last initializer leaves member unset, hence the null. Of the two nested
         // "target" keys in the expected text, the outer one is the dependency's reference and the
         // inner one is that reference's own target.
         t.dependencies.push_back(
             PendingDependency{NameReference{TargetLocal{"N.C"}, "C", 3}, "signature", {}});
         c.types.push_back(t);
       },
       R"([{"element":{"fullName":"f#A","name":"A","kind":"class","language":"typescript",)"
       R"("nested":false},"base":{"target":"Unbound","written":"B","line":0},"interfaces":[],)"
       R"("dependencies":[{"target":{"target":{"Local":"N.C"},"written":"C","line":3},)"
       R"("kind":"signature","member":null}]}])",
       "types"},
      {"imported targets",
       [](FileCode& c) {
         PendingMember m;
         m.element.declaring_type = "f#A";
         m.element.name = "x";
         m.element.set_kind("field");
         m.element.location.language = model::Language::kJavaScript;
         // A namespace import with a path behind it: ns.Foo is held as the module lib, the form
         // Namespace and the rest ["Foo"].
         m.dependencies.push_back(PendingDependency{
             NameReference{TargetImported{"lib", ImportedNamespace{}, {"Foo"}}, "ns.Foo", 2},
             "body",
             "constructor"});
         // The opposite mix: a named import whose empty rest still shows as [], and no member.
         m.dependencies.push_back(PendingDependency{
             NameReference{TargetImported{"./a", ImportedNamed{"default"}, {}}, "A", 1},
             "signature",
             {}});
         c.members.push_back(m);
       },
       R"([{"element":{"declaringType":"f#A","name":"x","kind":"field","language":"javascript"},)"
       R"("dependencies":[{"target":{"target":{"Imported":{"specifier":"lib","imported":)"
       R"("Namespace","rest":["Foo"]}},"written":"ns.Foo","line":2},"kind":"body",)"
       R"("member":"constructor"},{"target":{"target":{"Imported":{"specifier":"./a",)"
       R"("imported":{"Named":"default"},"rest":[]}},"written":"A","line":1},)"
       R"("kind":"signature","member":null}]}])",
       "members"},
      {"attribute with unknown arguments",
       [](FileCode& c) {
         PendingAttribute a;
         a.element.target = "f#A";
         a.element.attribute_type = "Dec";
         a.element.arguments_unknown = true;
         a.element.location = {model::Language::kTypeScript, "f", 1, 2};
         a.attribute = unbound("Dec", 1);
         c.attributes.push_back(a);
       },
       R"([{"element":{"target":"f#A","attributeType":"Dec","argumentsUnknown":true,)"
       R"("language":"typescript","file":"f","line":1,"column":2},)"
       R"("attribute":{"target":"Unbound","written":"Dec","line":1}}])",
       "attributes"},
      {"calls on both receivers",
       [](FileCode& c) {
         // The empty location still produces an object, which holds the language alone.
         c.calls.push_back(FileCall{"f#A.m", ReceiverThis{"f#A"}, "n", {}});
         c.calls.push_back(
             FileCall{"f#A.m", ReceiverTyped{unbound("B", 4)}, "o", {{}, "f", 4, 1}});
       },
       R"([{"from":"f#A.m","receiver":{"This":"f#A"},"method":"n",)"
       R"("location":{"language":"typescript"}},{"from":"f#A.m","receiver":{"Typed":)"
       R"({"target":"Unbound","written":"B","line":4}},"method":"o",)"
       R"("location":{"language":"typescript","file":"f","line":4,"column":1}}])",
       "calls"},
      {"export bindings",
       [](FileCode& c) {
         // The exported name comes first and the local one second, so this is A exported as B.
         c.exports.push_back(ExportLocal{"B", "A"});
         c.exports.push_back(ExportFrom{"ns", "./x", ImportedModule{}});
         c.exports.push_back(ExportAll{"./y"});
       },
       R"([{"Local":{"exported":"B","local":"A"}},{"From":{"exported":"ns","specifier":"./x",)"
       R"("imported":"Module"}},{"All":{"specifier":"./y"}}])",
       "exports"},
      {"specifiers in byte order",
       [](FileCode& c) {
         // Capital B is byte 0x42 and sorts before the small letters, so the expected order
         // differs from both the given and the dictionary order.
         c.specifiers = {"b", "a", "B"};
       },
       R"(["B","a","b"])",
       "specifiers"},
      {"resolved in byte order",
       [](FileCode& c) {
         c.resolved = {{"./z", "z.ts"}, {"./a", "a.ts"}};
       },
       R"({"./a":"a.ts","./z":"z.ts"})",
       "resolved"},
  };
  // Each row gets a new FileCode, which keeps one case's records out of the next.
  for (const Case& c : cases) {
    FileCode code;
    code.file = "f";
    c.fill(code);
    auto v = file_code_to_value(code);
    ASSERT_TRUE(v.has_value()) << c.name;
    const model::JsonValue* part = v.value().find(c.key);
    // part is dereferenced in the next statement, so a null has to end the test here. A plain
    // mismatch there lets the later rows run.
    ASSERT_NE(part, nullptr) << c.name;
    EXPECT_EQ(compact(*part), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace aw::ts
