/*
 * Tests of the parse entry and the line index. The parse tests turn a source into one text through
 * error_text, "ok" or the error, and compare that. They cover syntax that must pass, constructs
 * that must be refused, the exact nesting limit and very deep input on a small stack. The stack
 * test also runs the import collector, since it must survive the same depth.
 */
#include "extract-python/parse.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "extract-python/imports.h"
#include "extract-python/line_index.h"

namespace aw::py {
namespace {

// Folds both outcomes of a parse into one string, so that a table can hold them side by side.
std::string error_text(std::string_view source) {
  const auto parsed = parse_python_module(source);
  if (const auto* error = std::get_if<PythonParseError>(&parsed)) {
    return error->text();
  }
  return "ok";
}

TEST(PythonParse, AcceptsCurrentSyntax) {
  const char* sources[] = {
      "match p:\n    case Point(x=0, y=[1, *r]) | {'k': v, **kw} as q if q: pass\n",
      "try:\n    pass\nexcept* ValueError as e:\n    pass\n",
      "def f[T](a: T) -> T: return a\ntype Alias[T] = list[T]\n",
      "x = f\"{'nested' + f'{y!r:>{w}}'}\"\n",
      "t = t\"tmpl {x}\"\n",
      "async def g():\n    async with a as b:\n        await c\n",
      "x = (yield)\n",
      "print('py3')\n",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    EXPECT_EQ(error_text(source), "ok");
  }
}

TEST(PythonParse, RefusesPython2AndBrokenSyntax) {
  struct Case {
    std::string_view source;
    std::string_view want;
  };
  // The positions show that the error points to the refused construct and not to the statement
  // around it: the backtick in the last row is reported at column 16.
  const Case cases[] = {
      {"print 'hi'\n", "syntax error at 1:1: Missing parentheses in call to 'print'"},
      {"x = 1\nexec 'code'\n", "syntax error at 2:1: Missing parentheses in call to 'exec'"},
      {"x = `1`\n", "syntax error at 1:5: invalid syntax"},
      {"if a <> b: pass\n", "syntax error at 1:6: invalid syntax"},
      {"print >> sys.stderr, \"x\"\n", "ok"},
      // Refused constructs deep inside definitions and expressions.
      {"class C:\n    def f(self):\n        if x:\n            y = [1, 2]\n            print 'x'\n",
       "syntax error at 5:13: Missing parentheses in call to 'print'"},
      {"def f():\n    return g(h(`1`), [k for k in m])\n", "syntax error at 2:16: invalid syntax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(error_text(c.source), c.want);
  }
  EXPECT_NE(error_text("def f(:\n"), "ok");
  // rfind with position 0 tests for a prefix. The column and message are left open, since they
  // depend on how the grammar recovers.
  EXPECT_EQ(error_text("def f(:\n").rfind("syntax error at 1:", 0), 0U);
}

TEST(PythonParse, SyntaxErrorColumnCountsCharacters) {
  // The error lies after three two-byte characters on the last line.
  const auto text = error_text("x = 1\ny = 'ééé' +\n");
  EXPECT_EQ(text.rfind("syntax error at 2:", 0), 0U) << text;
  const auto parsed = parse_python_module("s = 'ééé'; print 'x'\n");
  const auto* error = std::get_if<PythonParseError>(&parsed);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->line, 1U);
  // The `p` of print is the 12th character; counted in bytes it would be the 15th, as each é takes
  // two.
  EXPECT_EQ(error->column, 12U);
}

TEST(PythonParse, NestingLimit) {
  const auto minus = [](std::size_t n) { return std::string(n, '-') + "1\n"; };
  // The statement is level 1, the 998 minus signs reach 999 and the number stands at 1000, just
  // within the limit. One more sign puts it at 1001.
  EXPECT_EQ(error_text(minus(998)), "ok");
  EXPECT_EQ(error_text(minus(999)),
            "could not be analysed: statements or expressions nest deeper than 1000 levels");
  // The limit holds deep inside a definition too.
  EXPECT_EQ(error_text("class C:\n    def f(self):\n        return " + minus(998)),
            "could not be analysed: statements or expressions nest deeper than 1000 levels");
  // Parentheses add no level.
  EXPECT_EQ(
      error_text(std::string(500, '(') + minus(998).substr(0, 999) + std::string(500, ')') + "\n"),
      "ok");
}

TEST(PythonLines, LineFeedsOnly) {
  const std::string text = "a\rb\r\nc\nd";
  const LineIndex lines(text);
  EXPECT_EQ(lines.position(2), (LineColumn{1, 3}));  // after a lone carriage return
  EXPECT_EQ(lines.position(3), (LineColumn{1, 4}));  // the CR of CRLF ends its line
  EXPECT_EQ(lines.position(5), (LineColumn{2, 1}));
  EXPECT_EQ(lines.position(7), (LineColumn{3, 1}));
  // An offset past the end gives the position just after the last character.
  EXPECT_EQ(lines.position(100), (LineColumn{3, 2}));
  const std::string wide = "é=1";
  EXPECT_EQ(LineIndex(wide).position(1), (LineColumn{1, 1}));  // inside a character
  EXPECT_EQ(LineIndex(wide).position(2), (LineColumn{1, 2}));
}

// Runs `body` on a thread with a small stack, as a pool worker might have.
template <class F>
void on_small_stack(F body) {
  // The copy of `body` lives on the heap, and the new thread runs and deletes it. Joining before
  // the return means that its results are complete when the caller reads them.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t thread;
  auto* fn = new F(std::move(body));
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* f = static_cast<F*>(arg);
                  (*f)();
                  delete f;
                  return nullptr;
                },
                fn),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(PythonParse, DeepInputOnSmallStack) {
  // The data and results are static so that the lambda can reach them without a capture. The texts
  // are built here, on the test's own thread, and only parsing and collecting run on the small
  // stack.
  static const std::string parens =
      "import a\nx = " + std::string(200000, '(') + "1" + std::string(200000, ')') + "\n";
  static const std::string minus = std::string(1000000, '-') + "1\n";
  static std::string parens_result;
  static std::size_t parens_imports = 0;
  static std::string minus_result;
  on_small_stack([] {
    const auto parsed = parse_python_module(parens);
    if (const auto* module = std::get_if<PythonModule>(&parsed)) {
      parens_result = "ok";
      const LineIndex lines(parens);
      parens_imports = collect_python_imports(*module, lines, PackageInit::kNo).size();
    } else {
      parens_result = std::get<PythonParseError>(parsed).text();
    }
    minus_result = error_text(minus);
  });
  // 200000 brackets add tree nodes but no level, so the module parses and its one import is found.
  // The million minus signs each add a level and pass the limit, which must end in an error and
  // not in a stack overflow.
  EXPECT_EQ(parens_result, "ok");
  EXPECT_EQ(parens_imports, 1U);
  EXPECT_EQ(minus_result,
            "could not be analysed: statements or expressions nest deeper than 1000 levels");
}

}  // namespace
}  // namespace aw::py
