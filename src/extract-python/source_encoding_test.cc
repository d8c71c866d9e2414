#include "extract-python/source_encoding.h"

#include <gtest/gtest.h>

namespace aw::py {
namespace {

TEST(PythonSourceEncoding, DeclarationInTheFirstTwoLines) {
  struct Case {
    std::string_view text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"# -*- coding: latin-1 -*-\nx = 1\n", "latin-1"},
      {"#!/usr/bin/env python\n# vim: set fileencoding=cp1252 :\n", "cp1252"},
      {"\n#coding:euc_jp\n", "euc_jp"},
      {"\r\n# coding: koi8-r\r\n", "koi8-r"},
      // The second line counts only after a comment or blank first line.
      {"x = 1\n# coding: latin-1\n", std::nullopt},
      // The third line never counts.
      {"#\n#\n# coding: latin-1\n", std::nullopt},
      // Not a comment, and a `coding` without its separator.
      {"s = '# coding: latin-1'\n", std::nullopt},
      {"# the coding standard: see docs\n", std::nullopt},
      {"# encoding coding=utf-8\n", "utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(declared_source_encoding(c.text), c.want);
  }
}

TEST(PythonSourceEncoding, DecodesByTheDeclaredCodec) {
  struct Case {
    std::string text;
    std::variant<std::string, std::string> want;
  };
  using V = std::variant<std::string, std::string>;
  auto ok = [](std::string s) { return V(std::in_place_index<0>, std::move(s)); };
  auto err = [](std::string s) { return V(std::in_place_index<1>, std::move(s)); };
  const Case cases[] = {
      {"# -*- coding: latin-1 -*-\nx = '\xe9'\n", ok("# -*- coding: latin-1 -*-\nx = '\xc3\xa9'\n")},
      {"# coding: ISO_8859-1\n\xe9", ok("# coding: ISO_8859-1\n\xc3\xa9")},
      {"# coding: cp1252\n\x80", ok("# coding: cp1252\n\xe2\x82\xac")},
      {"# coding: euc-jp\n\xa4\xa2", ok("# coding: euc-jp\n\xe3\x81\x82")},
      {"# coding: shift_jis\nimport \x82\xa0\n", ok("# coding: shift_jis\nimport \xe3\x81\x82\n")},
      // No declaration, or a UTF-8 one: UTF-8 or nothing.
      {"x = '\xe9'\n", err("stream did not contain valid UTF-8")},
      {"# coding: utf_8\n\xe9", err("stream did not contain valid UTF-8")},
      {"x = 1\n# coding: latin-1\n\xe9", err("stream did not contain valid UTF-8")},
      // A byte-order mark says UTF-8 over the declaration.
      {"\xEF\xBB\xBF# coding: latin-1\n\xc3\xa9", ok("\xEF\xBB\xBF# coding: latin-1\n\xc3\xa9")},
      {"# coding: no-such-codec\nx = 1\n",
       err("the declared encoding `no-such-codec` is not one this build can decode")},
      {"# coding: ascii\nx = '\xe9'\n",
       err("the bytes do not decode as the declared encoding `ascii`")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_python_source(c.text), c.want);
  }
}

}  // namespace
}  // namespace aw::py
