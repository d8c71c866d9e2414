// The JSX factory names of a file: the tsconfig's options and the pragmas at its head.
#include "extract-ts/jsx_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace aw::ts {
namespace {

TEST(JsxNames, PragmasAtTheHeadWinOverTheOptions) {
  const JsxFactoryOptions none;
  const JsxFactoryOptions h{"h", std::nullopt, std::nullopt};
  const JsxFactoryOptions h_and_fragment{"h", "Fragment", std::nullopt};
  const JsxFactoryOptions react_namespace{std::nullopt, std::nullopt, "Preact"};
  struct Case {
    std::string text;
    JsxFactoryOptions options;
    std::string element, fragment;
  };
  for (const Case& c : std::vector<Case>{
           {"x;", none, "React", "React"},
           {"x;", h, "h", "h"},
           {"x;", {"preact.h", std::nullopt, std::nullopt}, "preact", "preact"},
           {"x;", h_and_fragment, "h", "Fragment"},
           {"x;", react_namespace, "Preact", "Preact"},
           {"x;", {"h", std::nullopt, "Preact"}, "h", "h"},
           // A factory that is no dotted name is as good as none, and reactNamespace is then
           // not read.
           {"x;", {"h()", std::nullopt, "Preact"}, "React", "React"},
           {"/** @jsx h */ x;", none, "h", "React"},
           {"/** @jsx h */ x;", {std::nullopt, "Fragment", std::nullopt}, "h", "Fragment"},
           {"/** @jsx h */\n/** @jsxFrag Fragment */\nx;", none, "h", "Fragment"},
           {"/** @jsxFrag P.Fragment */ x;", h, "h", "P"},
           {"/** @jsx preact.h */ x;", h, "preact", "h"},
           {"/* @JSX h */ x;", none, "h", "React"},
           {"/**\n * A view.\n * @jsx h\n */\nx;", none, "h", "React"},
           {"#!/usr/bin/env node\n// a line\n/** @jsx h */\nx;", none, "h", "React"},
           {"\xEF\xBB\xBF/** @jsx h */ x;", none, "h", "React"},
           // The first of two counts. The argument may follow on the next line, so here it is
           // "@jsx", no name, and the pragma counts as not given.
           {"/** @jsx h */ /** @jsx g */ x;", none, "h", "React"},
           {"/** @jsx\n@jsx h */ x;", h, "h", "h"},
           {"x;", {"", std::nullopt, "Preact"}, "Preact", "Preact"},
           // Not a pragma: in a line comment, after the first token, glued to the comment's end,
           // or a second name on the pragma's line.
           {"// @jsx h\nx;", none, "React", "React"},
           {"x; /** @jsx h */", none, "React", "React"},
           {"/** @jsx h*/ x;", h, "h", "h"},
           {"/** @jsx h @jsxFrag F */ x;", none, "h", "React"},
       }) {
    SCOPED_TRACE(c.text);
    const JsxNames names = jsx_names_for(c.text, c.options);
    EXPECT_EQ(names.element, c.element);
    EXPECT_EQ(names.fragment, c.fragment);
  }
}

}  // namespace
}  // namespace aw::ts
