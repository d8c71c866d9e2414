// The scan that finds where a TypeScript text may be cut between top-level statements.
#include "extract-ts/statement_pieces.h"

#include <array>
#include <string>

namespace aw::ts {

namespace {

bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

bool is_name_byte(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80;
}

// The words after which a `/` starts a regular expression rather than dividing.
bool regex_follows_word(std::string_view word) {
  static constexpr std::array<std::string_view, 15> kWords = {
      "return", "typeof", "instanceof", "in",   "of",    "new",   "delete", "void",
      "throw",  "case",   "do",         "else", "yield", "await", "extends"};
  for (std::string_view w : kWords) {
    if (w == word) {
      return true;
    }
  }
  return false;
}

// What the byte before a `/` (outside comments) says about it.
enum class Before : std::uint8_t { kOperand, kOperator, kUnsure };

class Scanner {
 public:
  Scanner(std::string_view text, std::size_t piece_bytes) : t_(text), piece_bytes_(piece_bytes) {}

  std::vector<std::uint32_t> run() {
    starts_.push_back(0);
    if (t_.size() >= 0xFFFFFFFFu || !scan()) {
      return {0};
    }
    return std::move(starts_);
  }

 private:
  // The bracket stack holds '(', '[', '{' and '`' (a template whose `${` opened the brace
  // after it); it is kept as a string.
  bool scan() {
    std::size_t i = 0;
    const std::size_t n = t_.size();
    // A hashbang line is the parser's own.
    if (n >= 2 && t_[0] == '#' && t_[1] == '!') {
      while (i < n && t_[i] != '\n') {
        ++i;
      }
    }
    while (i < n) {
      const char c = t_[i];
      switch (c) {
        case '\n':
          if (ended_ && stack_.empty() && i + 1 < n && is_name_start(t_[i + 1]) &&
              i + 1 - starts_.back() >= piece_bytes_) {
            starts_.push_back(static_cast<std::uint32_t>(i + 1));
          }
          ++i;
          continue;
        case ' ':
        case '\t':
        case '\r':
        case '\f':
        case '\v':
          ++i;
          continue;
        case '/':
          if (i + 1 < n && t_[i + 1] == '/') {
            while (i < n && t_[i] != '\n') {
              ++i;
            }
            continue;
          }
          if (i + 1 < n && t_[i + 1] == '*') {
            const std::size_t close = t_.find("*/", i + 2);
            if (close == std::string_view::npos) {
              return false;
            }
            i = close + 2;
            continue;
          }
          if (before_ == Before::kUnsure) {
            return false;
          }
          if (before_ == Before::kOperator) {
            if (!regex(i)) {
              return false;
            }
            operand();
            continue;
          }
          operator_at(i);
          continue;
        case '\'':
        case '"':
          if (!string(i)) {
            return false;
          }
          operand();
          continue;
        case '`':
          ++i;
          if (!template_text(i)) {
            return false;
          }
          continue;
        case '(':
        case '[':
        case '{':
          stack_.push_back(c);
          operator_at(i);
          continue;
        case ')':
        case ']':
          if (stack_.empty() || stack_.back() != (c == ')' ? '(' : '[')) {
            return false;
          }
          stack_.pop_back();
          ++i;
          ended_ = false;
          // `)` may close a condition (`if (a) /re/`) or a call (`f(a) / 2`).
          before_ = c == ')' ? Before::kUnsure : Before::kOperand;
          continue;
        case '}':
          if (stack_.empty()) {
            return false;
          }
          if (stack_.back() == '`') {
            stack_.pop_back();
            ++i;
            if (!template_text(i)) {
              return false;
            }
            continue;
          }
          if (stack_.back() != '{') {
            return false;
          }
          stack_.pop_back();
          ++i;
          ended_ = false;
          // A block's end or an object's.
          before_ = Before::kUnsure;
          continue;
        case ';':
          ++i;
          ended_ = true;
          before_ = Before::kOperator;
          continue;
        case '<':
          // A `<` at the start of an expression may open JSX or a type assertion; TypeScript
          // without JSX reads it as a type assertion, whose text holds no string or comment.
          operator_at(i);
          continue;
        default:
          break;
      }
      if (is_name_byte(c)) {
        const std::size_t from = i;
        while (i < n && is_name_byte(t_[i])) {
          ++i;
        }
        ended_ = false;
        before_ =
            regex_follows_word(t_.substr(from, i - from)) ? Before::kOperator : Before::kOperand;
        continue;
      }
      if (c >= '0' && c <= '9') {
        while (i < n && (is_name_byte(t_[i]) || t_[i] == '.')) {
          ++i;
        }
        operand();
        continue;
      }
      if (c == '.' && i + 1 < n && t_[i + 1] >= '0' && t_[i + 1] <= '9') {
        ++i;
        continue;
      }
      if (c == '#' || c == '@' || c == '\\') {
        // A private name, a decorator; a `\` only in an escaped name, which the scan does not read.
        if (c == '\\') {
          return false;
        }
        ++i;
        ended_ = false;
        before_ = Before::kOperand;
        continue;
      }
      // Every other byte is punctuation: what follows it starts an operand.
      operator_at(i);
    }
    return stack_.empty();
  }

  void operand() {
    ended_ = false;
    before_ = Before::kOperand;
  }

  void operator_at(std::size_t& i) {
    // `++` and `--` after an operand end it: `a++ / 2`, but `x = ++/re/.lastIndex` is not
    // worth telling apart.
    if ((t_[i] == '+' || t_[i] == '-') && i + 1 < t_.size() && t_[i + 1] == t_[i]) {
      before_ = Before::kUnsure;
      i += 2;
      ended_ = false;
      return;
    }
    ++i;
    ended_ = false;
    before_ = Before::kOperator;
  }

  // A quoted string from its opening quote; `i` ends past the closing one.
  bool string(std::size_t& i) {
    const char quote = t_[i];
    ++i;
    while (i < t_.size()) {
      const char c = t_[i];
      if (c == quote) {
        ++i;
        return true;
      }
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c == '\n' || c == '\r') {
        return false;
      }
      ++i;
    }
    return false;
  }

  // Template text from just inside a backtick or a closing `}` of a substitution: up to the
  // closing backtick (an operand follows) or a `${` (pushed, code follows).
  bool template_text(std::size_t& i) {
    while (i < t_.size()) {
      const char c = t_[i];
      if (c == '`') {
        ++i;
        operand();
        return true;
      }
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c == '$' && i + 1 < t_.size() && t_[i + 1] == '{') {
        stack_.push_back('`');
        i += 2;
        ended_ = false;
        before_ = Before::kOperator;
        return true;
      }
      ++i;
    }
    return false;
  }

  // A regular expression literal from its `/`, with its classes and flags.
  bool regex(std::size_t& i) {
    ++i;
    bool in_class = false;
    while (i < t_.size()) {
      const char c = t_[i];
      if (c == '\n' || c == '\r') {
        return false;
      }
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (in_class) {
        in_class = c != ']';
      } else if (c == '[') {
        in_class = true;
      } else if (c == '/') {
        ++i;
        while (i < t_.size() && is_name_byte(t_[i])) {
          ++i;
        }
        return true;
      }
      ++i;
    }
    return false;
  }

  std::string_view t_;
  std::size_t piece_bytes_;
  std::vector<std::uint32_t> starts_;
  std::string stack_;
  bool ended_ = false;
  Before before_ = Before::kOperator;
};

}  // namespace

std::vector<std::uint32_t> statement_piece_starts(std::string_view text, std::size_t piece_bytes) {
  return Scanner(text, piece_bytes).run();
}

}  // namespace aw::ts
