// The C# syntax walk: parses one decoded .cs text with tree-sitter and the C# grammar and turns
// the tree into the file's facts. The walk keeps an explicit stack of work items, so the depth
// of the tree is bounded by memory, never by the thread's call stack.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <string_view>
#include <variant>

#include "extract-dotnet/source/facts.h"

extern "C" const TSLanguage* tree_sitter_c_sharp();

namespace aw::dotnet {

// Why a walk gave no facts: the parser returned no tree, or the file's declarations or
// namespaces nest beyond kMaxNesting.
enum class WalkFailure : std::uint8_t { kNoTree, kTooDeep };

using WalkOutcome = std::variant<FileFacts, WalkFailure>;

// Parses `source` (valid UTF-8, without a byte-order mark) with `parser`, whose language is
// the C# grammar, and walks the tree into facts.
WalkOutcome walk_cs_file(TSParser* parser, std::string_view source);

}  // namespace aw::dotnet
