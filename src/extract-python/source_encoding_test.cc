#include "extract-python/source_encoding.h"

#include <gtest/gtest.h>

#include <random>

#include "base/process.h"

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
      {"# -*- coding: latin-1 -*-\nx = '\xe9'\n",
       ok("# -*- coding: latin-1 -*-\nx = '\xc3\xa9'\n")},
      {"# coding: ISO_8859-1\n\xe9", ok("# coding: ISO_8859-1\n\xc3\xa9")},
      {"# coding: cp1252\n\x80", ok("# coding: cp1252\n\xe2\x82\xac")},
      {"# coding: euc-jp\n\xa4\xa2", ok("# coding: euc-jp\n\xe3\x81\x82")},
      {"# coding: shift_jis\nimport \x82\xa0\n", ok("# coding: shift_jis\nimport \xe3\x81\x82\n")},
      // No declaration, or a UTF-8 one: UTF-8 or nothing.
      {"x = '\xe9'\n", err("stream did not contain valid UTF-8")},
      {"# coding: utf_8\n\xe9", err("stream did not contain valid UTF-8")},
      {"x = 1\n# coding: latin-1\n\xe9", err("stream did not contain valid UTF-8")},
      // A byte-order mark says UTF-8 over the declaration, and is no part of the text.
      {"\xEF\xBB\xBF# coding: latin-1\n\xc3\xa9", ok("# coding: latin-1\n\xc3\xa9")},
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

// CPython's tokenizer as the oracle: `tokenize.detect_encoding` finds the declaration and the
// codec decodes the bytes; ours decodes the same texts to the same text, or fails where it
// fails. A byte-order mark, which CPython's utf-8-sig codec drops, is compared without it.
constexpr const char* kOracle = R"(
import codecs, io, sys, tokenize
for line in sys.stdin.read().split():
    data = bytes.fromhex(line)
    try:
        encoding, _ = tokenize.detect_encoding(io.BytesIO(data).readline)
        print(data.decode(encoding).encode("utf-8").hex() or "-")
    except (SyntaxError, LookupError, UnicodeDecodeError):
        print("error")
)";

std::string hex_of(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

TEST(PythonSourceEncoding, AgreesWithCPython) {
  const std::vector<std::string> firsts = {
      "# -*- coding: {} -*-\n", "#!/usr/bin/env python\n# vim: set fileencoding={} :\n",
      "\n#coding={}\n",         "x = 1\n# coding: {}\n",
      "# coding:{}\r\n",        "#\n#\n# coding: {}\n"};
  const std::vector<std::string> codecs = {
      "latin-1",      "iso-8859-1", "ISO_8859-1", "iso8859-15",   "latin_1", "cp1252",
      "windows-1252", "euc-jp",     "euc_jp",     "shift_jis",    "koi8-r",  "gbk",
      "big5",         "utf-8",      "utf8",       "UTF-8",        "ascii",   "us-ascii",
      "cp437",        "iso-8859-2", "cp1251",     "no-such-codec"};
  const std::vector<std::string> bodies = {
      "import os\n",      "s = '\xe9t\xe9'\n", "s = '\x80\x9f'\n", "s = '\xa4\xa2\xa4\xa4'\n",
      "s = '\x82\xa0'\n", "s = '\xc3\xa9'\n",  "s = '\xff\xfe'\n", "s = '\x81'\n"};
  std::vector<std::string> corpus;
  for (const std::string& first : firsts) {
    for (const std::string& codec : codecs) {
      for (const std::string& body : bodies) {
        std::string head = first;
        head.replace(head.find("{}"), 2, codec);
        corpus.push_back(head + body);
      }
    }
  }
  for (const std::string& body : bodies) {
    corpus.push_back(body);
    corpus.push_back("\xEF\xBB\xBF" + body);
    corpus.push_back("\xEF\xBB\xBF# coding: utf-8\n" + body);
  }
  std::string input;
  for (const std::string& text : corpus) {
    input += hex_of(text) + "\n";
  }
  base::ProcessRequest request;
  request.argv = {"python3", "-c", kOracle};
  request.stdin_bytes = input;
  Result<base::ProcessResult> run = base::system_process_runner().run(request);
  ASSERT_TRUE(run.has_value()) << run.error().message;
  ASSERT_EQ(run->exit_status, 0) << "python3 is needed: " << run->stderr_bytes;
  std::vector<std::string> answers;
  std::size_t start = 0;
  while (start < run->stdout_bytes.size()) {
    const std::size_t end = run->stdout_bytes.find('\n', start);
    answers.push_back(run->stdout_bytes.substr(start, end - start));
    start = end == std::string::npos ? run->stdout_bytes.size() : end + 1;
  }
  ASSERT_EQ(answers.size(), corpus.size());
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    SCOPED_TRACE(hex_of(corpus[i]));
    const auto ours = decode_python_source(corpus[i]);
    if (answers[i] == "error") {
      // The one difference: bytes that CPython's cp1252 and euc-jp tables leave undefined, ICU's
      // converters map to the C1 control characters (U+0080 to U+009F). Such a file decodes here
      // where CPython refuses it; its imports are read all the same.
      const auto c1 = [](std::string_view t) {
        for (std::size_t k = 0; k + 1 < t.size(); ++k) {
          const auto b = static_cast<unsigned char>(t[k + 1]);
          if (static_cast<unsigned char>(t[k]) == 0xC2 && b >= 0x80 && b <= 0x9F) {
            return true;
          }
        }
        return false;
      };
      EXPECT_TRUE(ours.index() == 1U || c1(std::get<0>(ours))) << std::get<0>(ours);
      continue;
    }
    ASSERT_EQ(ours.index(), 0U) << std::get<1>(ours);
    std::string_view text = std::get<0>(ours);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
      text.remove_prefix(3);
    }
    EXPECT_EQ(hex_of(text), answers[i] == "-" ? "" : answers[i]);
  }
}

}  // namespace
}  // namespace aw::py
