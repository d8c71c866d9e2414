// Conformance requests from JSON text and the rule-set questions.
#include "rules/bridge_request.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::rules {
namespace {

// A text that does not parse is recorded as a failure and gives a default value, so the caller can
// go on.
model::JsonValue parse(std::string_view text) {
  Result<model::JsonValue> v = model::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? std::move(v).value() : model::JsonValue();
}

// Folds a reading into one string, so that a table can hold accepted and refused texts side by
// side.
std::string read_outcome(std::string_view text) {
  Result<Request> r = read_conformance_request(text);
  return r.has_value() ? "ok" : r.error().text();
}

TEST(ConformanceRequest, Readings) {
  struct Case {
    std::string in;
    std::string_view want;
  };
  // This prefix is 45 characters long, which fixes the column expected in the recursion case
  // below.
  const std::string nest = std::string(R"({"module":"m","export":"e","constructorArgs":)");
  // The columns show how far the reader had got. In "calls":[1] the number is consumed first, so
  // the fault stands at its own column, 37. For "constructorArgs":{} the brace is only looked at,
  // so the column is 45, the colon before it. Nesting counts the outer object: 126 arrays inside
  // it pass, while the 127th goes too deep and is reported at 45 + 127 = 172.
  const Case cases[] = {
      {R"({"module":"m","export":"e"})", "ok"},
      {R"({"export":"e","constructorArgs":null,"module":"m","extra":{"x":[1,{}]}})", "ok"},
      {R"(["m","e"])", "ok"},
      {R"(["m","e",["p"],null,[[1,"a"]]])", "ok"},
      {R"({"module":"m","export":"e","calls":null})",
       "invalid type: null, expected a sequence at line 1 column 39"},
      {R"({"module":"m","export":"e","path":["a",2]})",
       "invalid type: integer `2`, expected a string at line 1 column 40"},
      {R"({"module":"m","export":"e","calls":[1]})",
       "invalid type: integer `1`, expected a sequence at line 1 column 37"},
      {R"({"module":"m","export":"e","constructorArgs":{}})",
       "invalid type: map, expected a sequence at line 1 column 45"},
      {R"(["m"])", "invalid length 1, expected struct Request with 5 elements at line 1 column 5"},
      {R"(["m","e",[],null,[],1])", "trailing characters at line 1 column 21"},
      {R"(3)", "invalid type: integer `3`, expected struct Request at line 1 column 1"},
      {R"({"module":3,"export":"e"})",
       "invalid type: integer `3`, expected a string at line 1 column 11"},
      {R"({"module":"m"})", "missing field `export` at line 1 column 14"},
      {R"({"export":"e"})", "missing field `module` at line 1 column 14"},
      {R"({"module":"m","module":"n","export":"e"})",
       "duplicate field `module` at line 1 column 22"},
      {R"({"module":"m","export":"e","calls":[[nul]]})", "expected ident at line 1 column 41"},
      {R"({"module":"m","export":)", "EOF while parsing a value at line 1 column 23"},
      {R"({"module":"m","export":"e","other":[1,})", "expected value at line 1 column 39"},
      {nest + std::string(126, '[') + std::string(126, ']') + "}", "ok"},
      {nest + std::string(127, '[') + std::string(127, ']') + "}",
       "recursion limit exceeded at line 1 column 172"},
  };
  for (const Case& c : cases) {
    // The deep nesting cases run to about 300 characters, so the trace shows only the start of a
    // text.
    SCOPED_TRACE(c.in.substr(0, 80));
    EXPECT_EQ(read_outcome(c.in), c.want);
  }
}

TEST(ConformanceRequest, PartsAndArgumentValues) {
  // The smallest request sets the measure: the null form and the positional form below must
  // compare equal to it.
  Result<Request> minimal = read_conformance_request(R"({"module":"m","export":"e"})");
  ASSERT_TRUE(minimal.has_value());
  EXPECT_EQ(minimal->module, "m");
  EXPECT_EQ(minimal->export_name, "e");
  EXPECT_TRUE(minimal->path.empty());
  EXPECT_FALSE(minimal->constructor_args.has_value());
  EXPECT_TRUE(minimal->calls.empty());
  Result<Request> null_args =
      read_conformance_request(R"({"module":"m","export":"e","constructorArgs":null})");
  ASSERT_TRUE(null_args.has_value());
  EXPECT_EQ(*null_args, *minimal);
  Result<Request> positional = read_conformance_request(R"(["m","e"])");
  ASSERT_TRUE(positional.has_value());
  EXPECT_EQ(*positional, *minimal);

  // The repeated key `a` ends as -3 but stays ahead of `b`, and 2.0 keeps its fraction when
  // written back. The first constructor argument is the largest unsigned 64-bit value, which a
  // signed integer or a double could not hold exactly. The second, -0, must come back as a double,
  // since an integer has no negative zero.
  Result<Request> r = read_conformance_request(
      R"({"module":"#graph/rules.mjs","export":"x","calls":[[{"a":1,"b":2.0,"a":-3}],[]],)"
      R"("constructorArgs":[18446744073709551615,-0,1e300]})");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_EQ(r->calls.size(), 2u);
  ASSERT_EQ(r->calls[0].size(), 1u);
  Result<std::string> first = model::write_json_value(r->calls[0][0], model::JsonStyle::kCompact);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, R"({"a":-3,"b":2.0})");
  // An empty argument list is still a call, so it must not be dropped from the list of calls.
  EXPECT_TRUE(r->calls[1].empty());
  ASSERT_TRUE(r->constructor_args.has_value());
  ASSERT_EQ(r->constructor_args->size(), 3u);
  EXPECT_TRUE((*r->constructor_args)[0].is_unsigned());
  EXPECT_TRUE((*r->constructor_args)[1].is_double());
}

TEST(RuleSetQuestions, LicenseAndDeprecation) {
  struct Case {
    std::string_view rule_set;
    bool license;
    bool deprecation;
  };
  // The refusals matter as much as the hits: a `forbidden` that is an object is not searched, a
  // license key under `from` does not count, a bare string under dependencyTypes is not taken for
  // a list, and rules under `required` are not looked at. A hit in `allowed` must be found even
  // when `forbidden` holds rules without one.
  const Case cases[] = {
      {R"(null)", false, false},
      {R"([])", false, false},
      {R"({})", false, false},
      {R"({"forbidden":[{"to":{"licenseNot":null}}]})", true, false},
      {R"({"forbidden":[{"to":{"license":"GPL"}}]})", true, false},
      {R"({"forbidden":{"to":{"license":"GPL"}}})", false, false},
      {R"({"forbidden":[3,{"to":[]},{"from":{"license":"x"}}]})", false, false},
      {R"({"forbidden":[{"to":{"path":"x"}}],"allowed":[{"to":{"dependencyTypes":["deprecated"]}}]})",
       false, true},
      {R"({"allowed":[{"to":{"dependencyTypes":"deprecated"}}]})", false, false},
      {R"({"forbidden":[{"to":{"dependencyTypes":[1,"npm","deprecated"]}}]})", false, true},
      {R"({"required":[{"to":{"license":"x","dependencyTypes":["deprecated"]}}]})", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule_set));
    model::JsonValue v = parse(c.rule_set);
    EXPECT_EQ(rule_set_has_license_rule(v), c.license);
    EXPECT_EQ(rule_set_has_deprecation_rule(v), c.deprecation);
  }
}

}  // namespace
}  // namespace aw::rules
