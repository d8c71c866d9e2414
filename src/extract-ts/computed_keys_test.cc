// Names used by the computed keys of type-level members.
#include "extract-ts/computed_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace aw::ts {
namespace {

// The result is a std::set copied into a vector, so `want` has to be in ascending order without
// repeats, as in {"f", "x"}. Most rows with an empty list pair with a similar row that does give a
// name, which shows what makes the difference.
TEST(ComputedKeys, TypeLevelMembersOutsideAmbientCode) {
  struct Case {
    std::string src;
    DeclarationFile dts;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"import { key } from './k'; interface Box { [key]: string }",
            DeclarationFile::kNo,
            {"key"}},
           {"interface Box { [key](): void }", DeclarationFile::kNo, {"key"}},
           {"declare namespace N { interface Box { [key]: string } }", DeclarationFile::kNo, {}},
           {"interface Box { [key]: string }", DeclarationFile::kYes, {}},
           {"abstract class Shape { abstract [sym](): void }", DeclarationFile::kNo, {"sym"}},
           {"abstract class Shape { abstract [p]: number }", DeclarationFile::kNo, {"p"}},
           {"class Shape { [sym]() {} [p] = 1 }", DeclarationFile::kNo, {}},
           {"type T = { [a.b]: number }", DeclarationFile::kNo, {"a"}},
           {"type T = { [f(x)]: number }", DeclarationFile::kNo, {"f", "x"}},
           {"declare class D { [k]: string }", DeclarationFile::kNo, {}},
           {"function g() { let v: { [inner]: 1 }; }", DeclarationFile::kNo, {"inner"}},
       }) {
    SCOPED_TRACE(c.src);
    // The parse is the same for source and declaration files. The row marked kYes comes out empty
    // only because of the flag handed to the collector below.
    ParseTree tree = parse_source(c.src, SourceType{SourceLanguage::kTypeScript});
    auto got = collect_computed_key_names(tree, c.dts);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.want);
  }
}

}  // namespace
}  // namespace aw::ts
