// A large C# file read piece by piece gives the model of its whole parse: cut after every member,
// each source of a table of tricky forms and every C# fixture of the repository reads the same
// as whole, and the texts the cut must not trust are parsed whole.
#include "extract-dotnet/source/cs_pieces.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/commands/import/cs_syntax.h"
#include "cli/commands/import/testing/cs_dump.h"

namespace aw::cli {
namespace {

using testing::dump_cs_model;

std::string read_model(const std::string& source, std::size_t piece_bytes) {
  auto parsed = parse_cs_for_import(tree_sitter_c_sharp(), source, "T.cs", piece_bytes);
  if (const CsParseError* error = std::get_if<CsParseError>(&parsed)) {
    return "error: " + error->message;
  }
  return dump_cs_model(std::get<CsFileModel>(parsed));
}

// How many pieces the text is cut into (0: parsed whole), each checked to parse cleanly, so
// that the model's equality is not the whole parse's fallback.
std::size_t clean_pieces(const std::string& source) {
  const std::vector<dotnet::CsPiece> pieces = dotnet::cs_text_pieces(source, 1).pieces;
  TSParser* parser = ts_parser_new();
  EXPECT_TRUE(ts_parser_set_language(parser, tree_sitter_c_sharp()));
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    SCOPED_TRACE(k);
    const dotnet::CsPiece& piece = pieces[k];
    EXPECT_TRUE(ts_parser_set_included_ranges(parser, piece.data(),
                                              static_cast<std::uint32_t>(piece.size())));
    TSTree* tree = ts_parser_parse_string(parser, nullptr, source.data(),
                                          static_cast<std::uint32_t>(source.size()));
    EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(tree)));
    ts_tree_delete(tree);
  }
  ts_parser_delete(parser);
  return pieces.size();
}

TEST(CsPieces, PiecesReadAsTheWholeFile) {
  struct Case {
    std::string source;
    std::size_t pieces;  // 0: parsed whole
  };
  const Case cases[] = {
      {"class A {}\nclass B {}\n", 2},
      {"using System;\nusing X = System.Text;\nglobal using static System.Math;\n"
       "namespace N.M\n{\n  using Inner;\n  public class A : Base<int> { void M() { } }\n"
       "  internal sealed partial class B<T> where T : class, new() { }\n}\n",
       3},
      // Nested namespaces, and a namespace after the members of its parent.
      {"namespace A {\n  class X {}\n  namespace B { using Q; class Y {} class Z {} }\n"
       "  class W {}\n}\nnamespace C { struct S {} }\n",
       8},
      // A file-scoped namespace: its name is in the file's head.
      {"using System;\nnamespace F.G;\n[Serializable]\npublic record R(int X);\n"
       "public record struct P(string S = \"}\") { }\ninterface I { }\nenum E { A, B = 2, }\n"
       "public delegate void D(int x);\n",
       5},
      // Braces and quotes inside literals and comments.
      {"class A {\n  string s = \"}{\\\"}\";\n  char c = '}', d = '\\'', e = '\"';\n"
       "  string v = @\"}\"\"{\n\";\n  // }\n  /* { */\n}\nclass B {}\n",
       2},
      {"class A {\n  string i = $\"{x}}}{{{(y ? \"}\" : $\"{z}\")}\";\n"
       "  string j = $@\"{a}\"\"{{\n\";\n  string r = \"\"\"\n  }\" \"\" {\n  \"\"\";\n"
       "  string k = $$\"\"\"{{{q}}} {x} }\"\"\";\n}\nclass B {}\n",
       2},
      // The `;` a declaration may end with stays with it; attributes go with what follows.
      {"class A {};\nnamespace N { class B {} };\n[assembly: System.Obsolete]\n"
       "[Obsolete(\"]\")] class C {}\n",
       4},
      // Lines as an editor shows them, and regions, which the grammar passes over.
      {"#region R\nclass A {\n  void M() { }\n}\n#endregion\n\n\nclass B { int f = 1; }\n", 2},
      // What the cut does not trust is parsed whole.
      {"#if DEBUG\nclass A {}\n#else\nclass A { }\n#endif\nclass B {}\n", 0},
      {"Console.WriteLine(1);\nclass A {}\nclass B {}\n", 0},
      {"class A {}\nusing System;\nclass B {}\n", 0},
      {"class A {}\nnamespace N;\nclass B {}\n", 0},
      {"namespace N { global using X; class A {} class B {} }\n", 0},
      {"class A { string s = \"open\n; }\nclass B {}\n", 0},
      {"class A { } }\nclass B {}\n", 0},
      {"class A { /* open }\nclass B {}\n", 0},
      {"class A {}\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(clean_pieces(c.source), c.pieces);
    EXPECT_EQ(read_model(c.source, 1), read_model(c.source, kCsPieceBytes));
  }
}

TEST(CsPieces, RepositoryFixturesReadAsWhole) {
  namespace fs = std::filesystem;
  std::size_t cut = 0;
  for (const char* folder : {"/tests", "/fuzz/corpus", "/src/extract-dotnet"}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(std::string(AW_SOURCE_DIR) + folder, ec), end;
         it != end; it.increment(ec)) {
      if (!it->is_regular_file() || it->path().extension() != ".cs") {
        continue;
      }
      SCOPED_TRACE(it->path().string());
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      cut += clean_pieces(source) > 1 ? 1 : 0;
      EXPECT_EQ(read_model(source, 1), read_model(source, kCsPieceBytes));
    }
  }
  // Most fixtures are cut, so that the equality above is the pieces' own.
  EXPECT_GT(cut, 10u) << cut;
}

}  // namespace
}  // namespace aw::cli
