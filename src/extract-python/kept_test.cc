#include "extract-python/kept.h"

#include <gtest/gtest.h>

#include <string>

#include "extract-python/class_elements.h"
#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/record_codec.h"

namespace aw::py {
namespace {

model::JsonValue json(std::string_view text) {
  auto value = model::parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.has_value() ? std::move(*value) : model::JsonValue();
}

std::string error_of(Result<model::CodeLayer> r) { return r ? "ok" : r.error().message; }
std::string error_of(Result<std::vector<model::Module>> r) { return r ? "ok" : r.error().message; }

std::string compact(const model::JsonValue& v) {
  auto text = model::write_json_value(v, model::JsonStyle::kCompact);
  return text.has_value() ? *text : text.error().message;
}

TEST(PythonKept, WrittenValueShapes) {
  PythonKept empty;
  EXPECT_EQ(compact(python_kept_to_value(empty)),
            R"({"code":{"types":[],"members":[],"attributes":[],"calls":[]},"targets":[]})");

  PythonKept kept;
  model::TypeElement type;
  type.full_name = "m.C";
  type.name = "C";
  type.kind = "class";
  type.location.language = model::Language::kPython;
  kept.code.types.push_back(type);
  model::AttributeElement attribute;
  attribute.target = "m.C";
  attribute.attribute_type = "d";
  attribute.arguments_unknown = true;
  attribute.location.language = model::Language::kPython;
  kept.code.attributes.push_back(attribute);
  model::Module module;
  module.source = "os";
  module.instability = 1.0;
  module.dependents = std::vector<std::string>{};
  kept.targets.push_back(module);
  const auto text = compact(python_kept_to_value(kept));
  EXPECT_NE(text.find(R"({"fullName":"m.C","name":"C","kind":"class","language":"python"})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"({"target":"m.C","attributeType":"d","argumentsUnknown":true,"language":"python"})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("dependents":[])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("instability":1)"), std::string::npos) << text;
}

TEST(PythonKept, RoundTripOfCollectedElements) {
  const std::string source =
      "from abc import ABC, abstractmethod\nimport app\n"
      "@app.route('/x', methods=['GET'])\nclass Shape(ABC):\n"
      "    @property\n    def size(self): pass\n"
      "    @size.setter\n    def size(self, v): pass\n"
      "    @abstractmethod\n    def area(self): ...\n";
  const auto parsed = parse_python_module(source);
  const auto& module = std::get<PythonModule>(parsed);
  const LineIndex lines(source);
  PythonKept kept;
  kept.code = collect_class_elements(module, lines, {"pkg.mod", "pkg", "pkg/mod.py", "pkg"});
  auto back = python_kept_from_value(python_kept_to_value(kept));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, kept);
}

TEST(PythonKept, CodeLayerReaderRefusals) {
  struct Case {
    std::string_view value;
    std::string_view want;
  };
  const Case cases[] = {
      {R"({})", "ok"},
      {R"([[], []])", "ok"},
      {R"([[], [], [], [], []])", "invalid length 5, expected fewer elements in array"},
      {R"({"types": [], "extra": []})",
       "unknown field `extra`, expected one of `types`, `members`, `attributes`, `calls`"},
      {R"({"types": [{"fullName": "a", "name": "a", "kind": "class"}]})",
       "missing field `language`"},
      {R"({"types": [{"fullName": "a", "name": "a", "kind": "class", "language": "ruby"}]})",
       "`ruby` is not a valid language"},
      {R"({"types": [{"fullName": "a", "name": "a", "kind": "class", "language": "python", "x": 1}]})",
       "ok"},
      {R"({"types": [{"fullName": "a", "name": "a", "kind": "class", "language": "python", "sealed": null, "attribution": null}]})",
       "ok"},
      {R"({"types": [{"fullName": "a", "name": "a", "kind": "class", "language": "python", "interfaces": null}]})",
       "invalid type: null, expected a sequence"},
      {R"({"types": [["a", "a", null, "class"]]})", "invalid type: sequence, expected struct TypeElement"},
      {R"({"attributes": [{"target": "t", "attributeType": "d", "language": "python", "namedArguments": [["n", "v"]]}]})",
       "ok"},
      {R"({"attributes": [{"target": "t", "attributeType": "d", "language": "python", "argumentsUnknown": null}]})",
       "invalid type: null, expected a boolean"},
      {R"({"members": [{"declaringType": "t", "name": "m", "kind": "method", "language": "python", "getter": {"visibility": "public", "x": 1}}]})",
       "ok"},
      {R"({"members": [{"declaringType": "t", "name": "m", "kind": "method", "language": "python", "getter": {}}]})",
       "missing field `visibility`"},
      {R"({"calls": [{"from": "a", "to": "b", "language": "python", "other": 1}]})", "ok"},
      {R"({"calls": [{"from": "a", "to": "b"}]})", "missing field `language`"},
      {R"({"calls": [["a", "b", "python"]]})", "invalid type: sequence, expected struct CallElement"},
      {R"({"calls": null})", "invalid type: null, expected a sequence"},
      {R"({"types": [{"fullName": "a", "name": "a", "kind": "class", "language": "python", "line": 4294967295}]})",
       "ok"},
      {R"({"types": [{"fullName": "a", "name": "a", "kind": "class", "language": "python", "line": 4294967296}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"types": [{"fullName": "a", "name": "a", "kind": "class", "language": "python", "line": -1}]})",
       "invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(error_of(code_layer_from_value(json(c.value))), c.want);
  }
}

TEST(PythonKept, ModuleReaderRefusals) {
  struct Case {
    std::string_view value;
    std::string_view want;
  };
  const Case cases[] = {
      {R"([])", "ok"},
      {R"([["os", [], true]])", "ok"},
      {R"([["os", []]])", "invalid length 2, expected struct Module with 25 elements"},
      {R"([{"source": "os", "dependencies": []}])", "missing field `valid`"},
      {R"([{"dependencies": []}])", "missing field `source`"},
      {R"([{"source": "os", "dependencies": [], "valid": true, "bogus": 1}])",
       "unknown field `bogus`, expected one of `source`, `dependencies`, `valid`, `dependents`, "
       "`followable`, `matchesDoNotFollow`, `matchesFocus`, `matchesReaches`, "
       "`matchesHighlight`, `coreModule`, `couldNotResolve`, `dependencyTypes`, `license`, "
       "`orphan`, `reachable`, `reaches`, `rules`, `consolidated`, `instability`, "
       "`experimentalStats`, `checksum`, `language`, `project`, `namespaces`, `attribution`"},
      {R"([{"source": "os", "dependencies": [], "valid": true, "language": null}])", "ok"},
      {R"([{"source": "os", "dependencies": [], "valid": true, "language": "ruby"}])",
       "`ruby` is not a valid language"},
      {R"([{"source": "os", "dependencies": [], "valid": true, "instability": 1}])", "ok"},
      {R"([{"source": "os", "dependencies": [], "valid": true, "instability": "x"}])",
       "invalid type: string \"x\", expected f64"},
      {R"([{"source": "os", "dependencies": [], "valid": true, "experimentalStats": {"size": 1}}])",
       "missing field `topLevelStatementCount`"},
      {R"([{"source": "os", "dependencies": [], "valid": true, "experimentalStats": {"topLevelStatementCount": 1, "size": -1}}])",
       "invalid value: integer `-1`, expected u64"},
      {R"([{"source": "os", "dependencies": [], "valid": true, "reachable": [{"value": true, "asDefinedInRule": "r"}]}])",
       "missing field `matchedFrom`"},
      {R"([{"source": "os", "dependencies": [], "valid": true, "rules": [{"name": "r", "severity": "fatal"}]}])",
       "`fatal` is not a valid severity"},
      {R"([{"source": "os", "dependencies": [], "valid": true, "reaches": [{"modules": [{"source": "a", "via": [], "x": 1}], "asDefinedInRule": "r"}]}])",
       "unknown field `x`, expected `source` or `via`"},
      {R"([{"source": "os", "dependencies": [], "valid": true, "reaches": [{"modules": [{"source": "a"}], "asDefinedInRule": "r"}]}])",
       "missing field `via`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(error_of(module_list_from_value(json(c.value))), c.want);
  }
}

}  // namespace
}  // namespace aw::py
