// Members and types written from prepared key texts make the bytes of their record writers.
#include "cli/run/element_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/record_codec.h"

namespace aw::cli::run {
namespace {

using model::JsonStyle;
using model::JsonTextWriter;
using model::MemberElement;
using model::TypeElement;

// The elements of an array `depth` levels deep, as one writer or the other wrote them.
struct Written {
  // Writes the same elements in two ways and compares the results: by_records calls each element's
  // codec, by_pieces calls write_member_elements or write_type_elements, and write_at_depth gives
  // both the same surrounding objects and array. expect_same_text reads the elements from JSON and
  // repeats the comparison at several depths. The two outputs must agree byte for byte and in the
  // writer's valid state; neither is compared with the JSON that was read.
  std::string text;
  // Compared apart from the text, since equal texts do not show that both writers noticed invalid
  // input.
  bool valid = true;
};

template <class WriteElements>
Written write_at_depth(std::uint32_t depth, WriteElements write_elements) {
  Written out;
  JsonTextWriter w(out.text, JsonStyle::kPretty);
  // Opens depth - 1 objects, so that the array itself is level `depth`: 3 gives two nested objects
  // with the array inside.
  for (std::uint32_t i = 1; i < depth; ++i) {
    w.begin_object();
    w.key("k");
  }
  w.begin_array();
  write_elements(w);
  w.end_array();
  for (std::uint32_t i = 1; i < depth; ++i) {
    w.end_object();
  }
  out.valid = w.valid();
  return out;
}

// An element read from its text; in TypeScript unless the text gives a language.
template <class Element>
Element read_element(std::string_view text) {
  std::string with_language(text);
  if (text.find("\"language\"") == std::string_view::npos) {
    // Goes in right after the opening brace and ends in a comma, so the text must start with `{`
    // and hold at least one key.
    with_language.insert(1, R"("language":"typescript",)");
  }
  Result<Element> e = model::read_json_text<Element>(with_language);
  // The message is evaluated only when the check fails, so error() is not called on a good result.
  EXPECT_TRUE(e.has_value()) << text << ": " << e.error().text();
  return e.has_value() ? std::move(*e) : Element();
}

template <class Element>
Written by_records(const std::vector<Element>& elements, std::uint32_t depth) {
  return write_at_depth(depth, [&](JsonTextWriter& w) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
      w.element(i == 0);
      model::JsonCodec<Element>::write(w, elements[i]);
    }
  });
}

// This overload and the next must stand above by_pieces: argument-dependent lookup from that
// template would search the namespaces of the writer and the span, not this one.
void write_elements(JsonTextWriter& w, std::span<const MemberElement> members, bool first) {
  write_member_elements(w, members, first);
}
void write_elements(JsonTextWriter& w, std::span<const TypeElement> types, bool first) {
  write_type_elements(w, types, first);
}

// Written in two runs, the second going on after the first, as the blocks of a long array are.
template <class Element>
Written by_pieces(const std::vector<Element>& elements, std::uint32_t depth) {
  return write_at_depth(depth, [&](JsonTextWriter& w) {
    const std::span<const Element> all(elements);
    // One element gives half = 0: the first run writes nothing, so the second must still be told
    // that it starts the array. Three elements give runs of 1 and 2, and the second run begins
    // with no earlier element known plain.
    const std::size_t half = elements.size() / 2;
    write_elements(w, all.first(half), true);
    write_elements(w, all.subspan(half), half == 0);
  });
}

// The elements read from their texts, then written both ways at several depths.
template <class Element>
void expect_same_text(const std::vector<std::string_view>& texts) {
  std::vector<Element> elements;
  for (std::string_view text : texts) {
    elements.push_back(read_element<Element>(text));
  }
  // Depths 1, 3 and 8 can be written from pieces, 8 being kMaxArrayDepth; at 9 and 20 the record
  // writer makes every element.
  for (std::uint32_t depth : {1U, 3U, 8U, 9U, 20U}) {
    SCOPED_TRACE(depth);
    const Written want = by_records(elements, depth);
    const Written got = by_pieces(elements, depth);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.valid, want.valid);
  }
}

TEST(MemberText, MakesTheRecordWritersBytes) {
  struct Case {
    const char* name;
    std::vector<std::string_view> members;
  };
  // Has both flag values, as `true` and `false` differ in length. The full name is the declaring
  // type, a dot and the name, the one form that put() builds itself.
  const std::string_view full =
      R"({"declaringType":"src/a.ts#A","name":"run","kind":"method","language":"typescript",)"
      R"("file":"src/a.ts","line":3,"column":14,"visibility":"public","static":false,)"
      R"("virtual":true,"abstract":false,"readonly":true,"returnType":"number",)"
      R"("parameterTypes":["string","Map<K, V>"],"fullName":"src/a.ts#A.run"})";
  // Column 0 is a value that is present, so its key must still be written, while the keys of the
  // absent flags and types must not be.
  const std::string_view same_type =
      R"({"declaringType":"src/a.ts#A","name":"stop","kind":"field","language":"typescript",)"
      R"("file":"src/a.ts","line":1234567,"column":0,"fullName":"src/a.ts#A.stop"})";
  // A text to escape makes put() return nullptr part of the way through, and the record writer
  // starts again from the separator, over the bytes already put. The plain members in between
  // check that the output goes on correctly after that. A member with dependencies mixes both
  // ways: pieces up to the key, the codec for the list, then the closing piece.
  const std::vector<Case> cases = {
      {"one full member", {full}},
      {"members sharing their type and file", {full, same_type, full, same_type}},
      {"bare", {R"({"declaringType":"","name":"","kind":""})", same_type}},
      {"no file, place or full name",
       {R"({"declaringType":"T","name":"m","kind":"constructor","language":"dotnet",)"
        R"("visibility":"internal","parameterTypes":["int"]})"}},
      {"texts to escape after a shared type",
       {same_type,
        R"({"declaringType":"t\u0001","name":"m","kind":"method"})",
        same_type,
        R"({"declaringType":"src/a.ts#A","name":"m","file":"src\\b.ts","kind":"method"})",
        same_type,
        R"({"declaringType":"src/a.ts#A","name":"q\"uote","kind":"method",)"
        R"("fullName":"src/a.ts#A.q\"uote"})",
        same_type}},
      {"escapes in the return and parameter types",
       {R"({"declaringType":"T","name":"m","kind":"method","returnType":"\"x\""})",
        R"({"declaringType":"T","name":"m","kind":"method","parameterTypes":["a","b\\"]})"}},
      {"words and full names held apart",
       {R"({"declaringType":"T","name":"m","kind":"operator","visibility":"protected internal"})",
        R"({"declaringType":"T","name":"m","kind":"method","fullName":"Other.m"})",
        R"({"declaringType":"T","name":"m","kind":"method","fullName":"T::m"})", full}},
      {"accessors and dependencies",
       {R"({"declaringType":"T","name":"P","kind":"property","getter":{"visibility":"public"}})",
        R"({"declaringType":"T","name":"m","kind":"method","line":2,)"
        R"("dependencies":[{"target":"U","kind":"call","line":3}]})",
        full}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_text<MemberElement>(c.members);
  }
}

TEST(TypeText, MakesTheRecordWritersBytes) {
  struct Case {
    const char* name;
    std::vector<std::string_view> types;
  };
  const std::string_view full =
      R"({"fullName":"src/a.ts#A","name":"A","namespace":"src/a.ts","kind":"class",)"
      R"("language":"typescript","file":"src/a.ts","line":3,"column":14,"attribution":"source",)"
      R"("assembly":"lib","visibility":"public","sealed":true,"abstract":false,"static":false,)"
      R"("record":false,"nested":false,"generic":true,"baseType":"Base<T>",)"
      R"("interfaces":["I","J"],"baseTypes":["Base<T>"],"immutable":true,"valueType":false,)"
      R"("referenced":true,"files":["src/a.ts","src/b.ts"]})";
  // Repeats the namespace, file and assembly, the texts that TypeLayout passes to put_shared; a
  // type's name and full name are checked for escapes each time.
  const std::string_view same_file =
      R"({"fullName":"src/a.ts#B","name":"B","namespace":"src/a.ts","kind":"interface",)"
      R"("file":"src/a.ts","line":40,"column":1,"assembly":"lib"})";
  // The escapes stop put() at different points: the namespace, the full name, the second item of a
  // list after the first is already written, and the assembly, which is reached before the files.
  const std::vector<Case> cases = {
      {"one full type", {full}},
      {"types sharing their file and assembly", {full, same_file, full, same_file}},
      {"bare", {R"({"fullName":"","name":"","kind":""})", same_file}},
      {"texts to escape after a shared file",
       {same_file,
        R"({"fullName":"src/a.ts#B","name":"B","namespace":"src\\a.ts","kind":"class"})",
        same_file,
        R"({"fullName":"q\"","name":"B","file":"src/a.ts","kind":"class"})",
        same_file,
        R"({"fullName":"T","name":"T","kind":"class","interfaces":["I","\u0002"]})",
        same_file,
        R"({"fullName":"T","name":"T","kind":"class","files":["a\\b"],"assembly":"\"a"})",
        same_file}},
      {"names and words held apart, and dependencies",
       {R"({"fullName":"T","name":"T","kind":"delegate-ish","nestedIn":"Outer"})",
        R"({"fullName":"T","name":"T","kind":"class","assemblyQualifiedName":"T, lib"})",
        R"({"fullName":"T","name":"T","kind":"class","line":2,)"
        R"("dependencies":[{"target":"U","kind":"call","line":3}]})",
        full}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_text<TypeElement>(c.types);
  }
}

// A text that is not valid UTF-8 is written as the record writer writes it and marks the writer
// failed, also after a member whose texts were plain.
TEST(MemberText, InvalidTextsFailAsTheRecordWriters) {
  std::vector<MemberElement> members(2);
  members[0].declaring_type = "T";
  members[0].name = "ok";
  members[1].declaring_type = "T";
  // The byte 0xFF occurs nowhere in valid UTF-8.
  members[1].name = std::string_view("bad\xff");
  for (std::uint32_t depth : {1U, 3U}) {
    SCOPED_TRACE(depth);
    const Written want = by_records(members, depth);
    const Written got = by_pieces(members, depth);
    // Without this check, two writers that both missed the bad byte would pass as equal.
    EXPECT_FALSE(want.valid);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.valid, want.valid);
  }
}

}  // namespace
}  // namespace aw::cli::run
