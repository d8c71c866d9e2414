// The JavaScript and TypeScript code blocks of a Markdown file, each cut out in place: a copy of
// the file in which everything outside the block's body is blank, so that offsets, lines and
// columns of the block are those of the file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aw::ts {

// A fence line: its character (backtick or tilde), the length of its run and the text after it.
struct FenceLine {
  char fence = '`';
  std::size_t run = 0;
  std::string_view info;
};

// One block: the masked copy of the file, and its language ("js", "ts", "jsx" or "tsx").
struct MarkdownBlock {
  std::string text;
  std::string language;
  friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;
};

// The fence of a line given without its line break; none when the line is no fence line.
std::optional<FenceLine> parse_fence_line(std::string_view line);

// The language of an info text; none for any language this extraction does not read.
std::optional<std::string> fence_language(std::string_view info);

// The blocks of a Markdown text in file order. Pure; never fails.
std::vector<MarkdownBlock> extract_markdown_fences(std::string_view text);

// The text with every byte outside [start, end) blank, line breaks kept.
MarkdownBlock mask_outside_block(std::string_view text,
                                 std::size_t start,
                                 std::size_t end,
                                 std::string language);

}  // namespace aw::ts
