// Path texts, the root check, module kinds and the import.meta substitution.
#include "config/js/paths.h"

#include <gtest/gtest.h>

#include "config/js/testing/temp_repo.h"

namespace aw::config::js {
namespace {

using testing::TempRepo;

TEST(SandboxPaths, LexicalNormalForm) {
  struct Case {
    std::string_view in, want;
  };
  // The rows cover a ".." that removes a name, one that meets the root and one that finds nothing
  // to remove, besides doubled and trailing slashes. "/a/b/../../.." has one ".." too many and
  // stays at "/".
  const Case cases[] = {
      {"/a/./b/../c", "/a/c"}, {"/..", "/"},  {"../a", "a"}, {"a/../..", ""},
      {"a//b/", "a/b"},        {"", ""},      {"/", "/"},    {"./x/./y", "x/y"},
      {"/a/b/../../..", "/"},  {"a/./", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_path_lexically(c.in), c.want);
  }
  EXPECT_TRUE(path_inside("/r/a", "/r"));
  EXPECT_TRUE(path_inside("/r", "/r/"));
  // "/r" begins the text "/rx/a" but is not one of its components, so this fails if the test is
  // ever reduced to a comparison of text.
  EXPECT_FALSE(path_inside("/rx/a", "/r"));
  EXPECT_FALSE(path_inside("/", "/r"));
}

TEST(SandboxPaths, CanonicalPathFollowsLinksOrFallsBackToTheLexicalForm) {
  TempRepo repo;
  repo.write("real/f.js", "");
  repo.link("alias", repo.path("real"));
  // realpath also resolves the links above the repository, so this equality relies on repo.path
  // giving a path that has none.
  EXPECT_EQ(sandbox_canonical_path(repo.path("alias/./f.js")), repo.path("real/f.js"));
  // The folder "missing" does not exist, so realpath fails and the lexical form removes it
  // together with the "..".
  EXPECT_EQ(sandbox_canonical_path(repo.path("missing/../x")), repo.path("x"));
  EXPECT_EQ(sandbox_canonical_path("no/such/../thing"), "no/thing");
  // The length is given because a std::string made from the bare literal would end at the NUL.
  // Both the fallback and the UTF-8 step must keep that byte.
  EXPECT_EQ(sandbox_canonical_path(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(SandboxPaths, RootCheck) {
  TempRepo repo;
  repo.link("home-link", repo.root());
  // Spells the sentence out again instead of taking it from the code under test, so that any
  // change of its wording shows up here.
  auto refusal = [](std::string_view r, std::string_view reason) {
    return "the JavaScript sandbox would be rooted at " + std::string(r) + ", " +
           std::string(reason) +
           ", because no folder above the working directory has a .git; it reads only files "
           "inside its root, so a root that wide is refused (ADR-0006). Run from inside the "
           "project, or `git init` the project folder first";
  };
  // An accepted root gives no value, and value_or turns that into an empty text that differs from
  // the expected sentence.
  EXPECT_EQ(check_sandbox_root("/", std::nullopt).value_or(""),
            refusal("/", "the filesystem root"));
  EXPECT_EQ(check_sandbox_root("/no-such/..", std::nullopt).value_or(""),
            refusal("/", "the filesystem root"));
  // The empty text does not resolve and has no parent, so it is refused like "/", and the sentence
  // shows an empty root.
  EXPECT_EQ(check_sandbox_root("", std::nullopt).value_or(""), refusal("", "the filesystem root"));
  std::string via_link = repo.path("home-link");
  // The home is given through a link to the repository, while the root is given directly. The two
  // match only when both are resolved before they are compared.
  EXPECT_EQ(check_sandbox_root(repo.root(), std::string_view(via_link)).value_or(""),
            refusal(repo.root(), "your home directory"));
  EXPECT_FALSE(check_sandbox_root(repo.root(), std::nullopt));
  // A folder below the home directory is accepted; the refusal is for the home directory itself.
  EXPECT_FALSE(check_sandbox_root(repo.path("sub"), std::string_view(repo.root())));
}

TEST(SandboxPaths, ModuleKind) {
  TempRepo repo;
  repo.write("esm/package.json", R"({"type": "module"})");
  repo.write("cjs/package.json", R"({"type": "commonjs"})");
  repo.write("plain/package.json", R"({"name": "x"})");
  // Lies below esm and does not parse, so the search must pass it over and find "module" one
  // folder up.
  repo.write("esm/broken/package.json", "{ not json");
  struct Case {
    std::string_view file, text;
    ModuleKind want;
  };
  // The modules in the table are never written, because detection reads package.json files and
  // gets the module's text as an argument. Several rows carry a text that contradicts the expected
  // kind, which proves the order: the extension wins over the manifest, and the manifest over the
  // text. The files in "plain" have a manifest without a "type", so their text decides. U+2003 is
  // a Unicode space, which has to be skipped like a tab.
  const Case cases[] = {
      {"a.json", "", ModuleKind::kJson},
      {"a.json5", "export default 1", ModuleKind::kJson},
      {"a.JSON", "", ModuleKind::kCommonJs},
      {"a.mjs", "", ModuleKind::kEsModule},
      {"a.mts", "", ModuleKind::kEsModule},
      {"a.cjs", "export default 1", ModuleKind::kCommonJs},
      {"a.cts", "", ModuleKind::kCommonJs},
      {"esm/a.js", "module.exports = 1", ModuleKind::kEsModule},
      {"esm/broken/a.js", "module.exports = 1", ModuleKind::kEsModule},
      {"cjs/a.js", "export default 1", ModuleKind::kCommonJs},
      {"plain/a.js", "import x from './y.js'", ModuleKind::kEsModule},
      {"plain/b.js", "module.exports = { a: 1 };", ModuleKind::kCommonJs},
      {"plain/c.js", "\t\texport const a = 1;", ModuleKind::kEsModule},
      {"plain/d.js", "export{ a }\r\n", ModuleKind::kEsModule},
      {"plain/e.js", "import('./dyn.js').then(() => {});", ModuleKind::kCommonJs},
      {"plain/f.js", "import 'side-effect';", ModuleKind::kEsModule},
      {"plain/g.js", "\u2003export default 1", ModuleKind::kEsModule},
      {"plain/h.js", "export", ModuleKind::kCommonJs},
      {"plain/.mjs", "", ModuleKind::kCommonJs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The repository root ends the search, so a package.json in a folder above the temporary one
    // has no influence.
    EXPECT_EQ(detect_module_type(repo.path(c.file), c.text, repo.root()), c.want);
  }
}

TEST(SandboxPaths, ImportMetaAndJsonLiterals) {
  // Only the three known names are replaced; import.meta.x must come through unchanged.
  EXPECT_EQ(substitute_import_meta(
                "a(import.meta.url, import.meta.dirname, import.meta.filename, import.meta.x)",
                "/r/a.mjs"),
            R"(a("file:///r/a.mjs", "/r", "/r/a.mjs", import.meta.x))");
  // The replacement does not look at the JavaScript around it, so quotes already in the text end
  // up around the new literal.
  EXPECT_EQ(substitute_import_meta("'import.meta.url'", "a.mjs"), R"('"file://a.mjs"')");
  EXPECT_EQ(substitute_import_meta("import.meta.dirname", "a.mjs"), R"("")");
  // The slash after \x01 also ends the C++ hex escape, which would otherwise take in any hex
  // digits that follow. The slash and the two bytes of é must come out unescaped.
  EXPECT_EQ(json_string_literal("q\"b\\c\n\x01/é"), R"("q\"b\\c\n\u0001/é")");
}

}  // namespace
}  // namespace aw::config::js
