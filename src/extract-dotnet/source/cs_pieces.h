// Cutting a large C# text into pieces of whole namespace members, so that each piece can be
// parsed on its own and the syntax tree of the whole text is never held at once.
//
// A piece is parsed as tree-sitter's included ranges over the whole text: before its own run of
// members come the heads of the namespaces open where it starts (the text from a namespace's
// first token to its first member, which holds the `namespace` line, the brace and the using
// directives, and the same from the file's start for the file itself), and after it the closing
// braces of the namespaces still open where it ends. Every node then keeps its true place in
// the file, and a declaration sees the namespaces and usings it sees in the whole text.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace aw::dotnet {

// The ranges of one piece, in text order, neither overlapping nor touching.
using CsPiece = std::vector<TSRange>;

struct CsTextPieces {
  std::vector<CsPiece> pieces;
  std::size_t types = 0;  // the type declarations at namespace level, nested ones not counted
};

// The pieces of `text`, each run of members cut once it reaches `piece_bytes`. None when the
// text is better parsed whole: it gives fewer than two pieces, or the scan is not sure of what
// it reads (a string or comment left open, braces that do not pair, `#if` sections, statements
// or using directives among the members, a file of 4 GiB or more).
CsTextPieces cs_text_pieces(std::string_view text, std::size_t piece_bytes);

}  // namespace aw::dotnet
