// Custom-attribute values with the format's own bytes, and the records built from them.
#include "extract-dotnet/assembly/attribute.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "extract-dotnet/assembly/testing/image_writer.h"

namespace aw::dotnet {
namespace {

using testing::ByteVec;

SignatureType type_of(ByteVec element) {
  element.insert(element.begin(), 0x06);
  return *decode_field_signature(element);
}

std::string decode(const ByteVec& blob, std::vector<SignatureType> params) {
  EnumUnderlyingTypes enums;
  enums.by_definition[5] = 0x05;  // a byte enum of this assembly, TypeDef row 5
  enums.by_name["Local.Small"] = 0x05;
  std::vector<std::string> refs{"System.AttributeTargets", "Other.Unknown"};
  EnumResolver resolver(enums, refs);
  auto r = decode_custom_attribute_value(blob, params, resolver);
  if (!r) {
    return fmt::format("{}@{}", r.error().label, r.error().offset);
  }
  std::string s = fmt::format("{}", fmt::join(r->fixed_arguments, "|"));
  for (const auto& [name, value] : r->named_arguments) {
    s += fmt::format(";{}={}", name, value);
  }
  return s;
}

TEST(CustomAttributeValue, DecoderTable) {
  SignatureType str = type_of({0x0E});
  SignatureType obj = type_of({0x1C});
  SignatureType i32s = type_of({0x1D, 0x08});
  SignatureType b = type_of({0x02});
  SignatureType ch = type_of({0x03});
  SignatureType dbl = type_of({0x0D});
  SignatureType flt = type_of({0x0C});
  SignatureType targets = type_of({0x11, 0x05});  // valuetype TypeRef 1
  SignatureType unknown = type_of({0x11, 0x09});  // valuetype TypeRef 2
  SignatureType local = type_of({0x11, 0x14});    // valuetype TypeDef 5
  SignatureType type = type_of({0x12, 0x09});     // class: System.Type
  SignatureType ptr = type_of({0x0F, 0x08});
  SignatureType intptr = type_of({0x18});
  ByteVec boxed14(14, 0x51);
  boxed14.insert(boxed14.begin(), {0x01, 0x00});
  boxed14.insert(boxed14.end(), {0x08, 0x2A, 0, 0, 0});
  ByteVec boxed15(15, 0x51);
  boxed15.insert(boxed15.begin(), {0x01, 0x00});
  boxed15.insert(boxed15.end(), {0x08, 0x2A, 0, 0, 0});
  struct Case {
    const char* name;
    ByteVec blob;
    std::vector<SignatureType> params;
    std::string want;
  };
  const Case cases[] = {
      {"empty blob", {}, {str}, ""},
      {"one byte", {0x01}, {}, "custom attribute value@0"},
      {"bad prolog", {0x02, 0x00}, {}, "custom attribute prolog@0"},
      {"prolog only", {0x01, 0x00}, {}, ""},
      {"string", {0x01, 0x00, 0x05, 'H', 'e', 'l', 'l', 'o', 0x00, 0x00}, {str}, "Hello"},
      {"null string", {0x01, 0x00, 0xFF, 0x00, 0x00}, {str}, "null"},
      {"string not UTF-8", {0x01, 0x00, 0x01, 0xFF}, {str}, "custom attribute string@2"},
      {"string cut", {0x01, 0x00, 0x05, 'H'}, {str}, "custom attribute value@3"},
      {"int array", {0x01, 0x00, 3, 0, 0, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0},
       {i32s}, "[1, -2, 3]"},
      {"null array", {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, {i32s}, "null"},
      {"empty array", {0x01, 0x00, 0, 0, 0, 0}, {i32s}, "[]"},
      {"array count cut", {0x01, 0x00, 3, 0}, {i32s}, "custom attribute value@2"},
      {"booleans", {0x01, 0x00, 0x01, 0x00, 0x02}, {b, b, b}, "True|False|True"},
      {"chars", {0x01, 0x00, 0x41, 0x00, 0x00, 0xD8}, {ch, ch}, "A|"},
      {"doubles", {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99,
                   0xB9, 0x3F, 0x50, 0xEF, 0xE2, 0xD6, 0xE4, 0x1A, 0x4B, 0x44},
       {dbl, dbl, dbl}, "1|0.1|1000000000000000000000"},
      {"float NaN and negative zero", {0x01, 0x00, 0, 0, 0xC0, 0x7F, 0, 0, 0, 0x80},
       {flt, flt}, "NaN|-0"},
      {"infinity", {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0xF0, 0xFF}, {dbl}, "-inf"},
      {"well-known enum", {0x01, 0x00, 0xFF, 0x7F, 0x00, 0x00}, {targets}, "32767"},
      {"local byte enum", {0x01, 0x00, 0x07}, {local}, "7"},
      {"unknown enum", {0x01, 0x00, 0x07, 0, 0, 0}, {unknown},
       "custom attribute enum (underlying type unknown)@2"},
      {"System.Type", {0x01, 0x00, 0x0A, 'A', '.', 'B', ',', ' ', 'L', 'i', 'b', ',', 'x'},
       {type}, "A.B, Lib,x"},
      {"named property", {0x01, 0x00, 0x01, 0x00, 0x54, 0x08, 0x03, 'M', 'a', 'x', 0x0A, 0, 0, 0},
       {}, ";Max=10"},
      {"named field", {0x01, 0x00, 0x01, 0x00, 0x53, 0x08, 0x03, 'M', 'a', 'x', 0x0A, 0, 0, 0},
       {}, ";Max=10"},
      {"named boxed", {0x01, 0x00, 0x01, 0x00, 0x54, 0x51, 0x01, 'V', 0x08, 0x2A, 0, 0, 0}, {},
       ";V=42"},
      {"named enum by name",
       {0x01, 0x00, 0x01, 0x00, 0x54, 0x55, 0x0B, 'L', 'o', 'c', 'a', 'l', '.', 'S', 'm', 'a',
        'l', 'l', 0x01, 'E', 0x09},
       {}, ";E=9"},
      {"named enum unknown",
       {0x01, 0x00, 0x01, 0x00, 0x54, 0x55, 0x01, 'Q', 0x01, 'E', 0x09}, {},
       "custom attribute enum (underlying type unknown)@8"},
      {"named array", {0x01, 0x00, 0x01, 0x00, 0x53, 0x1D, 0x0E, 0x01, 'A', 2, 0, 0, 0, 0x01, 'x',
                       0xFF},
       {}, ";A=[x, null]"},
      {"named count missing", {0x01, 0x00, 0x05, 'H', 'e', 'l', 'l', 'o'}, {str}, "Hello"},
      {"named argument cut", {0x01, 0x00, 0x01, 0x00}, {}, "custom attribute value@4"},
      {"boxed object", {0x01, 0x00, 0x08, 0x2A, 0, 0, 0}, {obj}, "42"},
      {"fourteen boxes", boxed14, {obj}, "42"},
      {"fifteen boxes", boxed15, {obj}, "custom attribute (nested too deeply)@17"},
      {"pointer parameter", {0x01, 0x00, 0x00}, {ptr}, "custom attribute parameter type@2"},
      {"IntPtr parameter", {0x01, 0x00, 0x00}, {intptr}, "custom attribute parameter type@2"},
      {"bad element", {0x01, 0x00, 0x01, 0x00, 0x54, 0x20, 0x01, 'x', 0x00}, {},
       "custom attribute element type@8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.blob, c.params), c.want);
  }
}

TEST(CustomAttributeValue, NestedArraysStopAtSixteen) {
  // A named argument of 16 nested array types decodes; 17 exceed the depth.
  for (int levels : {15, 17}) {
    ByteVec blob{0x01, 0x00, 0x01, 0x00, 0x54};
    blob.insert(blob.end(), levels, 0x1D);
    blob.insert(blob.end(), {0x08, 0x01, 'A'});
    for (int i = 0; i < levels; ++i) {
      testing::put_u32(blob, 1);
    }
    testing::put_u32(blob, 5);
    std::string got = decode(blob, {});
    if (levels == 15) {
      EXPECT_EQ(got, ";A=" + std::string(15, '[') + "5" + std::string(15, ']'));
    } else {
      EXPECT_EQ(got.substr(0, 36), "custom attribute (nested too deeply)");
    }
  }
}

TEST(CustomAttributeRecord, TypeNamesAndUndecoded) {
  EnumUnderlyingTypes enums;
  EnumResolver resolver(enums, {});
  SignatureType type = type_of({0x12, 0x09});
  SignatureType str = type_of({0x0E});
  ByteVec blob{0x01, 0x00, 0x03, 'A', '.', 'B', 0xFF, 0x01, 'x', 0x00, 0x00};
  auto rec = decode_attribute_record({0x01, 7}, blob, {type, type, str}, resolver);
  EXPECT_EQ(rec.arguments, (std::vector<std::string>{"A.B", "null", "x"}));
  EXPECT_EQ(rec.type_names, (std::vector<std::string>{"A.B"}));
  EXPECT_FALSE(rec.undecoded.has_value());
  EXPECT_EQ(rec.attribute_type, (TypeHandle{0x01, 7}));
  auto bad = decode_attribute_record({0x02, 3}, ByteVec{0x01}, {str}, resolver);
  EXPECT_TRUE(bad.arguments.empty());
  ASSERT_TRUE(bad.undecoded.has_value());
  EXPECT_EQ(bad.undecoded->blob, ByteVec{0x01});
  EXPECT_EQ(bad.undecoded->parameter_types.size(), 1u);
}

TEST(CustomAttributeValue, NameHelpers) {
  EXPECT_EQ(strip_assembly_qualification(" A.B , Lib, Version=1 "), "A.B");
  EXPECT_EQ(strip_assembly_qualification("G`1[[A, L]], L2"), "G`1[[A, L]]");
  EXPECT_EQ(strip_assembly_qualification(",x"), "");
  EXPECT_EQ(underlying_type_of_primitive("System.UInt64"), 0x0B);
  EXPECT_FALSE(underlying_type_of_primitive("System.IntPtr").has_value());
  EXPECT_EQ(well_known_enum_underlying_type("System.Security.SecurityRuleSet"), 0x05);
  EXPECT_EQ(well_known_enum_underlying_type("System.Diagnostics.DebuggableAttribute+DebuggingModes"),
            0x08);
}

}  // namespace
}  // namespace aw::dotnet
