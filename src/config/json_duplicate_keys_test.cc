// The scan of JSON texts for keys written twice.
#include "config/json_duplicate_keys.h"

#include <gtest/gtest.h>

namespace aw::config {
namespace {

// Runs the duplicate-key scan over a table of texts and compares the complete list of warnings, so
// an extra warning, a missing one or a changed order fails as surely as wrong wording. The texts
// that expect an empty list guard against false repeats from comments, string contents and sibling
// objects.
TEST(DuplicateJsonKeys, EachRepeatIsToldWithItsPathAndBothLines) {
  struct Case {
    std::string_view name, text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"top level",
       "{\"forbidden\": [],\n\"options\": {},\n\"forbidden\": []}",
       {"`forbidden` is given twice (lines 1 and 3); the later one is used"}},
      {"in a rule of a list",
       "{\"forbidden\": [{\"name\": \"a\"},\n {\"severity\": \"error\",\n  \"severity\": "
       "\"warn\"}]}",
       {"`forbidden[1].severity` is given twice (lines 2 and 3); the later one is used"}},
      {"three times",
       "{\"a\": 1,\n\"a\": 2,\n\"a\": 3}",
       {"`a` is given twice (lines 1 and 2); the later one is used",
        "`a` is given twice (lines 2 and 3); the later one is used"}},
      {"escaped spelling",
       "{\"ab\": 1, \"a\\u0062\": 2}",
       {"`ab` is given twice (lines 1 and 1); the later one is used"}},
      {"comments and keys in strings",
       "{ // \"a\": 0\n /* \"a\"\n */ \"a\": \"\\\"a\\\": {\", \"b\": {\"a\": 1}}",
       {}},
      {"JSON5 bare and single-quoted keys",
       "{forbidden: [],\n'options': {},\n\"forbidden\": [], $a: 1, \\u0024a: 2,}",
       {"`forbidden` is given twice (lines 1 and 3); the later one is used",
        "`$a` is given twice (lines 3 and 3); the later one is used"}},
      {"JSON5 values are no keys",
       "{a: 'b: {',\n b: [c, Infinity], c: {a: NaN}, d: 'it\\'s', e: \"x\\\ny\",\ne: 0x1F}",
       {"`e` is given twice (lines 2 and 4); the later one is used"}},
      {"siblings are no repeat",
       "[{\"a\": 1}, {\"a\": 2}, {\"b\": {\"a\": 3}, \"a\": [\"a\"]}]",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(duplicate_json_key_warnings(c.text), c.want);
  }
}

}  // namespace
}  // namespace aw::config
