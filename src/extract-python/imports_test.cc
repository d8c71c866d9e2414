/*
 * Runs the import collector on short Python sources and compares its whole output as text. One
 * helper parses the source, collects the imports and prints one line per entry, so a case is just
 * a source and the lines expected from it. The comparison therefore covers order, positions and
 * missing entries as well as names. The cases go from plain statements through type-checking
 * blocks and dynamic calls to the `__all__` entries of a package.
 */
#include "extract-python/imports.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace aw::py {
namespace {

// Imports as "module|name|level|line:col|tc|origin" lines.
std::string imports_of(std::string_view source, PackageInit init = PackageInit::kNo) {
  // A source that does not parse yields the parse error's text as the result, so a mistake in a
  // case shows up in the failed comparison.
  const auto parsed = parse_python_module(source);
  const auto* module = std::get_if<PythonModule>(&parsed);
  if (module == nullptr) {
    return std::get<PythonParseError>(parsed).text();
  }
  const LineIndex lines(source);
  std::string out;
  for (const auto& i : collect_python_imports(*module, lines, init)) {
    // Indexed by the enum's value, so the order must follow the declaration of ImportOrigin.
    static constexpr const char* kOrigins[] = {"stmt", "all", "dyn"};
    out += fmt::format("{}|{}|{}|{}:{}|{}|{}\n", i.module.value_or("-"), i.name.value_or("-"),
                       i.level, i.line, i.column, i.type_checking ? "tc" : "",
                       kOrigins[static_cast<int>(i.origin)]);
  }
  return out;
}

TEST(PythonImports, StatementForms) {
  struct Case {
    std::string_view source;
    std::string_view want;
  };
  // Lines and columns count from 1, and the position is that of the imported name. In the case
  // with é, x stands at column 17 counted in characters; its two UTF-8 bytes would make it 18. A
  // carriage return followed by a newline ends one line, whereas a lone one ends none and takes up
  // a column, which puts y at 1:14.
  const Case cases[] = {
      {"import a.b as c, d\n", "a.b|-|0|1:8||stmt\nd|-|0|1:18||stmt\n"},
      {"from . import x as y\n", "-|x|1|1:15||stmt\n"},
      {"from ..pkg import *\n", "pkg|-|2|1:19||stmt\n"},
      {"from pkg import (a,\n   b)\n", "pkg|a|0|1:18||stmt\npkg|b|0|2:4||stmt\n"},
      {"from __future__ import annotations\n", "__future__|annotations|0|1:24||stmt\n"},
      {"def f():\n    import inner\n", "inner|-|0|2:12||stmt\n"},
      {"s = 'é'; import x\n", "x|-|0|1:17||stmt\n"},
      {"x = 1\r\nimport y\r\n", "y|-|0|2:8||stmt\n"},
      {"x = 1\rimport y\n", "y|-|0|1:14||stmt\n"},
  };
  for (const auto& c : cases) {
    // Adds the source to any failure message, since all cases share one assertion.
    SCOPED_TRACE(c.source);
    EXPECT_EQ(imports_of(c.source), c.want);
  }
}

TEST(PythonImports, TypeCheckingBlocks) {
  struct Case {
    std::string_view source;
    std::string_view want;
  };
  // Only the body under a true test is marked: the `else` branch, a negated test and an `elif` all
  // leave their imports unmarked. The bare name and `typing_extensions.TYPE_CHECKING` count
  // without any import of them.
  const Case cases[] = {
      {"if TYPE_CHECKING:\n    import a\nelse:\n    import b\n",
       "a|-|0|2:12|tc|stmt\nb|-|0|4:12||stmt\n"},
      {"import typing\nif typing.TYPE_CHECKING:\n    import a\n",
       "typing|-|0|1:8||stmt\na|-|0|3:12|tc|stmt\n"},
      {"import typing as t\nif t.TYPE_CHECKING:\n    import a\n",
       "typing|-|0|1:8||stmt\na|-|0|3:12|tc|stmt\n"},
      {"if typing_extensions.TYPE_CHECKING:\n    import a\n", "a|-|0|2:12|tc|stmt\n"},
      {"def f():\n    if TYPE_CHECKING:\n        from m import n\n", "m|n|0|3:23|tc|stmt\n"},
      {"if not TYPE_CHECKING:\n    import a\n", "a|-|0|2:12||stmt\n"},
      {"if x:\n    pass\nelif TYPE_CHECKING:\n    import a\n", "a|-|0|4:12||stmt\n"},
      // The alias counts though it is bound below the block.
      {"if TC:\n    import a\nfrom typing import TYPE_CHECKING as TC\n",
       "a|-|0|2:12|tc|stmt\ntyping|TYPE_CHECKING|0|3:20||stmt\n"},
      {"if (TYPE_CHECKING):\n    import a\n", "a|-|0|2:12|tc|stmt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(imports_of(c.source), c.want);
  }
}

TEST(PythonImports, DynamicCalls) {
  struct Case {
    std::string_view source;
    std::string_view want;
  };
  // The position is that of the string, not of the call. Adjacent literals are joined and escapes
  // decoded, so both spellings of ab give the same module. An empty string, a variable, an
  // f-string and a bytes literal give nothing, and neither does `import_module` without an import
  // that binds it. For nested calls the outer one comes first, as it starts earlier in the source.
  const Case cases[] = {
      {"import importlib\nimportlib.import_module('a.b')\n",
       "importlib|-|0|1:8||stmt\na.b|-|0|2:25||dyn\n"},
      {"import importlib as il\nil.import_module('..x')\n",
       "importlib|-|0|1:8||stmt\nx|-|2|2:18||dyn\n"},
      {"__import__('..')\n", "-|-|2|1:12||dyn\n"},
      {"__import__('')\n", ""},
      {"__import__(name)\n", ""},
      {"__import__(f'x')\n", ""},
      {"__import__(b'x')\n", ""},
      {"__import__('a' 'b')\n", "ab|-|0|1:12||dyn\n"},
      {"__import__('\\x61\\N{LATIN SMALL LETTER B}')\n", "ab|-|0|1:12||dyn\n"},
      {"import_module('x')\n", ""},
      {"from importlib import import_module as im\nim('x')\n",
       "importlib|import_module|0|1:23||stmt\nx|-|0|2:4||dyn\n"},
      {"f(__import__('outer')(__import__('inner')))\n",
       "outer|-|0|1:14||dyn\ninner|-|0|1:34||dyn\n"},
      // Calls deep in expressions and statements deep in blocks come out in source order.
      {"import os\nx = [g(im('a')) for _ in y]\nfrom importlib import import_module as im\n"
       "class C:\n    def f(self):\n        import b\n        return {'k': (__import__('c'),)}\n",
       "os|-|0|1:8||stmt\na|-|0|2:11||dyn\nimportlib|import_module|0|3:23||stmt\n"
       "b|-|0|6:16||stmt\nc|-|0|7:34||dyn\n"},
      {"class C:\n    if TYPE_CHECKING:\n        m = f(__import__('d'))\n", "d|-|0|3:26|tc|dyn\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(imports_of(c.source), c.want);
  }
}

TEST(PythonImports, AllExportsOnlyInPackageInit) {
  // Kept are a, d, e and f. Dropped are 'b-c', which is no identifier, the number 3, the
  // assignment inside the `if` and the one from a variable.
  const std::string_view source =
      "__all__ = ['a', 'b-c', 'd', 3]\n__all__ += ('e',)\n"
      "__all__: list = ['f']\nif x:\n    __all__ = ['g']\n"
      "__all__ = names\nimport z\n";
  // The import of z comes first although it stands on the last line, because exports are added
  // after all other imports.
  EXPECT_EQ(imports_of(source, PackageInit::kYes),
            "z|-|0|7:8||stmt\n-|a|1|1:12||all\n-|d|1|1:24||all\n-|e|1|2:13||all\n"
            "-|f|1|3:18||all\n");
  // With the same source outside a package's `__init__`, the `__all__` entries are absent and the
  // import is unchanged.
  EXPECT_EQ(imports_of(source, PackageInit::kNo), "z|-|0|7:8||stmt\n");
}

}  // namespace
}  // namespace aw::py
