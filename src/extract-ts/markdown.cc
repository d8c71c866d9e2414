// Markdown code fences of JavaScript and TypeScript.
#include "extract-ts/markdown.h"

#include "base/text.h"
#include "base/utf8.h"
#include "extract-ts/walk.h"

namespace aw::ts {

// Finds fenced code blocks in Markdown and gives each JavaScript or TypeScript one as a blanked
// copy of the whole text. extract_markdown_fences goes line by line, asks parse_fence_line about
// each, and holds at most one open fence at a time. The info text of the opening line goes through
// fence_language, which decides whether the block is given out at all. mask_outside_block then
// builds the copy, of the same length as the input.
std::optional<FenceLine> parse_fence_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') {
    ++i;
  }
  if (i > 3 || i >= line.size()) {
    return std::nullopt;
  }
  const char c = line[i];
  if (c != '`' && c != '~') {
    return std::nullopt;
  }
  std::size_t run = 0;
  while (i + run < line.size() && line[i + run] == c) {
    ++run;
  }
  if (run < 3) {
    return std::nullopt;
  }
  std::string_view info = line.substr(i + run);
  // A line such as "```a``` b" is inline code, not a fence; after tildes a backtick is allowed.
  if (c == '`' && info.find('`') != std::string_view::npos) {
    return std::nullopt;
  }
  return FenceLine{c, run, info};
}

namespace {

// The scalars of a text with their byte offsets, for the white-space tests.
struct Scalar {
  char32_t value;
  std::size_t start;
  std::size_t end;
};

std::vector<Scalar> scalars_of(std::string_view text) {
  std::vector<Scalar> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const base::Utf8Step step = base::decode_utf8_step(text, pos);
    // A step of length 0 still counts as one byte, or the loop would never end.
    const std::size_t len = step.length == 0 ? 1 : step.length;
    out.push_back(Scalar{step.scalar, pos, pos + len});
    pos += len;
  }
  return out;
}

// Empty text counts as blank, so a bare closing fence passes.
bool is_blank_text(std::string_view text) {
  for (const Scalar& s : scalars_of(text)) {
    if (!base::is_unicode_white_space(s.value)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> fence_language(std::string_view info) {
  const std::vector<Scalar> scalars = scalars_of(info);
  std::size_t k = 0;
  while (k < scalars.size() && base::is_unicode_white_space(scalars[k].value)) {
    ++k;
  }
  if (k == scalars.size()) {
    return std::nullopt;
  }
  // Only the first word counts: " TSX title=a" gives "tsx".
  const std::size_t start = scalars[k].start;
  std::size_t end = info.size();
  for (; k < scalars.size(); ++k) {
    if (base::is_unicode_white_space(scalars[k].value)) {
      end = scalars[k].start;
      break;
    }
  }
  std::string word = base::ascii_lower(info.substr(start, end - start));
  if (word == "js" || word == "javascript") {
    return "js";
  }
  if (word == "ts" || word == "typescript") {
    return "ts";
  }
  if (word == "jsx" || word == "tsx") {
    return word;
  }
  return std::nullopt;
}

MarkdownBlock mask_outside_block(std::string_view text,
                                 std::size_t start,
                                 std::size_t end,
                                 std::string language) {
  MarkdownBlock block;
  // Blanking goes by bytes, so a three-byte character becomes three spaces and later offsets hold.
  block.text.assign(text.size(), ' ');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((i >= start && i < end) || c == '\n' || c == '\r') {
      block.text[i] = c;
    }
  }
  block.language = std::move(language);
  return block;
}

std::vector<MarkdownBlock> extract_markdown_fences(std::string_view text) {
  std::vector<MarkdownBlock> out;
  bool open = false;
  char fence = '`';
  std::size_t run = 0;
  std::optional<std::string> language;
  std::size_t content_start = 0;
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    const std::size_t next = line_end == std::string_view::npos ? text.size() : line_end + 1;
    std::string_view line = text.substr(line_start, next - line_start);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    const auto found = parse_fence_line(line);
    if (!open) {
      if (found) {
        // A fence opens even when its language is not read; otherwise its closing line would be
        // taken for an opening one.
        open = true;
        fence = found->fence;
        run = found->run;
        language = fence_language(found->info);
        content_start = next;
      }
    } else if (found && found->fence == fence && found->run >= run && is_blank_text(found->info)) {
      // A shorter run, the other character or trailing words leave the block open, so "````" is
      // not closed by "```".
      if (language) {
        // The body stops before the closing line: "```ts\nx;\n```" gives the range 6 to 9.
        out.push_back(mask_outside_block(text, content_start, line_start, *language));
      }
      open = false;
    }
    line_start = next;
  }
  // A fence that is never closed runs to the end of the text.
  if (open && language) {
    out.push_back(mask_outside_block(text, content_start, text.size(), *language));
  }
  return out;
}

}  // namespace aw::ts
