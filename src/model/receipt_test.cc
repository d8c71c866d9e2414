/*
 * Checks how Receipt, Environment and the records nested in them are read from JSON text and
 * written back. Accepted inputs go through a round trip or are compared with the compact text they
 * should produce, which shows how defaults, nulls and array forms are normalised. Rejected inputs
 * are compared with the full message, its position included. The expected texts follow the order
 * and kind of the fields in each record's describe(), so a change there has to be matched here.
 */
#include "model/receipt.h"

#include <gtest/gtest.h>

#include <string_view>

#include "model/testing/record_testing.h"

namespace aw::model {
namespace {

using testing::expect_message;
using testing::expect_round_trip;
using testing::read_message;

// Each record appears once with its optional fields left out and once with some of them set. The
// empty "roots" and "issues" lists matter: a list that is present but empty must not turn into an
// absent one.
TEST(Receipt, FullAndMinimalFormsAgreeAndRoundTrip) {
  expect_round_trip<Receipt>(R"({"files":1,"assemblies":0,"modules":1})");
  expect_round_trip<Receipt>(
      R"({"files":10,"assemblies":2,"modules":12,"projects":3,"pdbDocuments":4,)"
      R"("attribution":{"pdb":5,"inferred":6,"none":7},"roots":[],"stdlibVersion":"3.12",)"
      R"("site":"/venv/lib/site-packages","mode":"source"})");
  expect_round_trip<Environment>(
      R"({"version":"","nodeVersionSupported":"","nodeVersionFound":"","osVersionFound":"",)"
      R"("transpilersFound":[],"extensionsFound":[]})");
  expect_round_trip<Environment>(
      R"({"version":"1","nodeVersionSupported":">=18","nodeVersionFound":"v20",)"
      R"("osVersionFound":"linux","transpilersFound":[{"name":"ts","version":"5",)"
      R"("available":false,"currentVersion":""}],"extensionsFound":[{"extension":".vue",)"
      R"("available":true}],"issues":[]})");
}

// "assemblies" may be missing, yet it is written even when it is 0, while optional fields that are
// absent or null are not written at all.
TEST(Receipt, MissingAssembliesDefaultsToZeroAndNullsReadAsAbsent) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  // The second input has its keys out of order and comes back in the order of describe(). [1,0,1]
  // fills files, assemblies and modules by position, and the optional fields after them may be
  // left off. A mode given as {"source":null} is written as the plain word.
  const Case cases[] = {
      {R"({"files":2,"modules":3})", R"({"files":2,"assemblies":0,"modules":3})"},
      {R"({"modules":3,"projects":null,"files":2,"mode":null,"roots":null})",
       R"({"files":2,"assemblies":0,"modules":3})"},
      {"[1,0,1]", R"({"files":1,"assemblies":0,"modules":1})"},
      {R"({"files":1,"modules":1,"mode":{"source":null}})",
       R"({"files":1,"assemblies":0,"modules":1,"mode":"source"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Receipt> receipt = read_json_text<Receipt>(c.text);
    // Stops before the dereference below, which needs a value.
    ASSERT_TRUE(receipt.has_value()) << receipt.error().text();
    EXPECT_EQ(*write_json(*receipt, JsonStyle::kCompact), c.written);
  }
}

// Unlike the empty list in the round trip above, a null "issues" disappears on writing.
TEST(Receipt, NullIssuesReadAsAbsent) {
  Result<Environment> environment = read_json_text<Environment>(
      R"({"version":"1","nodeVersionSupported":"","nodeVersionFound":"","osVersionFound":"",)"
      R"("transpilersFound":[],"extensionsFound":[],"issues":null})");
  ASSERT_TRUE(environment.has_value()) << environment.error().text();
  EXPECT_EQ(*write_json(*environment, JsonStyle::kCompact),
            R"({"version":"1","nodeVersionSupported":"","nodeVersionFound":"","osVersionFound":"",)"
            R"("transpilersFound":[],"extensionsFound":[]})");
}

TEST(Receipt, ReadingFaults) {
  struct Case {
    std::string_view text;
    // The instances of read_message share this signature whatever record they read, so one table
    // can hold cases for several types.
    std::string (*read)(std::string_view);
    std::string_view want;
  };
  // "[1]" reports length 2, not 1: files takes the 1, assemblies at index 1 may be missing, and
  // modules at index 2 is the first field that can't be. The array of twelve elements fills all 11
  // fields, and column 48 is where the extra 1 stands. A missing field is placed at the closing
  // brace, column 11 for {"files":1}, and an unknown one at the end of its key. Null is refused
  // for assemblies although leaving it out is fine. Words are case-sensitive, so "Source" is
  // unknown; a wrong mode lists the accepted words, while a wrong severity just names the bad one.
  const Case cases[] = {
      {"[1]", read_message<Receipt>,
       "invalid length 2, expected struct Receipt with 11 elements at line 1 column 3"},
      {"[1,0,1,null,null,null,null,null,null,null,null,1]", read_message<Receipt>,
       "trailing characters at line 1 column 48"},
      {R"({"files":1})", read_message<Receipt>, "missing field `modules` at line 1 column 11"},
      {R"({"files":1,"assemblies":null,"modules":1})", read_message<Receipt>,
       "invalid type: null, expected u64 at line 1 column 28"},
      {R"({"files":1,"modules":1,"mode":"Source"})", read_message<Receipt>,
       "unknown variant `Source`, expected `compiled` or `source` at line 1 column 38"},
      {R"({"files":1,"modules":1,"mode":{"source":1}})", read_message<Receipt>,
       "invalid type: integer `1`, expected unit at line 1 column ?"},
      {R"({"files":1,"modules":1,"mode":{}})", read_message<Receipt>,
       "expected value at line 1 column ?"},
      {R"({"files":1,"modules":1,"mode":{"source":null,"compiled":null}})", read_message<Receipt>,
       "expected value at line 1 column ?"},
      {R"({"files":1,"modules":1,"mode":[]})", read_message<Receipt>,
       "expected value at line 1 column ?"},
      {R"({"files":1.5,"modules":1})", read_message<Receipt>,
       "invalid type: floating point `1.5`, expected u64 at line 1 column 12"},
      {R"({"files":1,"modules":1,"attribution":{"pdb":1,"inferred":2}})", read_message<Receipt>,
       "missing field `none` at line 1 column 59"},
      {R"({"files":1,"modules":1,"cache":1})", read_message<Receipt>,
       "unknown field `cache`, expected one of `files`, `assemblies`, `modules`, `projects`, "
       "`pdbDocuments`, `attribution`, `roots`, `stdlibVersion`, `site`, `mode`, `staleSources` at "
       "line 1 column 30"},
      {R"({"version":"1","nodeVersionSupported":"","nodeVersionFound":"",)"
       R"("transpilersFound":[],"extensionsFound":[]})",
       read_message<Environment>, "missing field `osVersionFound` at line 1 column 106"},
      {R"({"shell":"bash"})", read_message<Environment>,
       "unknown field `shell`, expected one of `version`, `nodeVersionSupported`, "
       "`nodeVersionFound`, `osVersionFound`, `transpilersFound`, `extensionsFound`, `issues` "
       "at line 1 column 8"},
      {R"({"transpilersFound":[null]})", read_message<Environment>,
       "invalid type: null, expected struct TranspilerFound at line 1 column 25"},
      {R"({"name":"ts","version":"5","available":"yes"})", read_message<TranspilerFound>,
       "invalid type: string \"yes\", expected a boolean at line 1 column 44"},
      {R"({"version":"1","nodeVersionSupported":"","nodeVersionFound":"","osVersionFound":"",)"
       R"("transpilersFound":null})",
       read_message<Environment>, "invalid type: null, expected a sequence at line 1 column ?"},
      {R"({"files":1,"modules":1,"attribution":{"pdb":1,"inferred":2,"none":3,"pdb":4}})",
       read_message<Receipt>, "duplicate field `pdb` at line 1 column ?"},
      {R"({"extension":".ts","size":1})", read_message<ExtensionFound>,
       "unknown field `size`, expected `extension` or `available` at line 1 column 25"},
      {R"({"severity":"fatal","name":"n","description":"d"})", read_message<EnvironmentIssue>,
       "`fatal` is not a valid severity at line 1 column ?"},
      {R"(["error","n"])", read_message<EnvironmentIssue>,
       "invalid length 2, expected struct EnvironmentIssue with 3 elements at line 1 column 13"},
  };
  for (const Case& c : cases) {
    // All cases fail at the same statement, so the trace is what tells which input was at fault.
    SCOPED_TRACE(c.text);
    expect_message(c.read(c.text), c.want);
  }
}

}  // namespace
}  // namespace aw::model
