// C# syntax services over tree-sitter.
#include "cli/commands/import/cs_syntax.h"

#include <fmt/format.h>

#include <charconv>

#include "base/utf8.h"

extern "C" const TSLanguage* tree_sitter_c_sharp();

namespace aw::cli {

CsSyntaxTree::CsSyntaxTree(CsSyntaxTree&& other) noexcept
    : parser_(other.parser_), tree_(other.tree_) {
  other.parser_ = nullptr;
  other.tree_ = nullptr;
}

CsSyntaxTree::~CsSyntaxTree() {
  if (tree_ != nullptr) {
    ts_tree_delete(tree_);
  }
  if (parser_ != nullptr) {
    ts_parser_delete(parser_);
  }
}

std::optional<std::string> cs_grammar_version_error(std::uint32_t version) {
  if (version < kCsGrammarMinimumVersion || version > kCsGrammarMaximumVersion) {
    return fmt::format("Incompatible language version {}. Expected minimum {}, maximum {}", version,
                       kCsGrammarMinimumVersion, kCsGrammarMaximumVersion);
  }
  return std::nullopt;
}

std::variant<CsSyntaxTree, CsParseError> parse_cs_syntax_tree(const TSLanguage* language,
                                                              std::string_view source,
                                                              std::string_view path) {
  if (std::optional<std::string> refused = cs_grammar_version_error(ts_language_version(language))) {
    return CsParseError{std::string(path), *refused};
  }
  TSParser* parser = ts_parser_new();
  if (!ts_parser_set_language(parser, language)) {
    ts_parser_delete(parser);
    return CsParseError{std::string(path), "Language cannot be used for parsing."};
  }
  TSTree* tree = ts_parser_parse_string_encoding(parser, nullptr, source.data(),
                                                 static_cast<std::uint32_t>(source.size()),
                                                 TSInputEncodingUTF8);
  if (tree == nullptr) {
    ts_parser_delete(parser);
    return CsParseError{std::string(path), "the parser produced no tree"};
  }
  return CsSyntaxTree(parser, tree);
}

std::variant<CsSyntaxTree, CsParseError> parse_cs_syntax_tree(std::string_view source,
                                                              std::string_view path) {
  return parse_cs_syntax_tree(tree_sitter_c_sharp(), source, path);
}

std::string cs_node_text(std::string_view source, TSNode node) {
  const std::uint32_t start = ts_node_start_byte(node);
  const std::uint32_t end = ts_node_end_byte(node);
  if (start > end || end > source.size()) {
    return {};
  }
  std::string_view bytes = source.substr(start, end - start);
  return base::is_valid_utf8(bytes) ? std::string(bytes) : std::string();
}

std::vector<TSNode> collect_named_children(TSNode node) {
  const std::uint32_t count = ts_node_named_child_count(node);
  std::vector<TSNode> out;
  out.reserve(count);
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (count > 0 && ts_tree_cursor_goto_first_child(&cursor)) {
    for (std::uint32_t i = 0; i < count; ++i) {
      while (!ts_node_is_named(ts_tree_cursor_current_node(&cursor)) &&
             ts_tree_cursor_goto_next_sibling(&cursor)) {
      }
      out.push_back(ts_tree_cursor_current_node(&cursor));
      ts_tree_cursor_goto_next_sibling(&cursor);
    }
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

std::vector<TSNode> collect_all_children(TSNode node) {
  const std::uint32_t count = ts_node_child_count(node);
  std::vector<TSNode> out;
  out.reserve(count);
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (count > 0 && ts_tree_cursor_goto_first_child(&cursor)) {
    for (std::uint32_t i = 0; i < count; ++i) {
      out.push_back(ts_tree_cursor_current_node(&cursor));
      ts_tree_cursor_goto_next_sibling(&cursor);
    }
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

std::string unescape_cs_escape_sequence(std::string_view text) {
  if (text.size() == 2 && text[0] == '\\') {
    switch (text[1]) {
      case 'n':
        return "\n";
      case 't':
        return "\t";
      case 'r':
        return "\r";
      case '0':
        return std::string(1, '\0');
      case '\\':
        return "\\";
      case '"':
        return "\"";
      case '\'':
        return "'";
      default:
        return std::string(text);
    }
  }
  if (text.size() > 2 && text[0] == '\\' && (text[1] == 'u' || text[1] == 'x')) {
    std::string_view rest = text.substr(2);
    if (!rest.empty() && rest.front() == '+') {
      rest.remove_prefix(1);
    }
    std::uint32_t value = 0;
    bool number = !rest.empty();
    for (char c : rest) {
      number = number && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    }
    if (number) {
      auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, 16);
      number = ec == std::errc() && end == rest.data() + rest.size();
    }
    if (number && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
      std::string out;
      if (value < 0x80) {
        out += static_cast<char>(value);
      } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
      } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
      }
      return out;
    }
  }
  return std::string(text);
}

std::string cs_attribute_short_name(std::string_view name) {
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) {
    name = name.substr(dot + 1);
  }
  name = name.substr(0, name.find('<'));
  static constexpr std::string_view kSuffix = "Attribute";
  if (name.size() >= kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix) {
    name.remove_suffix(kSuffix.size());
  }
  return std::string(name);
}

}  // namespace aw::cli
