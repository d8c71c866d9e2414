// The line index of a Python source: line starts at line feeds only, 1-based lines and columns
// counted in characters.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace aw::py {

struct LineColumn {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  friend bool operator==(const LineColumn&, const LineColumn&) = default;
};

// The start offsets of the lines of one text, kept with the text (which must outlive it).
class LineIndex {
 public:
  explicit LineIndex(std::string_view text);
  // The line and column of a byte offset (limited to the text's length). An offset inside a
  // multi-byte character gives column 1.
  LineColumn position(std::size_t offset) const;
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

inline LineIndex build_line_index(std::string_view text) { return LineIndex(text); }
inline LineColumn offset_to_line_column(const LineIndex& index, std::size_t offset) {
  return index.position(offset);
}

}  // namespace aw::py
