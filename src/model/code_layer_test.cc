// Tests of reading and writing the code layer records.

#include "model/code_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/json_reader.h"
#include "model/json_writer.h"
#include "model/record.h"
#include "model/testing/record_testing.h"

namespace aw::model {
namespace {

// Every key of every element present, optional booleans mixing true and false.
constexpr std::string_view kFullCompact =
    R"json({"types":[{"fullName":"Acme.Orders.Order","name":"Order","namespace":"Acme.Orders","kind":"class","language":"dotnet","file":"src/Orders/Order.cs","line":12,"column":5,"attribution":"pdb","assembly":"Acme.Orders","visibility":"public","sealed":false,"abstract":true,"static":false,"record":true,"nested":false,"generic":true,"baseType":"Acme.Entity","interfaces":["IOrder","IDisposable"],"baseTypes":["Acme.Entity","System.Object"],"nestedIn":"Acme.Outer","immutable":true,"valueType":false,"assemblyQualifiedName":"Acme.Orders.Order, Acme.Orders","assemblyFullName":"Acme.Orders, Version=1.0.0.0","referenced":false,"files":["src/Orders/Order.cs","src/Orders/Order.Part.cs"],"dependencies":[{"target":"Acme.Entity","kind":"inherits","member":"Id","line":12,"form":"call"},{"target":"IOrder","kind":"implements"}]}],"members":[{"declaringType":"Acme.Orders.Order","name":"Total","kind":"property","language":"dotnet","file":"src/Orders/Order.cs","line":20,"column":9,"visibility":"public","static":false,"virtual":true,"abstract":false,"readonly":true,"returnType":"System.Decimal","parameterTypes":["System.Int32","System.String"],"fullName":"Acme.Orders.Order.Total","getter":{"visibility":"public"},"setter":{"visibility":"private"},"initSetter":{"visibility":"internal"},"dependencies":[{"target":"System.Decimal","kind":"signature"}]}],"attributes":[{"target":"Acme.Orders.Order","attributeType":"System.ObsoleteAttribute","arguments":["\"old\"","true"],"namedArguments":[{"name":"DiagnosticId","value":"AW001"}],"argumentsUnknown":true,"language":"dotnet","file":"src/Orders/Order.cs","line":11,"column":5}],"calls":[{"from":"Acme.Orders.Order.Total","to":"System.Math.Round","language":"dotnet","file":"src/Orders/Order.cs","line":22,"column":13}]})json";

// Holds the same layer as kFullCompact, laid out with two spaces for each level, a space after
// each colon and no newline at the end. It is both the text the pretty writer must give byte for
// byte and an input that must read back to full_layer(), so a key added to one constant has to be
// added at the same place in the other.
constexpr std::string_view kFullPretty = R"json({
  "types": [
    {
      "fullName": "Acme.Orders.Order",
      "name": "Order",
      "namespace": "Acme.Orders",
      "kind": "class",
      "language": "dotnet",
      "file": "src/Orders/Order.cs",
      "line": 12,
      "column": 5,
      "attribution": "pdb",
      "assembly": "Acme.Orders",
      "visibility": "public",
      "sealed": false,
      "abstract": true,
      "static": false,
      "record": true,
      "nested": false,
      "generic": true,
      "baseType": "Acme.Entity",
      "interfaces": [
        "IOrder",
        "IDisposable"
      ],
      "baseTypes": [
        "Acme.Entity",
        "System.Object"
      ],
      "nestedIn": "Acme.Outer",
      "immutable": true,
      "valueType": false,
      "assemblyQualifiedName": "Acme.Orders.Order, Acme.Orders",
      "assemblyFullName": "Acme.Orders, Version=1.0.0.0",
      "referenced": false,
      "files": [
        "src/Orders/Order.cs",
        "src/Orders/Order.Part.cs"
      ],
      "dependencies": [
        {
          "target": "Acme.Entity",
          "kind": "inherits",
          "member": "Id",
          "line": 12,
          "form": "call"
        },
        {
          "target": "IOrder",
          "kind": "implements"
        }
      ]
    }
  ],
  "members": [
    {
      "declaringType": "Acme.Orders.Order",
      "name": "Total",
      "kind": "property",
      "language": "dotnet",
      "file": "src/Orders/Order.cs",
      "line": 20,
      "column": 9,
      "visibility": "public",
      "static": false,
      "virtual": true,
      "abstract": false,
      "readonly": true,
      "returnType": "System.Decimal",
      "parameterTypes": [
        "System.Int32",
        "System.String"
      ],
      "fullName": "Acme.Orders.Order.Total",
      "getter": {
        "visibility": "public"
      },
      "setter": {
        "visibility": "private"
      },
      "initSetter": {
        "visibility": "internal"
      },
      "dependencies": [
        {
          "target": "System.Decimal",
          "kind": "signature"
        }
      ]
    }
  ],
  "attributes": [
    {
      "target": "Acme.Orders.Order",
      "attributeType": "System.ObsoleteAttribute",
      "arguments": [
        "\"old\"",
        "true"
      ],
      "namedArguments": [
        {
          "name": "DiagnosticId",
          "value": "AW001"
        }
      ],
      "argumentsUnknown": true,
      "language": "dotnet",
      "file": "src/Orders/Order.cs",
      "line": 11,
      "column": 5
    }
  ],
  "calls": [
    {
      "from": "Acme.Orders.Order.Total",
      "to": "System.Math.Round",
      "language": "dotnet",
      "file": "src/Orders/Order.cs",
      "line": 22,
      "column": 13
    }
  ]
})json";

// Each element with only its required keys.
constexpr std::string_view kMinimalCompact =
    R"json({"types":[{"fullName":"a.ts","name":"a","kind":"function","language":"typescript"}],"members":[{"declaringType":"A","name":"m","kind":"method","language":"javascript"}],"attributes":[{"target":"A","attributeType":"D","language":"python"}],"calls":[{"from":"a","to":"b","language":"typescript"}]})json";

// Shows what leaving out means in the pretty form: an absent optional or an empty list inside an
// element leaves neither a null nor an empty line behind, so the last required key carries no
// trailing comma.
constexpr std::string_view kMinimalPretty = R"json({
  "types": [
    {
      "fullName": "a.ts",
      "name": "a",
      "kind": "function",
      "language": "typescript"
    }
  ],
  "members": [
    {
      "declaringType": "A",
      "name": "m",
      "kind": "method",
      "language": "javascript"
    }
  ],
  "attributes": [
    {
      "target": "A",
      "attributeType": "D",
      "language": "python"
    }
  ],
  "calls": [
    {
      "from": "a",
      "to": "b",
      "language": "typescript"
    }
  ]
})json";

// The layer that kFullCompact holds, built field by field so that a key read into the wrong
// member is caught (a plain round trip would not notice two swapped booleans).
CodeLayer full_layer() {
  // The order of assignment here does not matter, because key order comes from the writer. Each
  // reference returned by emplace_back is finished with before its own list could grow again, so
  // no element moves while it is being filled.
  CodeLayer layer;
  TypeElement& t = layer.types.emplace_back();
  t.full_name = "Acme.Orders.Order";
  t.name = "Order";
  t.namespace_name = "Acme.Orders";
  t.set_kind("class");
  // The braces fill language, file, line and column in that order. The JSON has no nested object
  // for the place: its four parts appear as keys of the element itself.
  t.location = {Language::kDotnet, "src/Orders/Order.cs", 12, 5};
  t.attribution = Attribution::kPdb;
  t.assembly = "Acme.Orders";
  t.set_visibility("public");
  // The six flags from here alternate false and true, so reading a key into its neighbour's field
  // changes the outcome. If sealed and abstract were exchanged, is_sealed would come out true and
  // the comparison with this layer would fail. A new flag should likewise differ from the one
  // beside it.
  t.is_sealed = false;
  t.is_abstract = true;
  t.is_static = false;
  t.is_record = true;
  t.is_nested = false;
  t.is_generic = true;
  t.base_type = "Acme.Entity";
  // The first entry of base_types repeats base_type, but the two lists share no entry, so
  // interfaces read into base_types, or the reverse, would show up in the comparison.
  t.interfaces = {"IOrder", "IDisposable"};
  t.base_types = {"Acme.Entity", "System.Object"};
  t.set_nested_in("Acme.Outer");
  t.immutable = true;
  t.value_type = false;
  t.set_assembly_qualified_name("Acme.Orders.Order, Acme.Orders");
  t.set_assembly_full_name("Acme.Orders, Version=1.0.0.0");
  t.referenced = false;
  t.files = {"src/Orders/Order.cs", "src/Orders/Order.Part.cs"};
  // The fields are target, kind, member, line and form. The first dependency has all five and the
  // second only the two required ones, whose three nullopt values must come out as missing keys
  // and not as nulls.
  t.dependencies = {{"Acme.Entity", "inherits", "Id", 12, "call"},
                    {"IOrder", "implements", std::nullopt, std::nullopt, std::nullopt}};

  MemberElement& m = layer.members.emplace_back();
  m.declaring_type = "Acme.Orders.Order";
  m.name = "Total";
  m.set_kind("property");
  m.location = {Language::kDotnet, "src/Orders/Order.cs", 20, 9};
  m.set_visibility("public");
  m.is_static = false;
  m.is_virtual = true;
  m.is_abstract = false;
  m.is_readonly = true;
  m.return_type = "System.Decimal";
  m.parameter_types = {"System.Int32", "System.String"};
  m.set_full_name("Acme.Orders.Order.Total");
  // Each accessor gets a visibility of its own, so a getter stored as a setter, or a setter as an
  // init setter, cannot pass unnoticed.
  m.set_getter(Accessor{"public"});
  m.set_setter(Accessor{"private"});
  m.set_init_setter(Accessor{"internal"});
  m.dependencies = {{"System.Decimal", "signature", std::nullopt, std::nullopt, std::nullopt}};

  AttributeElement& a = layer.attributes.emplace_back();
  a.target = "Acme.Orders.Order";
  a.attribute_type = "System.ObsoleteAttribute";
  // Arguments are plain texts. The first contains its own quotation marks, which makes the writer
  // escape them and the reader undo the escape; the second is the text true, which must stay a
  // JSON string and not turn into a boolean.
  a.arguments = {"\"old\"", "true"};
  a.named_arguments = {{"DiagnosticId", "AW001"}};
  a.arguments_unknown = true;
  a.location = {Language::kDotnet, "src/Orders/Order.cs", 11, 5};

  CallElement& c = layer.calls.emplace_back();
  c.from = "Acme.Orders.Order.Total";
  c.to = "System.Math.Round";
  c.location = {Language::kDotnet, "src/Orders/Order.cs", 22, 13};
  return layer;
}

CodeLayer minimal_layer() {
  CodeLayer layer;
  TypeElement& t = layer.types.emplace_back();
  t.full_name = "a.ts";
  t.name = "a";
  t.set_kind("function");
  // Only the language of the place is set, since it is the one part that each element requires.
  // File, line and column stay absent and must not appear in the output as empty texts or zeros.
  t.location.language = Language::kTypeScript;
  MemberElement& m = layer.members.emplace_back();
  m.declaring_type = "A";
  m.name = "m";
  m.set_kind("method");
  m.location.language = Language::kJavaScript;
  AttributeElement& a = layer.attributes.emplace_back();
  a.target = "A";
  a.attribute_type = "D";
  a.location.language = Language::kPython;
  CallElement& c = layer.calls.emplace_back();
  c.from = "a";
  c.to = "b";
  c.location.language = Language::kTypeScript;
  return layer;
}

std::string compact(const CodeLayer& layer) {
  // A failed write is recorded with EXPECT and not ASSERT, because gtest's fatal assertions can
  // only be used in functions returning void. The empty text returned then also fails the caller's
  // comparison, as no expected layer text is empty.
  Result<std::string> text = write_json(layer, JsonStyle::kCompact);
  EXPECT_TRUE(text.has_value());
  return text.has_value() ? *text : std::string();
}

std::string compact(const JsonValue& value) {
  // The overload for the tree form lets a layer turned into a JsonValue be held against the same
  // expected text as the direct writer, which checks key order as well as content.
  Result<std::string> text = write_json_value(value, JsonStyle::kCompact);
  EXPECT_TRUE(text.has_value());
  return text.has_value() ? *text : std::string();
}

// Reads a layer and writes it back compactly, or gives the reading error's text.
std::string reread(std::string_view text) {
  // Success and failure share one return type so that a table of cases can compare plain strings.
  // The two cannot be confused: a written layer starts with an opening brace, a failure with the
  // word error.
  Result<CodeLayer> layer = read_json_text<CodeLayer>(text);
  if (!layer.has_value()) {
    return "error: " + layer.error().text();
  }
  // The result is the layer's normal form and not the input: keys come back in the writer's order,
  // and what the reader dropped is gone.
  return compact(*layer);
}

TEST(CodeLayerJson, FullAndMinimalLayersAgreeInEveryForm) {
  struct Case {
    const char* name;
    CodeLayer layer;
    std::string_view compact_text, pretty_text;
  };
  // The empty case fixes a difference between levels: the layer writes its four lists even when
  // they hold nothing, while an element leaves its empty lists out. It also fixes that the pretty
  // form puts an empty list on one line as a bare pair of brackets.
  const std::vector<Case> cases = {
      {"full", full_layer(), kFullCompact, kFullPretty},
      {"minimal", minimal_layer(), kMinimalCompact, kMinimalPretty},
      {"empty", CodeLayer{}, R"({"types":[],"members":[],"attributes":[],"calls":[]})",
       "{\n  \"types\": [],\n  \"members\": [],\n  \"attributes\": [],\n  \"calls\": []\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three routes must agree on one text: the direct writer here, then the general tree form,
    // then the tree form made for the command line. A change to the key order or the leaving-out
    // rules in just one of them fails here.
    EXPECT_EQ(compact(c.layer), c.compact_text);
    EXPECT_EQ(compact(to_json_value(c.layer)), c.compact_text);
    EXPECT_EQ(compact(cli_code_layer_to_value(c.layer)), c.compact_text);
    // The streaming writer appends to a string that already has content, so it starts from an
    // unfinished object. The prefix must survive, and nothing may follow the layer, not even the
    // brace that would close the outer object.
    std::string appended = "{\"code\":";
    ASSERT_TRUE(cli_write_code_layer_json(appended, c.layer).has_value());
    EXPECT_EQ(appended, "{\"code\":" + std::string(c.compact_text));
    Result<std::string> pretty = write_json(c.layer, JsonStyle::kPretty);
    ASSERT_TRUE(pretty.has_value());
    EXPECT_EQ(*pretty, c.pretty_text);
    // Comparing the layer that was read with the one built by hand is what ties each key to its
    // field; a text that merely survives reading and writing could still have passed through the
    // wrong fields.
    EXPECT_EQ(testing::expect_round_trip<CodeLayer>(c.compact_text), c.layer);
    Result<CodeLayer> from_pretty = read_json_text<CodeLayer>(c.pretty_text);
    // The error is printed on failure, and the fatal assertion keeps the next line from using a
    // layer that is not there. It also ends the test, so the cases after the failing one do not
    // run.
    ASSERT_TRUE(from_pretty.has_value()) << from_pretty.error().text();
    EXPECT_EQ(*from_pretty, c.layer);
  }
}

TEST(CodeLayerJson, ValueFormHoldsWholeNumbersAsUnsigned) {
  // The tree is kept in a named variable because the references and pointers taken below point
  // into it; on a temporary they would dangle after their own statement.
  const JsonValue value = cli_code_layer_to_value(full_layer());
  const JsonValue& type = value.find("types")->as_array().front();
  const JsonValue& call = value.find("calls")->as_array().front();
  // Covers a place's line and column in a type, the line of a dependency, and the line of a call.
  // The dependency used is the first one, since the second has no line and its lookup would give
  // null.
  const JsonValue* numbers[] = {
      type.find("line"),
      type.find("column"),
      type.find("dependencies")->as_array().front().find("line"),
      call.find("line"),
  };
  for (const JsonValue* number : numbers) {
    // A key that was not found is a null pointer, so this must be fatal: the next line
    // dereferences it. The number kind needs its own check because 12 gives the same text whether
    // it is held as signed or unsigned, and comparing texts would not see the difference.
    ASSERT_NE(number, nullptr);
    EXPECT_TRUE(number->is_unsigned());
  }
}

TEST(CodeLayerJson, OmissionFollowsPresenceNotValue) {
  struct Case {
    const char* name;
    CodeLayer layer;
    std::string_view want;
  };
  // Builds a layer with one type that has only its required fields, then lets the case change it
  // in place before the layer is returned. The language is not set, so the expected texts also
  // rely on a new element's language being typescript.
  auto with_type = [](auto edit) {
    CodeLayer layer;
    TypeElement& t = layer.types.emplace_back();
    t.full_name = "T";
    t.name = "T";
    t.set_kind("class");
    edit(t);
    return layer;
  };
  // Does the same for an attribute. With an edit that does nothing, arguments_unknown keeps its
  // initial false, which is left out: unlike the optional flags of a type, this one has no absent
  // state, so false itself means nothing to write.
  auto with_attribute = [](auto edit) {
    CodeLayer layer;
    AttributeElement& a = layer.attributes.emplace_back();
    a.target = "T";
    a.attribute_type = "A";
    edit(a);
    return layer;
  };
  const std::vector<Case> cases = {
      {"present false is written", with_type([](TypeElement& t) { t.is_sealed = false; }),
       R"({"types":[{"fullName":"T","name":"T","kind":"class","language":"typescript","sealed":false}],"members":[],"attributes":[],"calls":[]})"},
      {"one interface", with_type([](TypeElement& t) { t.interfaces = {"I"}; }),
       R"({"types":[{"fullName":"T","name":"T","kind":"class","language":"typescript","interfaces":["I"]}],"members":[],"attributes":[],"calls":[]})"},
      {"line without file", with_type([](TypeElement& t) { t.location.line = 3; }),
       R"({"types":[{"fullName":"T","name":"T","kind":"class","language":"typescript","line":3}],"members":[],"attributes":[],"calls":[]})"},
      {"present empty texts are written", with_type([](TypeElement& t) {
         // Both texts are present but empty, and the expected text has them as empty strings at
         // their usual places, the namespace before the kind and the file after the language. A
         // writer that tested for empty text instead of presence would lose both.
         t.namespace_name = "";
         t.location.file = "";
       }),
       R"({"types":[{"fullName":"T","name":"T","namespace":"","kind":"class","language":"typescript","file":""}],"members":[],"attributes":[],"calls":[]})"},
      {"dependency without line keeps form last", with_type([](TypeElement& t) {
         // Leaving out the line must not shift what follows: the form is still written under its
         // own key after the member.
         t.dependencies = {{"U", "field", "m", std::nullopt, "call"}};
       }),
       R"({"types":[{"fullName":"T","name":"T","kind":"class","language":"typescript","dependencies":[{"target":"U","kind":"field","member":"m","form":"call"}]}],"members":[],"attributes":[],"calls":[]})"},
      {"argumentsUnknown false is not written", with_attribute([](AttributeElement&) {}),
       R"({"types":[],"members":[],"attributes":[{"target":"T","attributeType":"A","language":"typescript"}],"calls":[]})"},
      {"argumentsUnknown true",
       with_attribute([](AttributeElement& a) { a.arguments_unknown = true; }),
       R"({"types":[],"members":[],"attributes":[{"target":"T","attributeType":"A","argumentsUnknown":true,"language":"typescript"}],"calls":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compact(c.layer), c.want);
    EXPECT_EQ(compact(to_json_value(c.layer)), c.want);
    // The expected text is also used as input, which shows that the reader keeps presence too. A
    // sealed key with false must come back as a present false; if it were read as absent, the
    // second writing would drop the key.
    EXPECT_EQ(reread(c.want), c.want);
  }
}

// Reading is more lenient than writing. The inputs here use key orders, nulls, array forms and
// undeclared keys that the writer does not produce, and each must settle into the one normal form.
TEST(CodeLayerJson, AcceptedInputsNormaliseOnWriting) {
  struct Case {
    const char* name;
    std::string_view in, want;
  };
  constexpr std::string_view kEmpty = R"({"types":[],"members":[],"attributes":[],"calls":[]})";
  const std::vector<Case> cases = {
      {"empty object", "{}", kEmpty},
      {"empty array", "[]", kEmpty},
      {"lists left out", R"({"calls":[]})", kEmpty},
      {"array of one list", R"([[{"fullName":"T","name":"T","kind":"class","language":"python"}]])",
       R"({"types":[{"fullName":"T","name":"T","kind":"class","language":"python"}],"members":[],"attributes":[],"calls":[]})"},
      {"position first, undeclared keys dropped even when repeated",
       R"({"types":[{"line":4,"comment":1,"language":"dotnet","comment":[{}],"fullName":"T","name":"T","kind":"class","column":null,"file":null}]})",
       R"({"types":[{"fullName":"T","name":"T","kind":"class","language":"dotnet","line":4}],"members":[],"attributes":[],"calls":[]})"},
      {"null optionals and empty lists vanish",
       R"({"types":[{"fullName":"T","name":"T","kind":"class","language":"dotnet","sealed":null,"attribution":null,"namespace":null,"interfaces":[],"files":[],"dependencies":[]}]})",
       R"({"types":[{"fullName":"T","name":"T","kind":"class","language":"dotnet"}],"members":[],"attributes":[],"calls":[]})"},
      {"accessors from arrays, null and with extra keys",
       R"({"members":[{"declaringType":"T","name":"P","kind":"property","language":"dotnet","getter":["public"],"setter":null,"initSetter":{"visibility":"private","note":[1,{"a":null}]}}]})",
       R"({"types":[],"members":[{"declaringType":"T","name":"P","kind":"property","language":"dotnet","getter":{"visibility":"public"},"initSetter":{"visibility":"private"}}],"attributes":[],"calls":[]})"},
      {"named arguments from an array and with extra keys",
       R"({"attributes":[{"target":"T","attributeType":"A","namedArguments":[["n","v"],{"value":"2","weight":3,"name":"m"}],"argumentsUnknown":false,"language":"dotnet"}]})",
       R"({"types":[],"members":[],"attributes":[{"target":"T","attributeType":"A","namedArguments":[{"name":"n","value":"v"},{"name":"m","value":"2"}],"language":"dotnet"}],"calls":[]})"},
      {"element dependencies in both forms",
       R"({"members":[{"declaringType":"T","name":"m","kind":"method","language":"dotnet","dependencies":[["B","inherits"],["C","body",null,12,"call"],{"kind":"uses","target":"D","member":null,"weight":1.5},["E","field","x"]]}]})",
       R"({"types":[],"members":[{"declaringType":"T","name":"m","kind":"method","language":"dotnet","dependencies":[{"target":"B","kind":"inherits"},{"target":"C","kind":"body","line":12,"form":"call"},{"target":"D","kind":"uses"},{"target":"E","kind":"field","member":"x"}]}],"attributes":[],"calls":[]})"},
      {"call with an undeclared key",
       R"({"calls":[{"from":"a","note":"x","to":"b","language":"javascript","line":0}]})",
       R"({"types":[],"members":[],"attributes":[],"calls":[{"from":"a","to":"b","language":"javascript","line":0}]})"},
      {"line at the top of u32",
       R"({"calls":[{"from":"a","to":"b","language":"javascript","column":4294967295}]})",
       R"({"types":[],"members":[],"attributes":[],"calls":[{"from":"a","to":"b","language":"javascript","column":4294967295}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused input fails with its reading error shown as the actual value, because reread
    // returns that error in place of the layer's text.
    EXPECT_EQ(reread(c.in), c.want);
  }
}

// The message and the place are both part of what is checked, so a reader that finds the same
// fault at another moment fails here. The columns count from 1.
TEST(CodeLayerJson, FaultsGiveTheirMessageAndPlace) {
  // Some inputs hold two faults in order to fix which one wins. A missing fullName is reported
  // before a bad language, a bad line before a missing language, and among the faults of the place
  // the one read first is reported.
  struct Case {
    const char* name;
    // The expected text is the whole error without the prefix that reread puts before it.
    std::string_view in, want;
  };
  // Faults in an element's language, file, line or column are reported at its closing brace: for
  // the language rust the value ends at column 69 and the report says 70. Other fields are
  // reported where they are read, so a bad attribution ends at column 71 and is reported there,
  // and a repeated name is reported at the end of the second key. A dependency's own line also
  // counts as an ordinary field, so -3 is reported at column 135, where the number ends.
  const std::vector<Case> cases = {
      {"layer undeclared key", R"({"types":[],"extra":[]})",
       "unknown field `extra`, expected one of `types`, `members`, `attributes`, `calls` at line 1 "
       "column 19"},
      {"layer key twice", R"({"types":[],"types":[]})",
       "duplicate field `types` at line 1 column 19"},
      {"layer list null", R"({"members":null})",
       "invalid type: null, expected a sequence at line 1 column 15"},
      {"layer a number", R"(5)",
       "invalid type: integer `5`, expected struct CodeLayer at line 1 column 1"},
      {"layer five lists", R"([[],[],[],[],[]])", "trailing characters at line 1 column 14"},
      {"type without language", R"({"types":[{"fullName":"A","name":"A","kind":"class"}]})",
       "missing field `language` at line 1 column 52"},
      {"type without fullName and language", R"({"types":[{"name":"A","kind":"class"}]})",
       "missing field `fullName` at line 1 column 37"},
      {"type without fullName, bad language",
       R"({"types":[{"name":"A","kind":"class","language":"rust"}]})",
       "missing field `fullName` at line 1 column 55"},
      {"type language rust",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"rust"}]})",
       "`rust` is not a valid language at line 1 column 70"},
      {"type language a number",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":5}]})",
       "invalid type: integer `5`, expected a string at line 1 column 65"},
      {"type language twice",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"dotnet","language":"dotnet"}]})",
       "duplicate field `language` at line 1 column 92"},
      {"type attribution elf",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","attribution":"elf","language":"dotnet"}]})",
       "`elf` is not a valid attribution at line 1 column 71"},
      {"type line twice",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","line":1,"language":"dotnet","line":2}]})",
       "duplicate field `line` at line 1 column 90"},
      {"position faults in reading order: line first",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","line":-1,"language":"rust"}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 80"},
      {"position faults in reading order: language first",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"rust","line":-1}]})",
       "`rust` is not a valid language at line 1 column 80"},
      {"bad line before missing language",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","line":-1}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 62"},
      {"repeated line before a bad language",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","line":1,"line":2,"language":"rust"}]})",
       "duplicate field `line` at line 1 column 88"},
      {"call column a string before a bad file",
       R"({"calls":[{"from":"a","to":"b","column":"x","language":"dotnet","file":3}]})",
       "invalid type: string \"x\", expected u32 at line 1 column 73"},
      {"type line negative",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"dotnet","line":-1}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 82"},
      {"type line with a point",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"dotnet","line":1.0}]})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 83"},
      {"type line minus zero",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"dotnet","line":-0}]})",
       "invalid type: floating point `-0.0`, expected u32 at line 1 column 82"},
      {"type column with an exponent",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"dotnet","column":1e0}]})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 85"},
      {"type line beyond u64",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"dotnet","line":18446744073709551616}]})",
       "invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 column 100"},
      {"dependency line minus zero",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"dotnet","dependencies":[["T","body",null,-0]]}]})",
       "invalid type: floating point `-0.0`, expected u32 at line 1 column 107"},
      {"type column beyond u32",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"dotnet","column":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 92"},
      {"type file a number",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"dotnet","file":1}]})",
       "invalid type: integer `1`, expected a string at line 1 column 81"},
      {"type interfaces null",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"dotnet","interfaces":null}]})",
       "invalid type: null, expected a sequence at line 1 column 89"},
      {"type interfaces of numbers",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"dotnet","interfaces":[7]}]})",
       "invalid type: integer `7`, expected a string at line 1 column 87"},
      {"type sealed a string",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"dotnet","sealed":"yes"}]})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 86"},
      {"type name twice",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","name":"B","language":"dotnet"}]})",
       "duplicate field `name` at line 1 column 58"},
      {"member without declaringType",
       R"({"members":[{"name":"m","kind":"method","language":"dotnet"}]})",
       "missing field `declaringType` at line 1 column 60"},
      {"member getter empty object",
       R"({"members":[{"declaringType":"A","name":"m","kind":"property","language":"dotnet","getter":{}}]})",
       "missing field `visibility` at line 1 column 93"},
      {"member getter empty array",
       R"({"members":[{"declaringType":"A","name":"m","kind":"property","language":"dotnet","getter":[]}]})",
       "invalid length 0, expected struct Accessor with 1 element at line 1 column 93"},
      {"member getter two elements",
       R"({"members":[{"declaringType":"A","name":"m","kind":"property","language":"dotnet","setter":["public","x"]}]})",
       "trailing characters at line 1 column 102"},
      {"member getter a number",
       R"({"members":[{"declaringType":"A","name":"m","kind":"property","language":"dotnet","initSetter":5}]})",
       "invalid type: integer `5`, expected struct Accessor at line 1 column 96"},
      {"member getter visibility twice",
       R"({"members":[{"declaringType":"A","name":"m","kind":"property","language":"dotnet","getter":{"visibility":"a","visibility":"b"}}]})",
       "duplicate field `visibility` at line 1 column 121"},
      {"attribute argumentsUnknown null",
       R"({"attributes":[{"target":"T","attributeType":"A","argumentsUnknown":null,"language":"dotnet"}]})",
       "invalid type: null, expected a boolean at line 1 column 72"},
      {"attribute without target and type", R"({"attributes":[{"language":"dotnet"}]})",
       "missing field `target` at line 1 column 36"},
      {"attribute without attributeType", R"({"attributes":[{"target":"T","language":"dotnet"}]})",
       "missing field `attributeType` at line 1 column 49"},
      {"named argument of one text",
       R"({"attributes":[{"target":"T","attributeType":"A","namedArguments":[["n"]],"language":"dotnet"}]})",
       "invalid length 1, expected struct NamedArgument with 2 elements at line 1 column 72"},
      {"named argument empty array",
       R"({"attributes":[{"target":"T","attributeType":"A","namedArguments":[[]],"language":"dotnet"}]})",
       "invalid length 0, expected struct NamedArgument with 2 elements at line 1 column 69"},
      {"named argument three texts",
       R"({"attributes":[{"target":"T","attributeType":"A","namedArguments":[["n","v","w"]],"language":"dotnet"}]})",
       "trailing characters at line 1 column 77"},
      {"named argument value a number",
       R"({"attributes":[{"target":"T","attributeType":"A","namedArguments":[{"name":"n","value":3}],"language":"dotnet"}]})",
       "invalid type: integer `3`, expected a string at line 1 column 88"},
      {"named argument without value",
       R"({"attributes":[{"target":"T","attributeType":"A","namedArguments":[{"name":"n"}],"language":"dotnet"}]})",
       "missing field `value` at line 1 column 79"},
      {"named argument null",
       R"({"attributes":[{"target":"T","attributeType":"A","namedArguments":[null],"language":"dotnet"}]})",
       "invalid type: null, expected struct NamedArgument at line 1 column 71"},
      {"call without language", R"({"calls":[{"from":"a","to":"b","note":1}]})",
       "missing field `language` at line 1 column 40"},
      {"call without to", R"({"calls":[{"from":"a","language":"dotnet"}]})",
       "missing field `to` at line 1 column 42"},
      {"dependency of one text",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"dotnet","dependencies":[["T"]]}]})",
       "invalid length 1, expected struct ElementDependency with 5 elements at line 1 column 93"},
      {"dependency empty array",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"dotnet","dependencies":[[]]}]})",
       "invalid length 0, expected struct ElementDependency with 5 elements at line 1 column 90"},
      {"dependency six elements",
       R"({"types":[{"fullName":"A","name":"A","kind":"class","language":"dotnet","dependencies":[["T","body",null,1,"call",0]]}]})",
       "trailing characters at line 1 column 115"},
      {"dependency line negative",
       R"({"members":[{"declaringType":"A","name":"m","kind":"property","language":"dotnet","dependencies":[{"target":"T","kind":"body","line":-3}]}]})",
       "invalid value: integer `-3`, expected u32 at line 1 column 135"},
      {"dependency a string",
       R"({"members":[{"declaringType":"A","name":"m","kind":"property","language":"dotnet","dependencies":["x"]}]})",
       "invalid type: string \"x\", expected struct ElementDependency at line 1 column 101"},
      {"dependencies null",
       R"({"members":[{"declaringType":"A","name":"m","kind":"property","language":"dotnet","dependencies":null}]})",
       "invalid type: null, expected a sequence at line 1 column 101"},
      {"dependency without target",
       R"({"members":[{"declaringType":"A","name":"m","kind":"property","language":"dotnet","dependencies":[{"kind":"body"}]}]})",
       "missing field `target` at line 1 column 113"},
      {"dependency without kind",
       R"({"members":[{"declaringType":"A","name":"m","kind":"property","language":"dotnet","dependencies":[{"target":"T"}]}]})",
       "missing field `kind` at line 1 column 112"},
      {"dependency target twice",
       R"({"members":[{"declaringType":"A","name":"m","kind":"property","language":"dotnet","dependencies":[{"target":"T","target":"U","kind":"body"}]}]})",
       "duplicate field `target` at line 1 column 120"},
  };
  // Number faults come in two kinds. An integer out of range, such as -1 or 4294967296, is an
  // invalid value; anything held as floating point is an invalid type, even if it is whole. That
  // covers 1.0, 1e0, -0, and 18446744073709551616, which is one more than a u64 can hold and is
  // therefore read as a floating point number.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The input is traced as well as the name, because the expected column can only be checked by
    // counting through the text.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(reread(c.in), "error: " + std::string(c.want));
  }
}

TEST(CodeLayerJson, ElementFaultsAreReportedAtTheClosingBraceOnItsLine) {
  constexpr std::string_view kText =
      "{\"types\": [\n  {\"fullName\": \"T\", \"name\": \"T\", \"kind\": \"class\",\n"
      "   \"line\": -1,\n   \"language\": \"dotnet\"\n  }\n]}";
  EXPECT_EQ(reread(kText), "error: invalid value: integer `-1`, expected u32 at line 5 column 3");
}

// The layer, accessors, named arguments and dependencies can each be given as an array by
// position, but the four kinds of element cannot. A null in place of an element is refused in the
// same way.
TEST(CodeLayerJson, ElementsRefuseTheArrayForm) {
  struct Case {
    std::string_view in, expected;
  };
  const std::vector<Case> cases = {
      {R"({"types":[["T","T","class"]]})", "struct TypeElement"},
      {R"({"members":[["T","m","method"]]})", "struct MemberElement"},
      {R"({"attributes":[["T","A"]]})", "struct AttributeElement"},
      {R"({"calls":[null]})", "struct CallElement"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Result<CodeLayer> read = read_json_text<CodeLayer>(c.in);
    // Must be fatal, since the lines after it look at an error that exists only if the reading
    // failed.
    ASSERT_FALSE(read.has_value());
    const std::string& message = read.error().message;
    // Calling rfind with position 0 can only match at the very start, so this is a test for a
    // prefix. The middle of the message, which describes the value found, is left open.
    EXPECT_EQ(message.rfind("invalid type: ", 0), 0u) << message;
    // Including the words that follow the type's name makes sure the name ends there and that the
    // place is part of the message. The column is not fixed by this test.
    EXPECT_NE(message.find(std::string(", expected ") + std::string(c.expected) + " at line 1"),
              std::string::npos)
        << message;
  }
}

}  // namespace
}  // namespace aw::model

namespace aw::model {
namespace {

TEST(CodeLayerJson, DeepUndeclaredValuesHitTheNestingLimit) {
  // The root, `types` and the element take three levels; 124 more fit, 125 do not.
  auto nested = [](int depth, std::string_view key) {
    // The text is made of three parts: a valid element up to the opening quote of one more key,
    // the key with depth opening and depth closing brackets, and the closing of element, list and
    // root. A depth of 2 gives the value [[]].
    std::string text =
        R"({"types":[{"fullName":"T","name":"T","kind":"class","language":"dotnet",")";
    text += key;
    text += "\":";
    text += std::string(static_cast<std::size_t>(depth), '[') +
            std::string(static_cast<std::size_t>(depth), ']');
    return text + "}]}";
  };
  // With the three outer levels, 124 brackets make 127 open levels, which are accepted, and one
  // more makes 128, which is refused. The check is that the result does not start with error.
  EXPECT_EQ(reread(nested(124, "comment")).rfind("error", 0), std::string::npos);
  EXPECT_NE(reread(nested(125, "comment")).find("recursion limit exceeded"), std::string::npos);
  // A depth far past the limit shows that reading stops at the limit itself; recursing once for
  // each of the 200000 brackets could exhaust the stack.
  EXPECT_NE(reread(nested(200000, "comment")).find("recursion limit exceeded"), std::string::npos);

  // An ignored key of an accessor is skipped, not read into a value: no limit applies there.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  // The accessor itself is valid and its visibility comes first, so the deep value under note is
  // the only thing that could make this input fail.
  std::string text =
      R"({"members":[{"declaringType":"T","name":"P","kind":"property","language":"dotnet","getter":{"visibility":"public","note":)" +
      deep + "}}]}";
  // The second reading, for the message, happens only when the check fails, and the cut at 200
  // characters keeps the output short whatever comes back.
  EXPECT_EQ(reread(text).rfind("error", 0), std::string::npos) << reread(text).substr(0, 200);
}

}  // namespace
}  // namespace aw::model

namespace aw::model {
namespace {

// The small holders read, write, compare and order exactly as the optionals they stand for.
TEST(CompactOptional, FlagsAndPositionsActAsTheirOptionals) {
  // Nine pairs cover the three states against each other. Absent must differ from false and order
  // before it, as it does for std::optional, so a holder that kept absent and false alike would
  // fail.
  const std::optional<bool> flags[] = {std::nullopt, false, true};
  for (const auto& a : flags) {
    for (const auto& b : flags) {
      const OptionalFlag fa = a;
      const OptionalFlag fb = b;
      // Converting back must give the value that went in, which makes the holder interchangeable
      // with the optional in both directions.
      const std::optional<bool> back = fa;
      EXPECT_EQ(back, a);
      EXPECT_EQ(fa == fb, a == b);
      EXPECT_EQ(fa <=> fb, a <=> b);
      // The fallback is true so that absent and false part ways: absent gives true, a present
      // false stays false.
      EXPECT_EQ(fa.value_or(true), a.value_or(true));
    }
  }
  // The values sit at the edges of a four-byte number. Zero and 4294967295 must both be distinct
  // from absent, so neither can stand for it. 0x01020304 has four different bytes, which shows up
  // any mix of their order. 255 and 256 test the ordering: compared byte by byte from the lowest,
  // 255 would wrongly come after 256.
  const std::optional<std::uint32_t> positions[] = {std::nullopt, 0U,          1U,         255U,
                                                    256U,         0x01020304U, 4294967295U};
  for (const auto& a : positions) {
    for (const auto& b : positions) {
      const OptionalPosition pa = a;
      const OptionalPosition pb = b;
      const std::optional<std::uint32_t> back = pa;
      EXPECT_EQ(back, a);
      EXPECT_EQ(pa == pb, a == b);
      EXPECT_EQ(pa <=> pb, a <=> b);
    }
  }
  // After the reset the holder must equal one that never had a value, so the old 7 must not take
  // part in the comparison.
  OptionalPosition p = 7U;
  p.reset();
  EXPECT_EQ(p, OptionalPosition());
}

// A member's one-byte fields lie in its place's padding: setting the place leaves them, and
// setting them leaves the place.
TEST(CompactOptional, FieldsInThePlacesPaddingStayApart) {
  MemberElement m;
  m.is_static = true;
  m.is_readonly = false;
  // The flags are set first and the whole place is assigned over them. An assignment that also
  // copied the place's padding would overwrite them. The line is the largest possible and the
  // column a present 0, so that bits from either spilling into the flags would be likely to show.
  m.location = Location{Language::kPython, "a.py", 4294967295U, 0};
  EXPECT_EQ(m.is_static, true);
  EXPECT_EQ(m.is_readonly, false);
  // A flag that was never set must still be absent, not merely false, after the place has been
  // assigned.
  EXPECT_FALSE(m.is_virtual.has_value());
  // Now the other direction: a flag is written after the place, and the place must compare equal
  // to the one assigned before.
  m.is_abstract = true;
  EXPECT_EQ(m.location, (Location{Language::kPython, "a.py", 4294967295U, 0}));
  TypeElement t;
  t.attribution = Attribution::kPdb;
  t.is_static = false;
  // Assigning a default place is the case where zeros could spread over the neighbouring fields;
  // the attribution and the present false must both remain.
  t.location = Location{};
  EXPECT_EQ(t.attribution, Attribution::kPdb);
  EXPECT_EQ(t.is_static, false);
}

// The three accessors share one box that exists only while one of them is there, so a member
// whose accessors were read as null or taken away equals one that never had any.
TEST(MemberAccessors, TheBoxHoldsOnlyPresentAccessors) {
  struct Case {
    const char* name;
    std::string_view in;
    // Says whether the member should own the box after reading. Keys given as null must not create
    // it.
    bool boxed;
  };
  const std::vector<Case> cases = {
      {"none", R"({"declaringType":"T","name":"P","kind":"property","language":"dotnet"})", false},
      {"all null",
       R"({"declaringType":"T","name":"P","kind":"property","language":"dotnet","getter":null,"setter":null,"initSetter":null})",
       false},
      {"setter only",
       R"({"declaringType":"T","name":"P","kind":"property","language":"dotnet","setter":{"visibility":"public"}})",
       true},
  };
  // The reference member has the same required values as the inputs and no accessor. Its language
  // is set explicitly because the inputs say dotnet, and any other difference would spoil the
  // comparisons below.
  MemberElement plain;
  plain.declaring_type = "T";
  plain.name = "P";
  plain.set_kind("property");
  plain.location.language = Language::kDotnet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<MemberElement> m = read_json_text<MemberElement>(c.in);
    ASSERT_TRUE(m.has_value()) << m.error().text();
    EXPECT_EQ(m->rest.has_value(), c.boxed);
    // Equality has to agree with the box: the two members without accessors equal the plain one,
    // and the one with a setter does not.
    EXPECT_EQ(*m == plain, !c.boxed);
    // For the first two cases this removes something that was never there and must not create a
    // box on the way. For the third it takes away the last accessor, so the box must go with it;
    // an empty box left behind would break the rule that members without accessors are equal.
    m->set_setter(std::nullopt);
    EXPECT_EQ(*m, plain);
    EXPECT_FALSE(m->rest.has_value());
  }
  MemberElement m = plain;
  // The init setter creates the box and the getter then joins it, so the second call must leave
  // the first one's value in place. The setter, which was never given, must still read as absent
  // although the box exists.
  m.set_init_setter(Accessor{"private"});
  m.set_getter(Accessor{"public"});
  EXPECT_FALSE(m.setter().has_value());
  EXPECT_EQ(m.getter()->visibility, "public");
  EXPECT_EQ(m.init_setter()->visibility, "private");
  // Removing one of two accessors keeps the box, because the init setter still needs it. Only the
  // next removal leaves it without content, and the member then equals the plain one again.
  m.set_getter(std::nullopt);
  EXPECT_TRUE(m.rest.has_value());
  m.set_init_setter(std::nullopt);
  EXPECT_EQ(m, plain);
}

}  // namespace
}  // namespace aw::model
