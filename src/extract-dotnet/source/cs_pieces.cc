// The scan that finds where a C# text may be cut between namespace members.
//
// The scan reads the text once as the C# lexer would, far enough to know where each namespace
// member begins and ends: comments, preprocessor lines, character literals and every form of
// string (regular, verbatim, raw, interpolated with holes of code that hold strings of their
// own) are passed over, and braces are counted. At namespace level (the file or a namespace's
// braces) it follows the declarations: using directives, then members, each either a
// namespace, whose braces open a level of their own, or a type, whose braces are counted until
// they close. Anything else there (statements, a using directive after a member) or a `#if`
// anywhere makes the scan unsure, and the text is parsed whole.
#include "extract-dotnet/source/cs_pieces.h"

#include <array>
#include <optional>
#include <string>

namespace aw::dotnet {
namespace {

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool is_type_keyword(std::string_view word) {
  static constexpr std::array<std::string_view, 6> kWords = {"class", "struct", "interface",
                                                             "enum",  "record", "delegate"};
  for (std::string_view w : kWords) {
    if (w == word) {
      return true;
    }
  }
  return false;
}

bool is_modifier(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kWords = {
      "public", "private", "protected", "internal", "static", "abstract",
      "sealed", "partial", "unsafe",    "file",     "new",    "readonly"};
  for (std::string_view w : kWords) {
    if (w == word) {
      return true;
    }
  }
  return word == "ref";
}

// A place in the text: its byte and its row and byte column, as tree-sitter counts them.
struct Place {
  std::uint32_t byte = 0;
  std::uint32_t row = 0;
  std::uint32_t column = 0;
};

// A namespace level: the file (the first level, whose head starts at the text's start) or the
// braces of a namespace declaration.
struct Level {
  Place start;         // the declaration's first token
  Place first_member;  // set with `has_member`
  bool has_member = false;
  std::optional<Place> closer;  // the closing brace
};

struct Cut {
  Place at;
  std::vector<std::size_t> open;  // the levels open there, outermost first
};

// What the namespace-level declaration being read has shown so far.
enum class Pending : std::uint8_t {
  kNone,
  kModifiers,  // attributes and modifiers, no keyword yet
  kUsing,      // a using or extern alias directive
  kNamespace,
  kType,
};

// One string being read, and, when the scan is in one of its holes, the braces open there.
struct StringFrame {
  enum class Form : std::uint8_t { kRegular, kVerbatim, kRaw };
  Form form = Form::kRegular;
  bool interpolated = false;
  std::uint32_t quotes = 1;   // raw: the quotes that close it
  std::uint32_t dollars = 1;  // raw interpolated: the braces that open and close a hole
  bool in_hole = false;
  std::uint32_t hole_braces = 0;
};

class Scanner {
 public:
  Scanner(std::string_view text, std::size_t piece_bytes) : t_(text), piece_bytes_(piece_bytes) {}

  CsTextPieces run() {
    if (t_.size() >= 0xFFFFFFFFu || piece_bytes_ == 0 || !scan() || cuts_.empty()) {
      return {};
    }
    return CsTextPieces{pieces(), types_};
  }

 private:
  Place here() const {
    return Place{static_cast<std::uint32_t>(i_), row_, static_cast<std::uint32_t>(i_ - line_)};
  }
  char at(std::size_t k) const { return k < t_.size() ? t_[k] : '\0'; }
  // Moves over one byte, counting lines.
  void step() {
    if (t_[i_] == '\n') {
      ++row_;
      line_ = i_ + 1;
      line_blank_ = true;
    }
    ++i_;
  }
  void step_n(std::size_t n) {
    for (std::size_t k = 0; k < n && i_ < t_.size(); ++k) {
      step();
    }
  }

  bool scan() {
    const std::size_t n = t_.size();
    levels_.push_back(Level{});
    open_.push_back(0);
    while (i_ < n) {
      const char c = t_[i_];
      if (c == '\n') {
        step();
        continue;
      }
      if (is_space(c)) {
        ++i_;
        continue;
      }
      if (c == '#' && line_blank_) {
        if (!directive()) {
          return false;
        }
        continue;
      }
      line_blank_ = false;
      if (c == '/' && at(i_ + 1) == '/') {
        while (i_ < n && t_[i_] != '\n') {
          ++i_;
        }
        continue;
      }
      if (c == '/' && at(i_ + 1) == '*') {
        const std::size_t end = t_.find("*/", i_ + 2);
        if (end == std::string_view::npos) {
          return false;
        }
        step_n(end + 2 - i_);
        line_blank_ = false;
        continue;
      }
      if (type_depth_ > 0) {
        if (!type_body_byte(c)) {
          return false;
        }
        continue;
      }
      if (!namespace_level_token(c)) {
        return false;
      }
    }
    return type_depth_ == 0 && open_.size() == 1 && pending_ == Pending::kNone && parens_ == 0;
  }

  // A preprocessor line: passed over, unless it opens or parts a conditional section, whose
  // branches the scan cannot both count.
  bool directive() {
    std::size_t k = i_ + 1;
    while (k < t_.size() && is_space(t_[k])) {
      ++k;
    }
    std::size_t end = k;
    while (end < t_.size() && is_word_byte(t_[end])) {
      ++end;
    }
    const std::string_view word = t_.substr(k, end - k);
    if (word == "if" || word == "elif" || word == "else" || word == "endif") {
      return false;
    }
    while (i_ < t_.size() && t_[i_] != '\n') {
      ++i_;
    }
    return true;
  }

  bool starts_literal(char c) const {
    if (c == '"' || c == '\'') {
      return true;
    }
    if (c == '$') {
      return true;
    }
    return c == '@' && (at(i_ + 1) == '"' || at(i_ + 1) == '$');
  }

  // One byte (or literal) inside a type's braces.
  bool type_body_byte(char c) {
    if (starts_literal(c)) {
      return literal();
    }
    if (c == '{') {
      ++type_depth_;
    } else if (c == '}') {
      if (--type_depth_ == 0) {
        ++i_;
        member_ended();
        return true;
      }
    }
    ++i_;
    return true;
  }

  // The start of a member at the innermost level.
  void begin_member(Place start) {
    pending_start_ = start;
    Level& level = levels_[open_.back()];
    if (!level.has_member) {
      level.has_member = true;
      level.first_member = pending_start_;
    }
  }

  // The member just read ends here; the cut waits for the next token, which may be the `;` a
  // declaration may end with.
  void member_ended() {
    ended_ = true;
    semicolon_taken_ = false;
    end_ = here();
  }

  void commit_cut() {
    ended_ = false;
    if (end_.byte - piece_start_ < piece_bytes_) {
      return;
    }
    cuts_.push_back(Cut{end_, open_});
    piece_start_ = end_.byte;
  }

  // One significant token at namespace level.
  bool namespace_level_token(char c) {
    if (ended_) {
      if (c == ';' && !semicolon_taken_ && parens_ == 0) {
        ++i_;
        end_ = here();
        semicolon_taken_ = true;
        return true;
      }
      commit_cut();
    }
    if (parens_ > 0) {
      if (c == '(' || c == '[') {
        ++parens_;
      } else if (c == ')' || c == ']') {
        --parens_;
      } else if (c == '{' || c == '}') {
        return false;
      } else if (starts_literal(c)) {
        return literal();
      } else if (c == '@' || is_word_byte(c)) {
        word();
        return true;
      }
      ++i_;
      return true;
    }
    if (c == '@' || is_word_byte(c)) {
      return namespace_level_word();
    }
    switch (c) {
      case '[':
      case '(':
        if (pending_ == Pending::kNone) {
          begin_member(here());
          pending_ = Pending::kModifiers;
          modifier_seen_ = false;
        }
        ++parens_;
        ++i_;
        return true;
      case ')':
      case ']':
        return false;
      case '{':
        if (pending_ == Pending::kNamespace) {
          ++i_;
          levels_.push_back(Level{pending_start_, {}, false, std::nullopt});
          open_.push_back(levels_.size() - 1);
          pending_ = Pending::kNone;
          return true;
        }
        if (pending_ == Pending::kType) {
          ++i_;
          ++types_;
          type_depth_ = 1;
          pending_ = Pending::kNone;
          return true;
        }
        return false;
      case '}':
        if (pending_ != Pending::kNone || open_.size() == 1) {
          return false;
        }
        levels_[open_.back()].closer = here();
        open_.pop_back();
        ++i_;
        member_ended();
        return true;
      case ';':
        if (pending_ == Pending::kUsing) {
          pending_ = Pending::kNone;
        } else if (pending_ == Pending::kNamespace) {
          // A file-scoped namespace belongs to the file's head, before any member.
          Level& file = levels_[0];
          if (open_.size() != 1 || file_scoped_ || file.first_member.byte != pending_start_.byte) {
            return false;
          }
          file_scoped_ = true;
          file.has_member = false;
          pending_ = Pending::kNone;
        } else if (pending_ == Pending::kType) {
          ++i_;
          ++types_;
          pending_ = Pending::kNone;
          member_ended();
          return true;
        } else {
          return false;
        }
        ++i_;
        return true;
      default:
        if (pending_ == Pending::kUsing || pending_ == Pending::kNamespace ||
            pending_ == Pending::kType) {
          if (starts_literal(c)) {
            return false;
          }
          ++i_;
          return true;
        }
        return false;
    }
  }

  // Reads a word (a verbatim identifier with its `@`) and gives it; empty for a verbatim one,
  // which is never a keyword.
  std::string_view word() {
    const bool verbatim = t_[i_] == '@';
    const std::size_t start = i_;
    i_ += verbatim ? 1 : 0;
    while (i_ < t_.size() && is_word_byte(t_[i_])) {
      ++i_;
    }
    return verbatim ? std::string_view() : t_.substr(start, i_ - start);
  }

  bool namespace_level_word() {
    const Place start = here();
    const std::string_view w = word();
    switch (pending_) {
      case Pending::kNone:
        if (w == "using" || w == "extern" || w == "global") {
          // Directives are the level's head, before its members; a global one the file's.
          if (levels_[open_.back()].has_member || (w == "global" && open_.size() != 1)) {
            return false;
          }
          pending_ = Pending::kUsing;
          return true;
        }
        if (w == "namespace" || is_type_keyword(w) || is_modifier(w)) {
          begin_member(start);
          pending_ = w == "namespace" ? Pending::kNamespace
                     : is_modifier(w) ? Pending::kModifiers
                                      : Pending::kType;
          modifier_seen_ = is_modifier(w);
          return true;
        }
        return false;
      case Pending::kModifiers:
        if (is_type_keyword(w)) {
          pending_ = Pending::kType;
          return true;
        }
        // Assembly attributes may stand before a namespace.
        if (w == "namespace" && !modifier_seen_) {
          pending_ = Pending::kNamespace;
          return true;
        }
        modifier_seen_ = true;
        return is_modifier(w);
      case Pending::kUsing:
      case Pending::kNamespace:
      case Pending::kType:
        return true;
    }
    return false;
  }

  // ---- literals

  // A character literal, or a string of any form with every hole inside it.
  bool literal() {
    if (t_[i_] == '\'') {
      return char_literal();
    }
    std::vector<StringFrame> stack;
    if (!open_string(stack)) {
      return false;
    }
    while (!stack.empty()) {
      if (i_ >= t_.size()) {
        return false;
      }
      StringFrame& top = stack.back();
      if (top.in_hole) {
        if (!hole_byte(stack)) {
          return false;
        }
      } else if (!string_byte(stack)) {
        return false;
      }
    }
    line_blank_ = false;
    return true;
  }

  // A character literal: one character or escape, on one line.
  bool char_literal() {
    for (std::size_t k = i_ + 1; k < t_.size() && k - i_ < 12;) {
      const char c = t_[k];
      if (c == '\n') {
        return false;
      }
      if (c == '\\') {
        if (at(k + 1) == '\n') {
          return false;
        }
        k += 2;
        continue;
      }
      if (c == '\'') {
        i_ = k + 1;
        return true;
      }
      ++k;
    }
    return false;
  }

  // Reads a string's opening (its `$`, `@` and quotes) at `i_` and pushes its frame.
  bool open_string(std::vector<StringFrame>& stack) {
    StringFrame frame;
    std::uint32_t dollars = 0;
    bool verbatim = false;
    while (i_ < t_.size() && (t_[i_] == '$' || t_[i_] == '@')) {
      if (t_[i_] == '$') {
        ++dollars;
      } else {
        if (verbatim) {
          return false;
        }
        verbatim = true;
      }
      ++i_;
    }
    std::uint32_t quotes = 0;
    while (i_ < t_.size() && t_[i_] == '"') {
      ++quotes;
      ++i_;
    }
    if (quotes == 0) {
      return false;
    }
    frame.interpolated = dollars > 0;
    if (quotes >= 3) {
      if (verbatim) {
        return false;
      }
      frame.form = StringFrame::Form::kRaw;
      frame.quotes = quotes;
      frame.dollars = dollars;
    } else {
      if (dollars > 1) {
        return false;
      }
      if (quotes == 2) {
        return true;  // the empty string
      }
      frame.form = verbatim ? StringFrame::Form::kVerbatim : StringFrame::Form::kRegular;
    }
    stack.push_back(frame);
    return true;
  }

  std::uint32_t run_of(char c) const {
    std::uint32_t count = 0;
    while (i_ + count < t_.size() && t_[i_ + count] == c) {
      ++count;
    }
    return count;
  }

  // One byte or escape of a string's text.
  bool string_byte(std::vector<StringFrame>& stack) {
    StringFrame& top = stack.back();
    const char c = t_[i_];
    switch (top.form) {
      case StringFrame::Form::kRegular:
        if (c == '\\') {
          if (at(i_ + 1) == '\n' || i_ + 1 >= t_.size()) {
            return false;
          }
          i_ += 2;
          return true;
        }
        if (c == '\n') {
          return false;
        }
        if (c == '"') {
          ++i_;
          stack.pop_back();
          return true;
        }
        break;
      case StringFrame::Form::kVerbatim:
        if (c == '"') {
          if (at(i_ + 1) == '"') {
            i_ += 2;
            return true;
          }
          ++i_;
          stack.pop_back();
          return true;
        }
        break;
      case StringFrame::Form::kRaw:
        if (c == '"') {
          const std::uint32_t run = run_of('"');
          if (run >= top.quotes) {
            if (run > top.quotes) {
              return false;
            }
            i_ += run;
            stack.pop_back();
            return true;
          }
          i_ += run;
          return true;
        }
        if (c == '{' && top.interpolated) {
          const std::uint32_t run = run_of('{');
          i_ += run;
          if (run >= top.dollars) {
            top.in_hole = true;
            top.hole_braces = 0;
          }
          return true;
        }
        step();
        return true;
    }
    if (top.interpolated && (c == '{' || c == '}')) {
      if (at(i_ + 1) == c) {
        i_ += 2;
        return true;
      }
      ++i_;
      if (c == '{') {
        top.in_hole = true;
        top.hole_braces = 0;
      }
      return true;
    }
    step();
    return true;
  }

  // One byte of the code in a string's hole; a string there opens a frame of its own.
  bool hole_byte(std::vector<StringFrame>& stack) {
    StringFrame& top = stack.back();
    const char c = t_[i_];
    if (c == '/' && at(i_ + 1) == '*') {
      const std::size_t end = t_.find("*/", i_ + 2);
      if (end == std::string_view::npos) {
        return false;
      }
      step_n(end + 2 - i_);
      return true;
    }
    if (c == '/' && at(i_ + 1) == '/') {
      while (i_ < t_.size() && t_[i_] != '\n') {
        ++i_;
      }
      return true;
    }
    if (c == '\'') {
      return char_literal();
    }
    if (c == '"' || c == '$' || (c == '@' && (at(i_ + 1) == '"' || at(i_ + 1) == '$'))) {
      return open_string(stack);
    }
    if (c == '{') {
      ++top.hole_braces;
    } else if (c == '}') {
      if (top.hole_braces == 0) {
        const std::uint32_t closing = top.form == StringFrame::Form::kRaw ? top.dollars : 1;
        if (run_of('}') < closing) {
          return false;
        }
        i_ += closing;
        top.in_hole = false;
        return true;
      }
      --top.hole_braces;
    }
    step();
    return true;
  }

  // ---- pieces

  std::vector<CsPiece> pieces() const {
    std::vector<CsPiece> out;
    const Place end{static_cast<std::uint32_t>(t_.size()), row_,
                    static_cast<std::uint32_t>(t_.size() - line_)};
    for (std::size_t k = 0; k <= cuts_.size(); ++k) {
      CsPiece piece;
      auto add = [&piece](Place from, Place to) {
        if (to.byte <= from.byte) {
          return;
        }
        if (!piece.empty() && piece.back().end_byte == from.byte) {
          piece.back().end_byte = to.byte;
          piece.back().end_point = TSPoint{to.row, to.column};
          return;
        }
        piece.push_back(TSRange{TSPoint{from.row, from.column}, TSPoint{to.row, to.column},
                                from.byte, to.byte});
      };
      if (k > 0) {
        for (std::size_t level : cuts_[k - 1].open) {
          add(levels_[level].start, levels_[level].first_member);
        }
      }
      add(k > 0 ? cuts_[k - 1].at : Place{}, k < cuts_.size() ? cuts_[k].at : end);
      if (k < cuts_.size()) {
        const std::vector<std::size_t>& open = cuts_[k].open;
        for (std::size_t j = open.size(); j-- > 1;) {
          const Place closer = *levels_[open[j]].closer;
          add(closer, Place{closer.byte + 1, closer.row, closer.column + 1});
        }
      }
      out.push_back(std::move(piece));
    }
    return out;
  }

  std::string_view t_;
  std::size_t piece_bytes_;
  std::size_t i_ = 0;
  std::uint32_t row_ = 0;
  std::size_t line_ = 0;  // where the current line starts
  bool line_blank_ = true;

  std::vector<Level> levels_;
  std::vector<std::size_t> open_;
  bool file_scoped_ = false;
  Pending pending_ = Pending::kNone;
  bool modifier_seen_ = false;  // kModifiers: a modifier word, not only attributes
  Place pending_start_;
  std::uint32_t parens_ = 0;
  std::uint32_t type_depth_ = 0;
  std::size_t types_ = 0;

  bool ended_ = false;
  bool semicolon_taken_ = false;
  Place end_;
  std::uint32_t piece_start_ = 0;
  std::vector<Cut> cuts_;
};

}  // namespace

CsTextPieces cs_text_pieces(std::string_view text, std::size_t piece_bytes) {
  return Scanner(text, piece_bytes).run();
}

}  // namespace aw::dotnet
