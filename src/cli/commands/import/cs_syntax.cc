// C# syntax services over tree-sitter.
#include "cli/commands/import/cs_syntax.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstring>

#include "base/byte_order_mark.h"
#include "base/utf8.h"
#include "cli/commands/import/cs_reader.h"
#include "extract-dotnet/source/cs_pieces.h"

namespace aw::cli {

// Parses C# text with tree-sitter and turns syntax nodes into the importer's own model. The import
// entry point first tries to read the text in pieces and falls back to one tree for the whole
// text; either way the root goes to `collect_cs_type_declarations`, which fills a `CsFileModel`.
// The remaining helpers pick the nodes of one kind from a list and skip the others. Nodes hold
// only byte positions and a link to their tree, so callers must pass the same source that was
// parsed and keep the tree alive while its nodes are in use.
CsSyntaxTree::CsSyntaxTree(CsSyntaxTree&& other) noexcept
    : parser_(other.parser_), tree_(other.tree_) {
  // Clearing the source leaves its destructor nothing to free; otherwise the tree and parser would
  // be deleted twice.
  other.parser_ = nullptr;
  other.tree_ = nullptr;
}

// Nodes taken from this tree dangle once it is gone. The null checks cover an object that was
// moved from.
CsSyntaxTree::~CsSyntaxTree() {
  if (tree_ != nullptr) {
    ts_tree_delete(tree_);
  }
  if (parser_ != nullptr) {
    ts_parser_delete(parser_);
  }
}

// Both bounds are accepted versions. None means the grammar can be used, so a value here is the
// refusal message.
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
  if (std::optional<std::string> refused =
          cs_grammar_version_error(ts_language_version(language))) {
    return CsParseError{std::string(path), *refused};
  }
  TSParser* parser = ts_parser_new();
  // Nothing owns the parser until the result is built, so each early return from here on has to
  // delete it.
  if (!ts_parser_set_language(parser, language)) {
    ts_parser_delete(parser);
    return CsParseError{std::string(path), "Language cannot be used for parsing."};
  }
  // The null argument is the previous tree, so this is a full parse and not an incremental one.
  TSTree* tree = ts_parser_parse_string_encoding(parser, nullptr, source.data(),
                                                 static_cast<std::uint32_t>(source.size()),
                                                 TSInputEncodingUTF8);
  // Broken C# does not end up here: tree-sitter recovers and returns a tree with error nodes.
  // Callers who care must ask the root for errors.
  if (tree == nullptr) {
    ts_parser_delete(parser);
    return CsParseError{std::string(path), "the parser produced no tree"};
  }
  // Ownership of both pointers passes to the returned object.
  return CsSyntaxTree(parser, tree);
}

std::variant<CsSyntaxTree, CsParseError> parse_cs_syntax_tree(std::string_view source,
                                                              std::string_view path) {
  return parse_cs_syntax_tree(tree_sitter_c_sharp(), source, path);
}

// Turns tree-sitter's null node into none, so a caller can't go on to use an absent field by
// accident.
std::optional<TSNode> cs_field(TSNode node, const char* name) {
  TSNode child =
      ts_node_child_by_field_name(node, name, static_cast<std::uint32_t>(std::strlen(name)));
  if (ts_node_is_null(child)) {
    return std::nullopt;
  }
  return child;
}

bool cs_kind_is(TSNode node, std::string_view kind) {
  // The view on the right makes this compare characters; two `const char*` would compare
  // addresses.
  return ts_node_type(node) == kind;
}

std::string cs_node_text(std::string_view source, TSNode node) {
  const std::uint32_t start = ts_node_start_byte(node);
  const std::uint32_t end = ts_node_end_byte(node);
  // A node from another source may reach past the end. Such a range gives empty text, the same
  // answer as invalid UTF-8, so callers can't tell either from a node that is really empty.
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
  // One cursor pass visits the children in order. Asking for each child by index would search from
  // the first child every time and turn long lists quadratic.
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (count > 0 && ts_tree_cursor_goto_first_child(&cursor)) {
    for (std::uint32_t i = 0; i < count; ++i) {
      // Steps over unnamed tokens such as braces and commas. The count taken above ends the outer
      // loop after the last named child, so trailing tokens are not reached.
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

// Decodes one whole escape sequence, backslash included. Whatever it does not recognise comes back
// unchanged, so a caller can append the result without checking for failure.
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
    // Every character must be a hex digit, because `from_chars` would otherwise stop quietly at
    // the first one it can't read.
    for (char c : rest) {
      number =
          number && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    }
    if (number) {
      // With the digits known to be valid, this can fail only when the value exceeds 32 bits.
      // Leading zeros do no harm: `\x0000000041` is 0x41.
      auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, 16);
      number = ec == std::errc() && end == rest.data() + rest.size();
    }
    // Surrogate halves and values above 0x10FFFF have no valid UTF-8 form, so they fall through to
    // the unchanged text.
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
  // Type arguments go before the suffix test, so `ObsoleteAttribute<int>` still ends in the
  // suffix. Without a `<` the whole name is kept.
  name = name.substr(0, name.find('<'));
  static constexpr std::string_view kSuffix = "Attribute";
  // Cuts the suffix once. A name that is nothing but the suffix becomes empty.
  if (name.size() >= kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix) {
    name.remove_suffix(kSuffix.size());
  }
  return std::string(name);
}

namespace {

// Reads the model of a large text piece by piece (see extract-dotnet/source/cs_pieces.h), each
// piece's tree dropped before the next is parsed. False when a piece does not parse cleanly,
// which the whole text's error recovery may read otherwise: the model is then left empty.
bool read_model_in_pieces(const TSLanguage* language,
                          std::string_view source,
                          const dotnet::CsTextPieces& text_pieces,
                          CsFileModel& model) {
  const std::vector<dotnet::CsPiece>& pieces = text_pieces.pieces;
  TSParser* parser = ts_parser_new();
  if (!ts_parser_set_language(parser, language)) {
    ts_parser_delete(parser);
    return false;
  }
  // The context points at one model for all pieces, so types pile up in it in source order.
  CsModelContext context{source, &model};
  // Room for the types the scan counted, so that a huge file's list is not grown by doubling.
  model.types.reserve(text_pieces.types);
  bool clean = true;
  // The sizes of the three global using lists after the first piece, used to undo the repeats of
  // later pieces.
  std::array<std::size_t, 3> global_sizes{};
  for (std::size_t k = 0; k < pieces.size() && clean; ++k) {
    const dotnet::CsPiece& piece = pieces[k];
    // The parser sees only these ranges but still receives the full source, so node positions stay
    // relative to the whole text and can be used to slice it.
    clean = ts_parser_set_included_ranges(parser, piece.data(),
                                          static_cast<std::uint32_t>(piece.size()));
    TSTree* tree = clean ? ts_parser_parse_string_encoding(
                               parser, nullptr, source.data(),
                               static_cast<std::uint32_t>(source.size()), TSInputEncodingUTF8)
                         : nullptr;
    // An error anywhere in the piece ends the loop and gives up on piecewise reading.
    clean = tree != nullptr && !ts_node_has_error(ts_tree_root_node(tree));
    if (clean) {
      // Must run before the tree is deleted below, since the root belongs to it.
      collect_cs_type_declarations(context, ts_tree_root_node(tree), {}, {});
    }
    if (tree != nullptr) {
      ts_tree_delete(tree);
    }
    // Global using directives stand in the file's head, which every piece after the first
    // parses again.
    CsUsings& global = model.global_usings;
    if (k == 0) {
      global_sizes = {global.namespaces.size(), global.static_types.size(), global.aliases.size()};
    } else {
      // If the head holds two global namespaces, the second piece appends them again and makes
      // four; cutting back to two removes the repeats.
      global.namespaces.resize(global_sizes[0]);
      global.static_types.resize(global_sizes[1]);
      global.aliases.resize(global_sizes[2]);
    }
  }
  ts_parser_delete(parser);
  if (!clean) {
    // The caller goes on with this same model when it parses the whole text, so types from earlier
    // pieces would otherwise appear twice.
    model = CsFileModel();
  }
  return clean;
}

}  // namespace

std::variant<CsFileModel, CsParseError> parse_cs_for_import(const TSLanguage* language,
                                                            std::string_view source,
                                                            std::string_view path,
                                                            std::size_t piece_bytes) {
  // A byte-order mark, which Visual Studio writes, is no part of the source; places count from
  // after it, as an editor shows them.
  source = base::without_byte_order_mark(source);
  CsFileModel model;
  // An unsupported grammar skips the pieces, and the whole-text parse below then reports the error
  // in one place.
  if (!cs_grammar_version_error(ts_language_version(language))) {
    const dotnet::CsTextPieces pieces = dotnet::cs_text_pieces(source, piece_bytes);
    // No pieces, or one that failed, is not an error: control falls through to the whole-text
    // parse.
    if (!pieces.pieces.empty() && read_model_in_pieces(language, source, pieces, model)) {
      return model;
    }
  }
  std::variant<CsSyntaxTree, CsParseError> parsed = parse_cs_syntax_tree(language, source, path);
  if (CsParseError* error = std::get_if<CsParseError>(&parsed)) {
    return std::move(*error);
  }
  CsModelContext context{source, &model};
  collect_cs_type_declarations(context, std::get<CsSyntaxTree>(parsed).root(), {}, {});
  return model;
}

std::variant<CsFileModel, CsParseError> parse_cs_for_import(std::string_view source,
                                                            std::string_view path) {
  return parse_cs_for_import(tree_sitter_c_sharp(), source, path);
}

// Only nodes with a name field become parameters. A type that can't be resolved leaves `type`
// empty but keeps the parameter, so positions still match the declaration.
std::vector<CsParam> read_cs_parameter(std::string_view source, const std::vector<TSNode>& nodes) {
  std::vector<CsParam> out;
  for (TSNode node : nodes) {
    if (!cs_kind_is(node, "parameter")) {
      continue;
    }
    std::optional<TSNode> name = cs_field(node, "name");
    if (!name) {
      continue;
    }
    CsParam parameter;
    parameter.name = cs_node_text(source, *name);
    if (std::optional<TSNode> type = cs_field(node, "type")) {
      parameter.type = read_cs_type_reference(source, *type);
    }
    const std::uint32_t name_end = ts_node_end_byte(*name);
    for (TSNode child : collect_named_children(node)) {
      // The default value is found by place: in `int b = 5` the type precedes the name and `=` is
      // unnamed, so `5` is the first named child after it. Attribute lists are never taken for a
      // value.
      if (ts_node_start_byte(child) > name_end && !cs_kind_is(child, "attribute_list")) {
        parameter.default_value = parse_cs_expression(source, child);
        break;
      }
    }
    out.push_back(std::move(parameter));
  }
  return out;
}

// Gives one member for each declarator that has an initialiser; `int a, b = 2` yields only `b`.
std::vector<CsMember> read_cs_variable_declaration(std::string_view source,
                                                   const std::vector<TSNode>& nodes) {
  std::vector<CsMember> out;
  for (TSNode node : nodes) {
    if (!cs_kind_is(node, "variable_declarator")) {
      continue;
    }
    std::optional<TSNode> name = cs_field(node, "name");
    if (!name) {
      continue;
    }
    std::vector<TSNode> children = collect_named_children(node);
    std::optional<TSNode> value;
    // Walks from the last child down to index 1, leaving out index 0, where the name stands. For
    // `x = 5` it takes `5`; in a declarator with only a bracketed size it finds nothing, and the
    // declarator is dropped.
    for (std::size_t i = children.size(); i-- > 1;) {
      if (!cs_kind_is(children[i], "bracketed_argument_list")) {
        value = children[i];
        break;
      }
    }
    if (!value) {
      continue;
    }
    // Tree-sitter counts rows from zero, while members carry lines counted from one.
    out.push_back(CsMember{cs_node_text(source, *name), parse_cs_expression(source, *value),
                           std::uint64_t{ts_node_start_point(node).row} + 1});
  }
  return out;
}

std::vector<CsTypeRef> collect_cs_base_types(std::string_view source,
                                             const std::vector<TSNode>& nodes) {
  std::vector<CsTypeRef> out;
  for (TSNode node : nodes) {
    if (!cs_kind_is(node, "base_list")) {
      continue;
    }
    for (TSNode child : collect_named_children(node)) {
      // Bases that don't read as a resolvable type name are left out, so the result can be shorter
      // than the list in the source.
      if (std::optional<CsTypeRef> type = read_cs_type_reference(source, child)) {
        out.push_back(std::move(*type));
      }
    }
  }
  return out;
}

std::vector<std::string> collect_cs_attribute_names(std::string_view source,
                                                    const std::vector<TSNode>& nodes) {
  std::vector<std::string> out;
  for (TSNode node : nodes) {
    if (!cs_kind_is(node, "attribute_list")) {
      continue;
    }
    for (TSNode attribute : collect_named_children(node)) {
      if (!cs_kind_is(attribute, "attribute")) {
        continue;
      }
      if (std::optional<TSNode> name = cs_field(attribute, "name")) {
        // One bracket pair may hold several attributes; each adds its own entry, and repeated
        // names are kept.
        out.push_back(cs_attribute_short_name(cs_node_text(source, *name)));
      }
    }
  }
  return out;
}

// None means the test is not skipped, while an empty string means it is skipped without a stated
// reason. The first attribute that settles the matter wins.
std::optional<std::string> find_cs_skip_reason(std::string_view source,
                                               const std::vector<TSNode>& nodes) {
  // A string literal gives its content without quotes. Another expression, such as a constant's
  // name, gives its source text.
  auto value_text = [&](TSNode value) {
    CsExpr e = parse_cs_expression(source, value);
    return e.kind == CsExpr::Kind::kStr ? e.text : cs_node_text(source, value);
  };
  for (TSNode node : nodes) {
    if (!cs_kind_is(node, "attribute_list")) {
      continue;
    }
    for (TSNode attribute : collect_named_children(node)) {
      std::optional<TSNode> name_node = cs_field(attribute, "name");
      if (!cs_kind_is(attribute, "attribute") || !name_node) {
        continue;
      }
      const std::string name = cs_attribute_short_name(cs_node_text(source, *name_node));
      const bool xunit = name == "Fact" || name == "Theory" || name == "SkippableFact" ||
                         name == "SkippableTheory";
      if (!xunit && name != "Ignore") {
        continue;
      }
      std::optional<std::string> positional;
      for (TSNode list : collect_named_children(attribute)) {
        if (!cs_kind_is(list, "attribute_argument_list")) {
          continue;
        }
        for (TSNode argument : collect_named_children(list)) {
          const std::uint32_t count = ts_node_named_child_count(argument);
          if (!cs_kind_is(argument, "attribute_argument") || count == 0) {
            continue;
          }
          // The value is the last named child, whether or not a name comes before it.
          TSNode value = ts_node_named_child(argument, count - 1);
          if (count >= 2) {
            // A named argument: `Skip = "..."`, or NUnit's `Ignore(Reason = "...")`.
            const std::string key = cs_node_text(source, ts_node_named_child(argument, 0));
            // Returning here lets a named reason win over a positional one seen earlier. Other
            // named arguments, such as a display name, are passed over.
            if ((xunit && key == "Skip") || (!xunit && key == "Reason")) {
              return value_text(value);
            }
          } else if (!xunit && !positional) {
            positional = value_text(value);
          }
        }
      }
      // `Ignore` skips the test even without arguments. An xUnit attribute without `Skip` decides
      // nothing, so the search moves on to the next attribute.
      if (!xunit) {
        return positional.value_or(std::string());
      }
    }
  }
  return std::nullopt;
}

std::vector<CsAttribute> collect_cs_data_rows(std::string_view source,
                                              const std::vector<TSNode>& nodes) {
  std::vector<CsAttribute> out;
  for (TSNode node : nodes) {
    if (!cs_kind_is(node, "attribute_list")) {
      continue;
    }
    std::vector<TSNode> attributes = collect_named_children(node);
    // Each search resumes after the attribute it found.
    for (std::size_t from = 0; from < attributes.size();) {
      std::vector<TSNode> rest(attributes.begin() + static_cast<std::ptrdiff_t>(from),
                               attributes.end());
      std::optional<TSNode> found = find_test_data_attribute(source, rest);
      if (!found) {
        break;
      }
      std::size_t at = from;
      // The search returns a node and not its index, so the index is recovered here. The loop ends
      // because the node came from this very range.
      while (!ts_node_eq(attributes[at], *found)) {
        ++at;
      }
      from = at + 1;
      // The brackets are put back around each attribute, so `[TestCase(1), TestCase(2)]` gives the
      // rows `[TestCase(1)]` and `[TestCase(2)]`.
      out.push_back(CsAttribute{
          "[" + cs_node_text(source, *found) + "]",
          collect_cs_attribute_argument_values(source, collect_named_children(*found))});
    }
  }
  return out;
}

std::vector<CsExpr> collect_cs_attribute_argument_values(std::string_view source,
                                                         const std::vector<TSNode>& nodes) {
  std::vector<CsExpr> out;
  for (TSNode node : nodes) {
    if (!cs_kind_is(node, "attribute_argument_list")) {
      continue;
    }
    const std::vector<TSNode> arguments = collect_named_children(node);
    std::size_t next = 0;
    // Each call moves `next` past the argument it read, and the loop ends when no further value is
    // found.
    while (std::optional<CsExpr> value = find_attribute_argument_value(source, arguments, next)) {
      out.push_back(std::move(*value));
    }
  }
  return out;
}

std::vector<CsMethod> collect_cs_lambda_local_functions(std::string_view source,
                                                        const std::vector<TSNode>& nodes,
                                                        const CsParam& receiver) {
  std::vector<CsMethod> out;
  for (TSNode node : nodes) {
    // A lambda's block declares local functions; an extension block's body declares methods.
    if (!cs_kind_is(node, "local_function_statement") && !cs_kind_is(node, "method_declaration")) {
      continue;
    }
    CsMethod method = read_cs_method_declaration(source, node);
    // The three lists run in parallel, so the receiver goes to the front of each. A function with
    // one parameter `because` ends up with two entries per list, the receiver at index 0.
    method.parameter_names.insert(method.parameter_names.begin(), receiver.name);
    method.parameter_types.insert(method.parameter_types.begin(), receiver.type);
    // The receiver has no default, but without this placeholder every default would sit one place
    // too early.
    method.parameter_defaults.insert(method.parameter_defaults.begin(), std::nullopt);
    method.is_extension = true;
    out.push_back(std::move(method));
  }
  return out;
}

std::vector<CsMember> collect_cs_constructor_assignments(
    const std::vector<CsStatement>& statements) {
  // The pattern for `this` as an assignment's object: a plain name node with that text.
  const CsExpr self = CsExpr::leaf(CsExpr::Kind::kName, "this");
  std::vector<CsMember> out;
  for (const CsStatement& s : statements) {
    if (s.kind != CsStatement::Kind::kAssign) {
      continue;
    }
    // Accepts `x = 1` and `this.x = 1` and records both under `x`; `other.x = 1` is ignored.
    // Repeated assignments to one member are all kept, in statement order.
    if (s.target.kind == CsExpr::Kind::kName) {
      // The statements are const and an expression owns its children, so the value is cloned and
      // the originals stay usable.
      out.push_back(CsMember{s.target.text, clone_cs_expr(s.value), s.line});
    } else if (s.target.kind == CsExpr::Kind::kMemberAccess && s.target.first &&
               cs_exprs_equal(*s.target.first, self)) {
      out.push_back(CsMember{s.target.text, clone_cs_expr(s.value), s.line});
    }
  }
  return out;
}

// Candidates point into `methods` and at `declaration`, so both must outlive the result, and
// adding to the vector may leave the pointers dangling. Extension methods are left out even when
// the name matches.
std::vector<CsOverloadCandidate> collect_cs_overload_candidates(
    const std::vector<CsMethod>& methods,
    std::string_view name,
    std::string_view path,
    const CsTypeDecl& declaration) {
  std::vector<CsOverloadCandidate> out;
  for (const CsMethod& method : methods) {
    if (method.name == name && !method.is_extension) {
      out.push_back(CsOverloadCandidate{std::string(path), &declaration, &method});
    }
  }
  return out;
}

}  // namespace aw::cli
