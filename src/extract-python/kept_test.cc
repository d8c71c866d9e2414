/*
 * Checks the JSON form in which a Python run keeps a file's records, from writing to reading back.
 * Some tests build records and look at the written text, or send them through both the strict and
 * the general reader and compare. Others start from JSON text: it is parsed, given to a reader,
 * and the outcome is compared with a table row that holds either a flag or the exact message. The
 * strict reader is checked against the general one, so a change to a record's described fields,
 * their order or their omissions shows up here. The expected messages are literal, so rewording a
 * reader's error means changing its rows too.
 */
#include "extract-python/kept.h"

#include <gtest/gtest.h>

#include <string>

#include "extract-python/class_elements.h"
#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/record_codec.h"

namespace aw::py {
namespace {

// A text that does not parse records a failure but does not stop the test: the default value goes
// on to the reader, and the remaining rows of a table still run.
model::JsonValue json(std::string_view text) {
  auto value = model::parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.has_value() ? std::move(*value) : model::JsonValue();
}

// Folds both outcomes into one string, so that a table row needs a single `want` column: "ok" for
// a value that reads, else the reader's whole message.
std::string error_of(Result<model::CodeLayer> r) {
  return r ? "ok" : r.error().message;
}
std::string error_of(Result<std::vector<model::Module>> r) {
  return r ? "ok" : r.error().message;
}

// A failed write gives its message as the text, which then fails the comparison in the test and
// shows the cause.
std::string compact(const model::JsonValue& v) {
  auto text = model::write_json_value(v, model::JsonStyle::kCompact);
  return text.has_value() ? *text : text.error().message;
}

TEST(PythonKept, WrittenValueShapes) {
  PythonKept empty;
  // The lists of an empty layer are written although they hold nothing. Other fields are left out
  // at their defaults, and the strict reader relies on the same rule to tell a written value from
  // one that merely reads.
  EXPECT_EQ(compact(python_kept_to_value(empty)),
            R"({"code":{"types":[],"members":[],"attributes":[],"calls":[]},"targets":[]})");

  PythonKept kept;
  model::TypeElement type;
  type.full_name = "m.C";
  type.name = "C";
  type.set_kind("class");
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
  // A whole double is written without a fraction, so 1.0 is expected as `1` further down.
  module.instability = 1.0;
  // A list that is set but empty differs from one not set: this one must appear as `[]`, while a
  // module that leaves the field alone writes no `dependents` key.
  module.dependents = std::vector<std::string>{};
  kept.targets.push_back(module);
  const auto text = compact(python_kept_to_value(kept));
  // The closing brace right after the language is part of the check: it proves that unset fields
  // such as the line and the base types leave no key behind.
  EXPECT_NE(text.find(R"({"fullName":"m.C","name":"C","kind":"class","language":"python"})"),
            std::string::npos)
      << text;
  // The flag is written because it is true, and the language of the nested location stands inline
  // among the element's own keys, not in an object of its own.
  EXPECT_NE(
      text.find(
          R"({"target":"m.C","attributeType":"d","argumentsUnknown":true,"language":"python"})"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("dependents":[])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("instability":1)"), std::string::npos) << text;
}

// Takes records from real source rather than by hand, so that decorators, a property with its
// setter and an abstract method put varied fields through both readers.
TEST(PythonKept, RoundTripOfCollectedElements) {
  const std::string source =
      "from abc import ABC, abstractmethod\nimport app\n"
      "@app.route('/x', methods=['GET'])\nclass Shape(ABC):\n"
      "    @property\n    def size(self): pass\n"
      "    @size.setter\n    def size(self, v): pass\n"
      "    @abstractmethod\n    def area(self): ...\n";
  const auto parsed = parse_python_module(source);
  // A reference into `parsed`, which must therefore outlive it. Had the source not parsed,
  // std::get would throw and fail the test here.
  const auto& module = std::get<PythonModule>(parsed);
  const LineIndex lines(source);
  PythonKept kept;
  kept.code = collect_class_elements(module, lines, {"pkg.mod", "pkg", "pkg/mod.py", "pkg"});
  const auto value = python_kept_to_value(kept);
  const auto as_written = python_kept_as_written(value);
  // Asserted, not just expected, because the next line dereferences the optional.
  ASSERT_TRUE(as_written.has_value());
  EXPECT_EQ(*as_written, kept);
  // The general reader takes its value by copy here, as `value` is const. Both readers thus start
  // from the same written value and must give equal records.
  auto back = python_kept_from_value(value);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, kept);
}

// A value passes as written exactly when its records write it back as it stands, and then its
// records are those the general reader gives.
TEST(PythonKept, AsWrittenOnlyWhenTheRecordsWriteItBack) {
  // The closing brace is left off on purpose, here and in `member`, so that a row can append more
  // keys: `type + "}"` is the plain element, and `type + R"(,"x":1})"` is the same with a key no
  // record knows.
  const std::string type = R"({"fullName":"m.C","name":"C","kind":"class","language":"python")";
  const std::string member =
      R"({"declaringType":"m.C","name":"f","kind":"method","language":"python","line":3)";
  const auto kept = [](std::string_view code, std::string_view targets = "[]") {
    return std::string(R"({"code":)") + std::string(code) + R"(,"targets":)" +
           std::string(targets) + "}";
  };
  const auto layer = [](std::string_view types, std::string_view members = "") {
    return std::string(R"({"types":[)") + std::string(types) + R"(],"members":[)" +
           std::string(members) + R"(],"attributes":[],"calls":[]})";
  };
  struct Case {
    // Owns its text, since the helpers above build a temporary string for each row; a view would
    // dangle once the array is initialised.
    std::string value;
    bool as_written;
  };
  // The flag follows from how the strict reader walks. With `name` before `fullName`, the first
  // expected key is not at position 0 and the read ends. A trailing `"x":1` leaves a key that was
  // not taken, so the count differs from the object's size. `"line":3.0` is a double where an
  // integer is wanted. `1.5e0` passes, because values are compared after parsing and not as text.
  const Case cases[] = {
      {kept(layer("")), true},
      {kept(layer(type + "}", member + "}")), true},
      {kept(layer(
           type +
           R"(,"baseTypes":["a","b"],"dependencies":[{"target":"x","kind":"uses","line":2}]})")),
       true},
      {kept(
           layer(""),
           R"([{"source":"os","dependencies":[],"valid":true,"followable":false,"coreModule":true,"dependencyTypes":["stdlib"],"language":"python"}])"),
       true},
      {kept(layer(""), R"([{"source":"os","dependencies":[],"valid":true,"instability":1}])"),
       true},
      // Keys the reader skips or drops, which writing the records again leaves out.
      {R"({"code":{"types":[],"members":[],"attributes":[],"calls":[]},"targets":[],"x":1})",
       false},
      {kept(layer(type + R"(,"x":1})")), false},
      {kept(layer(type + R"(,"dependencies":[{"target":"x","kind":"uses","extra":true}]})")),
       false},
      {kept(layer("", member + R"(,"getter":{"visibility":"public","x":1}})")), false},
      // Nulls and empty lists the writer leaves out, and the keys out of their order.
      {kept(layer(type + R"(,"sealed":null})")), false},
      {kept(layer(type + R"(,"interfaces":[]})")), false},
      {kept(layer(R"({"name":"C","fullName":"m.C","kind":"class","language":"python"})")), false},
      {kept(layer(R"({"fullName":"m.C","name":"C","kind":"class","line":3,"language":"python"})")),
       false},
      {R"({"targets":[],"code":{"types":[],"members":[],"attributes":[],"calls":[]}})", false},
      {kept(R"({"types":[],"members":[],"attributes":[]})"), false},
      {kept(layer(""), R"([{"source":"os","dependencies":[],"valid":true,"language":null}])"),
       false},
      // Forms that read but are written otherwise: a number of another kind, the array form.
      {kept(
           layer(R"({"fullName":"m.C","name":"C","kind":"class","language":"python","line":3.0})")),
       false},
      {kept(layer(""), R"([{"source":"os","dependencies":[],"valid":true,"instability":1.5e0}])"),
       true},
      {kept(layer(""), R"([["os",[],true]])"), false},
      {kept(R"([[],[],[],[]])"), false},
      // Values that do not read at all.
      {kept(layer(R"({"fullName":"m.C","name":"C","kind":"class"})")), false},
      {kept(layer(R"({"fullName":"m.C","name":"C","kind":"class","language":"ruby"})")), false},
      {kept(layer(type + R"(,"line":-1})")), false},
      {R"([])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto value = json(c.value);
    const auto written = python_kept_as_written(value);
    EXPECT_EQ(written.has_value(), c.as_written);
    // Reads through the const overload, which leaves `value` whole for the comparison on the next
    // line.
    const auto read = python_kept_from_value_of(value);
    // Works out the same answer the slow way, by reading, writing again and comparing. Both
    // answers must match the flag, so the strict reader can be neither too lenient nor too strict
    // on these rows.
    const bool writes_back = read.has_value() && python_kept_to_value(*read) == value;
    EXPECT_EQ(writes_back, c.as_written);
    if (written && read) {
      EXPECT_EQ(*written, *read);
    }
  }
}

TEST(PythonKept, CodeLayerReaderRefusals) {
  struct Case {
    std::string_view value;
    std::string_view want;
  };
  // Unknown keys are refused at the top of the layer but skipped inside its elements. Null reads
  // as none for optional fields such as `sealed`, yet is refused for a list or a boolean. A layer
  // may be given as an array with trailing lists missing, whereas an element may not. The line
  // rows sit on both sides of the 32-bit limit: 4294967295 reads, 4294967296 does not.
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
      {R"({"types": [["a", "a", null, "class"]]})",
       "invalid type: sequence, expected struct TypeElement"},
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
      {R"({"calls": [["a", "b", "python"]]})",
       "invalid type: sequence, expected struct CallElement"},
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
  // Modules are stricter than the layer's elements: an unknown key is an error that lists the
  // known ones in declaration order. A module may stand as an array, provided its required leading
  // fields are there: `["os", [], true]` reads, `["os", []]` is too short. Adding a field changes
  // both the count and the key list in these messages.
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
