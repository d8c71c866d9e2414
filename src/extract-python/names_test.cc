/*
 * Table tests for the three name functions and the import text writer in names.h. Each table row
 * pairs an input with the wanted result, where std::nullopt means that no name exists. A loop runs
 * the rows and traces the input, so a failure shows which row broke.
 */
#include "extract-python/names.h"

#include <gtest/gtest.h>

namespace aw::py {
namespace {

TEST(PythonNames, Identifiers) {
  struct Case {
    std::string_view text;
    bool want;
  };
  // The Arabic digit in "x١" passes because it follows a letter, while "2x" fails on its first
  // character. "\xff" is a lone byte that is not valid UTF-8.
  const Case cases[] = {{"_private", true}, {"Émile", true}, {"x2", true},     {"名前", true},
                        {"x١", true},       {"2x", false},   {"my-pkg", false}, {"", false},
                        {"a.b", false},     {"a b", false},  {"\xff", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_python_identifier(c.text), c.want);
  }
}

TEST(PythonNames, ModuleNameOfFile) {
  struct Case {
    std::string_view path;
    std::optional<std::string> want;
  };
  // "__init__.py" at the root leaves no piece to name a package, and "pkg//mod.py" and ".py" hold
  // an empty piece.
  const Case cases[] = {{"pkg/mod.py", "pkg.mod"},        {"pkg/__init__.py", "pkg"},
                        {"pkg/sub/__init__.pyi", "pkg.sub"}, {"__init__.py", std::nullopt},
                        {"setup.py", "setup"},            {"my-pkg/mod.py", std::nullopt},
                        {"pkg//mod.py", std::nullopt},    {"notes.txt", std::nullopt},
                        {"mod.pyc", std::nullopt},        {".py", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(module_name_of_file(c.path), c.want);
  }
}

TEST(PythonNames, RelativeImports) {
  struct Case {
    std::string_view package;
    std::uint32_t level;
    std::string_view module;
    std::optional<std::string> want;
  };
  // The first dot stays in the package and each further one drops a piece: from pkg.sub, level 2
  // leaves pkg and level 3 leaves nothing. At level 0 the module comes back as it is, even empty,
  // which differs from no result.
  const Case cases[] = {{"pkg.sub", 1, "util", "pkg.sub.util"}, {"pkg.sub", 2, "util", "pkg.util"},
                        {"pkg.sub", 3, "util", std::nullopt},   {"pkg.sub", 1, "", "pkg.sub"},
                        {"pkg.sub", 0, "os", "os"},             {"", 1, "x", std::nullopt},
                        {"", 0, "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.package) + " " + std::to_string(c.level));
    EXPECT_EQ(resolve_relative_import(c.package, c.level, c.module), c.want);
  }
  EXPECT_EQ(relative_import_text(2, "util"), "..util");
  EXPECT_EQ(relative_import_text(1, std::nullopt), ".");
  EXPECT_EQ(relative_import_text(0, "os.path"), "os.path");
}

}  // namespace
}  // namespace aw::py
