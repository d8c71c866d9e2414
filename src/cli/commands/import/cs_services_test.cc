// The C# services of the test importer: the renderer and the tree operations, the syntax
// helpers, and project identity on small trees of project files.
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <functional>

#include "cli/commands/import/cs_expr.h"
#include "cli/commands/import/cs_project.h"
#include "cli/commands/import/cs_syntax.h"
#include "config/testing/temp_tree.h"

namespace aw::cli {
namespace {

using K = CsExpr::Kind;
using config::testing::TempTree;

// Pins down how the importer renders C# expressions, reads C# syntax and names the assembly a
// source file belongs to. The small builders here assemble expression trees by hand, so the
// rendering tests need no parser; the syntax tests parse real source and slice node text out of
// that same string. The project test writes a temporary folder tree first and then asks every
// question of that one layout, so changing a file there can alter several expectations.
CsExpr leaf(K kind, std::string text = {}) { return CsExpr::leaf(kind, std::move(text)); }
std::unique_ptr<CsExpr> boxed(CsExpr e) { return std::make_unique<CsExpr>(std::move(e)); }
// Takes over both operands and moves them to the heap. Without a second operand `second` stays
// null, which is how the unary kinds below are built.
CsExpr with(K kind, std::string text, CsExpr first, std::optional<CsExpr> second = std::nullopt) {
  CsExpr e = leaf(kind, std::move(text));
  e.first = boxed(std::move(first));
  if (second) {
    e.second = boxed(std::move(*second));
  }
  return e;
}
// Even `List<int>` goes in whole as a single part paired with 0, so these references are shaped
// for rendering and not like ones read from source.
CsTypeRef type(std::string text) { return CsTypeRef{{{text, 0}}, text, false}; }

TEST(CsRender, Variants) {
  auto check = [](const CsExpr& e, std::string_view want) {
    EXPECT_EQ(render_cs_expression(e), want);
  };
  check(leaf(K::kStr, "a\"b\t"), "\"a\\\"b\\t\"");
  check(leaf(K::kStr, ""), "\"\"");
  CsExpr t = leaf(K::kBool);
  t.boolean = true;
  check(t, "true");
  check(leaf(K::kNull), "null");
  check(leaf(K::kNumber, "0x1F"), "0x1F");
  // A member access keeps the member's name in its text and the object in `first`, so `That` over
  // `Types` prints as `Types.That`.
  CsExpr call = with(K::kInvocation, "", with(K::kMemberAccess, "That", leaf(K::kName, "Types")));
  check(call, "Types.That()");
  call.arguments.push_back(CsArgument{"because", leaf(K::kStr, "x")});
  call.arguments.push_back(CsArgument{std::nullopt, leaf(K::kName, "y")});
  check(call, "Types.That(because: \"x\", y)");
  CsExpr typeof_expr = leaf(K::kTypeOf);
  typeof_expr.type = type("Foo");
  check(typeof_expr, "typeof(Foo)");
  CsExpr created = leaf(K::kNew);
  // Without a type, the parentheses are still printed, after a space.
  check(created, "new ()");
  created.type = type("List<int>");
  created.elements.push_back(leaf(K::kName, "a"));
  created.elements.push_back(leaf(K::kName, "b"));
  check(created, "new List<int>() { a, b }");
  CsExpr array = leaf(K::kArray);
  array.elements.push_back(leaf(K::kNumber, "1"));
  check(array, "[1]");
  CsExpr tuple = leaf(K::kTuple);
  tuple.arguments.push_back(CsArgument{"a", leaf(K::kNumber, "1")});
  check(tuple, "(a: 1)");
  check(with(K::kBinary, "||", with(K::kBinary, "&&", leaf(K::kName, "a"), leaf(K::kName, "b")),
             leaf(K::kName, "c")),
        "a && b || c");
  check(with(K::kNot, "", leaf(K::kName, "x")), "!x");
  check(with(K::kIs, "null", leaf(K::kName, "x")), "x is null");
  CsExpr interpolated = leaf(K::kInterpolated);
  // Literal pieces are printed unescaped, unlike `kStr` text: the quote after `say` comes out as
  // it stands.
  interpolated.pieces.push_back(CsStringPiece{true, "say \"", {}});
  interpolated.pieces.push_back(CsStringPiece{false, {}, leaf(K::kName, "n")});
  check(interpolated, "$\"say \"{n}\"");
  check(with(K::kLambda, "x", leaf(K::kName, "y")), "x => y");
  CsExpr generic = leaf(K::kGeneric, "Of");
  generic.type_arguments = {type("A"), type("B")};
  check(generic, "Of<A, B>");
  // The line break, the spaces and the two-byte no-break space collapse into single spaces, and
  // the trailing tab is dropped.
  check(leaf(K::kOther, "a\n    +\xc2\xa0 b\t"), "a + b");
}

// Trees 100,000 levels deep are rendered, copied, compared and freed without recursion.
TEST(CsRender, DeepTrees) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // With 256 KiB for 100,000 levels there are under three bytes per level, so a recursive walk
  // would overflow at once.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  std::function<void()> body = [] {
    CsExpr e = leaf(K::kName, "x");
    // Moving the tree into its new parent keeps each step constant in cost; a deep copy per level
    // would make the loop quadratic.
    for (int i = 0; i < 100000; ++i) {
      e = with(K::kNot, "", std::move(e));
    }
    const std::string text = render_cs_expression(e);
    // One `!` for each of the 100,000 levels plus the final `x`.
    EXPECT_EQ(text.size(), 100001u);
    // Both trees are destroyed when this function returns, still on the small stack, so freeing
    // them is tested as well.
    CsExpr copy = clone_cs_expr(e);
    EXPECT_TRUE(cs_exprs_equal(e, copy));
    // The change sits two levels down, so the comparison has to look below the root to notice it.
    copy.first->first->kind = K::kName;
    EXPECT_FALSE(cs_exprs_equal(e, copy));
  };
  auto run = [](void* f) -> void* {
    (*static_cast<std::function<void()>*>(f))();
    return nullptr;
  };
  // The assertion leaves the test on failure, so the join below runs only for a thread that
  // exists. The join also keeps `body`, a local, alive while the thread uses it.
  ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(CsSyntax, EscapesAndNames) {
  struct Case {
    std::string_view in, want;
  };
  // Numeric escapes accept one plus sign and any number of leading zeros. A surrogate, a value
  // above 0x10FFFF, a missing number or an unknown letter leaves the text as written.
  for (const Case& c : {Case{"\\x41", "A"}, Case{"\\u+41", "A"}, Case{"\\x0000000041", "A"},
                        Case{"\\uD800", "\\uD800"}, Case{"\\x110000", "\\x110000"},
                        Case{"\\U00000041", "\\U00000041"}, Case{"\\a", "\\a"}, Case{"\\u", "\\u"},
                        Case{"\\u+", "\\u+"}, Case{"\\n", "\n"}, Case{"\\'", "'"},
                        Case{"\\u00e9", "é"}, Case{"\\", "\\"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(unescape_cs_escape_sequence(c.in), c.want);
  }
  // The expected value is built by length because a plain literal would end at its zero byte and
  // compare as empty.
  EXPECT_EQ(unescape_cs_escape_sequence("\\0"), std::string(1, '\0'));
  for (std::string_view n : {"Obsolete", "ObsoleteAttribute", "System.Obsolete", "Obsolete<int>"}) {
    EXPECT_EQ(cs_attribute_short_name(n), "Obsolete");
  }
  EXPECT_EQ(cs_attribute_short_name("Attribute"), "");
}

TEST(CsSyntax, ParseAndChildren) {
  EXPECT_EQ(cs_grammar_version_error(12),
            "Incompatible language version 12. Expected minimum 13, maximum 15");
  EXPECT_EQ(cs_grammar_version_error(15), std::nullopt);
  // Empty source is no error: it gives a tree whose root has no named children.
  auto empty = parse_cs_syntax_tree("", "Empty.cs");
  ASSERT_TRUE(std::holds_alternative<CsSyntaxTree>(empty));
  EXPECT_EQ(collect_named_children(std::get<CsSyntaxTree>(empty).root()).size(), 0u);

  const std::string source = "// lead\nclass A { void M(int a, int b = 5) { } }\n";
  auto parsed = parse_cs_syntax_tree(source, "A.cs");
  ASSERT_TRUE(std::holds_alternative<CsSyntaxTree>(parsed));
  const TSNode root = std::get<CsSyntaxTree>(parsed).root();
  std::vector<TSNode> top = collect_named_children(root);
  // The comment is a named node too, so it counts beside the class.
  ASSERT_EQ(top.size(), 2u);
  EXPECT_STREQ(ts_node_type(top[0]), "comment");
  EXPECT_EQ(cs_node_text(source, top[1]), "class A { void M(int a, int b = 5) { } }");
  // All children of the class body: the braces and the method.
  TSNode body = ts_node_child_by_field_name(top[1], "body", 4);
  std::vector<TSNode> all = collect_all_children(body);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(cs_node_text(source, all[0]), "{");
  EXPECT_EQ(collect_named_children(body).size(), 1u);
  // The comment node covers bytes 0 to 7, which do not fit in this two-byte source, so the range
  // check already yields the empty text.
  EXPECT_EQ(cs_node_text("\xff\xfe", ts_node_child(root, 0)), "");
}

TEST(CsProject, Identity) {
  TempTree t;
  t.write(".git/HEAD", "");
  t.write("App.sln", "");
  t.write("Directory.Build.props", "<Project><AssemblyName>FromProps</AssemblyName></Project>");
  // The property stands for the project file's stem, giving `Core.Impl`. The package name is in
  // lower case to show that case is ignored.
  t.write("src/Core/Core.csproj",
          "<Project><AssemblyName>$(MSBuildProjectName).Impl</AssemblyName>"
          "<PackageReference Include=\"netarchtest.enhancededition\" /></Project>");
  t.write("src/Core/Deep/A.cs", "");
  // Written before `a.csproj`, so creation order alone would favour the wrong project.
  t.write("src/Other/b.csproj", "<AssemblyName>$(Version)</AssemblyName>");
  // Blank content counts as no name. The backslash path must resolve to `Pkg.csproj`, whose
  // package id makes this project count as a user too.
  t.write("src/Other/a.csproj", "<AssemblyName>  </AssemblyName><ProjectReference Include=\"..\\Pkg\\Pkg.csproj\" />");
  t.write("src/Pkg/Pkg.csproj", "<PackageId> NetArchTest.eNhancedEdition </PackageId>");
  t.write("src/Other/B.CS", "");
  // This name has no stem, and the next two files lie under `bin` and a hidden folder; none of the
  // three may be collected.
  t.write("src/Other/.cs", "");
  t.write("src/Other/bin/C.cs", "");
  t.write("src/.hidden/D.cs", "");
  t.write("Loose.cs", "");
  // A link back to an ancestor is not walked again.
  std::filesystem::create_directory_symlink(t.path("src"), t.path("src/Other/loop"));

  EXPECT_EQ(find_solution_root(t.path("src/Core/Deep")), t.root());
  EXPECT_EQ(collect_files_with_extension(t.path("src"), "cs"),
            (std::vector<std::string>{t.path("src/Core/Deep/A.cs"), t.path("src/Other/B.CS")}));
  EXPECT_EQ(read_project_assembly_name(t.path("src/Core/Deep/A.cs"), t.root()),
            (ProjectIdentity{"Core.Impl", t.path("src/Core")}));
  // The first project by name; its empty element gives way to the nearest props file.
  EXPECT_EQ(read_project_assembly_name(t.path("src/Other/B.CS"), t.root()),
            (ProjectIdentity{"FromProps", t.path("src/Other")}));
  // A props file alone gives no identity: no project file stands at or above this source.
  EXPECT_EQ(read_project_assembly_name(t.path("Loose.cs"), t.root()), std::nullopt);
  EXPECT_EQ(read_assembly_name_element("<AssemblyName>$(Other)</AssemblyName>", "p"), std::nullopt);
  EXPECT_TRUE(uses_netarchtest_enhanced(t.path("src/Core/Core.csproj")));
  EXPECT_TRUE(uses_netarchtest_enhanced(t.path("src/Other/a.csproj")));
  EXPECT_FALSE(uses_netarchtest_enhanced(t.path("src/Other/b.csproj")));
  EXPECT_EQ(collect_msbuild_include_values("<PackageReference Update=\"x\" /><X Include=\"y\"/>",
                                           "PackageReference"),
            std::vector<std::string>{"y"});
  // The root itself maps to empty text, folders below it to relative paths, and a path outside it
  // stays unchanged.
  EXPECT_EQ(project_folder_text(t.root(), t.root()), "");
  EXPECT_EQ(project_folder_text(t.path("src/Core"), t.root()), "src/Core");
  EXPECT_EQ(project_folder_text("/elsewhere/x", t.root()), "/elsewhere/x");
  std::map<std::string, std::string> folders;
  record_assembly_directory(folders, "A", "first");
  // The first folder recorded for an assembly wins; later ones are ignored.
  record_assembly_directory(folders, "A", "second");
  EXPECT_EQ(folders.at("A"), "first");
}

}  // namespace
}  // namespace aw::cli
