// The Python parse entry: one tree-sitter parser per thread, the syntax errors, the nesting
// check and the node view the collectors share.
#include "extract-python/parse.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "extract-python/internal/syntax_helpers.h"

// The grammar is C code, so the declaration needs C linkage for its name to match at link time.
extern "C" const TSLanguage* tree_sitter_python(void);

namespace aw::py {
namespace {

// Owns one tree-sitter parser for the life of a thread. A TSParser keeps state while it parses and
// cannot serve two threads at once, so thread_parser() gives each thread its own.
struct ThreadParser {
  TSParser* parser = nullptr;
  ThreadParser() {
    parser = ts_parser_new();
    ts_parser_set_language(parser, tree_sitter_python());
  }
  ~ThreadParser() { ts_parser_delete(parser); }
  // Copying is off because two owners would both delete the same parser.
  ThreadParser(const ThreadParser&) = delete;
  ThreadParser& operator=(const ThreadParser&) = delete;
};

// Builds the parser on a thread's first call and keeps it for later parses; it is deleted when the
// thread ends. The caller borrows the pointer, so it must not delete it or pass it to another
// thread.
TSParser* thread_parser() {
  thread_local ThreadParser parser;
  return parser.parser;
}

bool type_is(TSNode node, const char* type) {
  return std::strcmp(ts_node_type(node), type) == 0;
}

// A construct the grammar accepts for compatibility with old code but Python 3 refuses; the
// message of the refusal, or null.
const char* python3_refusal(TSNode node, std::string_view text) {
  // The messages returned below are string literals, so the caller can hold the pointer without
  // owning it.
  const char* type = ts_node_type(node);
  if (std::strcmp(type, "print_statement") == 0) {
    // `print >> f, x` is also a Python 3 expression: a shift inside a tuple.
    const TSNode first = ts_node_named_child(node, 0);
    // A missing child comes back as a null node, which must be ruled out before its type is read.
    if (!ts_node_is_null(first) && std::strcmp(ts_node_type(first), "chevron") == 0) {
      return nullptr;
    }
    return "Missing parentheses in call to 'print'";
  }
  if (std::strcmp(type, "exec_statement") == 0) {
    return "Missing parentheses in call to 'exec'";
  }
  if (std::strcmp(type, "string_start") == 0) {
    const auto start = ts_node_start_byte(node);
    const auto end = ts_node_end_byte(node);
    // A backtick expression reaches here as a string whose opening token ends in a backtick. The
    // test `end > start` keeps `end - 1` inside the token, and from wrapping below 0 at the start
    // of the text.
    if (end > start && text[end - 1] == '`') {
      return "invalid syntax";
    }
    return nullptr;
  }
  // The refusal hangs on the operator token and not on the comparison around it, so `if a <> b` is
  // reported at column 6.
  if (std::strcmp(type, "<>") == 0 && !ts_node_is_named(node)) {
    return "invalid syntax";
  }
  return nullptr;
}

// These types open one level each in level_of. Both decorated_definition and the definitions it
// wraps are listed, and level_of makes sure that such a pair counts once.
bool is_statement_type(const char* type) {
  static constexpr const char* kTypes[] = {
      "assert_statement",        "break_statement",     "continue_statement",
      "delete_statement",        "exec_statement",      "expression_statement",
      "future_import_statement", "global_statement",    "import_from_statement",
      "import_statement",        "nonlocal_statement",  "pass_statement",
      "print_statement",         "raise_statement",     "return_statement",
      "type_alias_statement",    "class_definition",    "decorated_definition",
      "for_statement",           "function_definition", "if_statement",
      "match_statement",         "try_statement",       "while_statement",
      "with_statement"};
  for (const char* t : kTypes) {
    if (std::strcmp(type, t) == 0) {
      return true;
    }
  }
  return false;
}

// Patterns that open a level of their own inside a case. keyword_pattern and the `**rest` form of
// splat_pattern are listed too, but level_of gives them 0 before the general rule for this group
// applies.
bool is_structural_pattern(const char* type) {
  static constexpr const char* kTypes[] = {"as_pattern",    "union_pattern",  "class_pattern",
                                           "dict_pattern",  "list_pattern",   "tuple_pattern",
                                           "splat_pattern", "keyword_pattern"};
  for (const char* t : kTypes) {
    if (std::strcmp(type, t) == 0) {
      return true;
    }
  }
  return false;
}

// Nodes that hold others without being a statement, expression or pattern of their own.
bool is_container(const char* type) {
  // A named type that is not listed here and has no rule of its own in level_of counts as an
  // expression with one level. A pure wrapper left out of this table would therefore make modules
  // reach the nesting limit sooner.
  static constexpr const char* kTypes[] = {"module",
                                           "block",
                                           "argument_list",
                                           "keyword_argument",
                                           "pair",
                                           "dictionary_splat",
                                           "for_in_clause",
                                           "if_clause",
                                           "type",
                                           "parameters",
                                           "lambda_parameters",
                                           "default_parameter",
                                           "typed_parameter",
                                           "typed_default_parameter",
                                           "dictionary_splat_pattern",
                                           "elif_clause",
                                           "else_clause",
                                           "except_clause",
                                           "except_group_clause",
                                           "finally_clause",
                                           "case_clause",
                                           "with_clause",
                                           "with_item",
                                           "decorator",
                                           "chevron",
                                           "comment",
                                           "line_continuation",
                                           "type_parameter",
                                           "keyword_separator",
                                           "positional_separator",
                                           "dotted_name",
                                           "aliased_import",
                                           "relative_import",
                                           "import_prefix",
                                           "wildcard_import",
                                           "as_pattern_target",
                                           "string_start",
                                           "string_content",
                                           "string_end",
                                           "escape_sequence",
                                           "escape_interpolation",
                                           "type_conversion",
                                           "parenthesized_expression"};
  for (const char* t : kTypes) {
    if (std::strcmp(type, t) == 0) {
      return true;
    }
  }
  return false;
}

// The node types the level rules name, told apart by a small number rather than by their text.
enum class Named : std::uint8_t {
  // Stands for node types without a rule of their own; they are judged by the flags in SymbolFacts
  // alone.
  kOther,
  kAsPattern,
  kAttribute,
  kBooleanOperator,
  kCasePattern,
  kClassPattern,
  kComment,
  kConcatenatedString,
  kDecoratedDefinition,
  kDictPattern,
  kDottedName,
  kFormatExpression,
  kFormatSpecifier,
  kIdentifier,
  kInterpolation,
  kKeywordPattern,
  kLambdaParameters,
  kListSplatPattern,
  kParameters,
  kSplatPattern,
  kString,
  kUnionPattern,
};

// A linear search by text is cheap enough here because symbol_facts() runs it once per grammar
// symbol, not per node. A new enumerator needs a row in this table, or its nodes come back as
// kOther and its rule in level_of is never reached.
Named named_of(const char* name) {
  static constexpr std::pair<const char*, Named> kNames[] = {
      {"as_pattern", Named::kAsPattern},
      {"attribute", Named::kAttribute},
      {"boolean_operator", Named::kBooleanOperator},
      {"case_pattern", Named::kCasePattern},
      {"class_pattern", Named::kClassPattern},
      {"comment", Named::kComment},
      {"concatenated_string", Named::kConcatenatedString},
      {"decorated_definition", Named::kDecoratedDefinition},
      {"dict_pattern", Named::kDictPattern},
      {"dotted_name", Named::kDottedName},
      {"format_expression", Named::kFormatExpression},
      {"format_specifier", Named::kFormatSpecifier},
      {"identifier", Named::kIdentifier},
      {"interpolation", Named::kInterpolation},
      {"keyword_pattern", Named::kKeywordPattern},
      {"lambda_parameters", Named::kLambdaParameters},
      {"list_splat_pattern", Named::kListSplatPattern},
      {"parameters", Named::kParameters},
      {"splat_pattern", Named::kSplatPattern},
      {"string", Named::kString},
      {"union_pattern", Named::kUnionPattern},
  };
  for (const auto& [text, named] : kNames) {
    if (std::strcmp(name, text) == 0) {
      return named;
    }
  }
  return Named::kOther;
}

// What the level rules need to know of a node type, computed once per grammar symbol.
struct SymbolFacts {
  bool statement = false;
  bool structural = false;
  bool container = false;
  // An identifier directly below such a node is a plain name: in `global x` the `x` adds no level.
  bool name_parent = false;
  bool may_refuse = false;  // a construct Python 3 refuses may stand here
  Named named = Named::kOther;
  const char* name = "";
};

// The table is built on first use, which C++ guards against concurrent callers, and is only read
// afterwards, so threads share it without a lock. It is indexed by symbol id, which turns the many
// string comparisons per node into one lookup.
const std::vector<SymbolFacts>& symbol_facts() {
  static const std::vector<SymbolFacts> facts = [] {
    const TSLanguage* language = tree_sitter_python();
    const auto count = ts_language_symbol_count(language);
    std::vector<SymbolFacts> out(count);
    static constexpr const char* kNameParents[] = {
        "dotted_name",       "global_statement",   "nonlocal_statement",       "parameters",
        "lambda_parameters", "list_splat_pattern", "dictionary_splat_pattern", "keyword_pattern",
        "splat_pattern",     "type_parameter"};
    // A named node and a keyword token can share one name under different ids. The facts go by
    // name alone, so level_of turns unnamed nodes away before it reads them.
    for (TSSymbol id = 0; id < count; ++id) {
      const char* name = ts_language_symbol_name(language, id);
      auto& f = out[id];
      f.name = name;
      f.named = named_of(name);
      f.statement = is_statement_type(name);
      f.structural = is_structural_pattern(name);
      f.container = is_container(name);
      // Must cover the types that python3_refusal tests, since problem_of does not ask about a
      // node without this flag. A new refused construct also needs its word in kRefusalWords in
      // scan_module, or the walk may skip the subtree that holds it.
      f.may_refuse = std::strcmp(name, "print_statement") == 0 ||
                     std::strcmp(name, "exec_statement") == 0 ||
                     std::strcmp(name, "string_start") == 0 || std::strcmp(name, "<>") == 0;
      for (const char* t : kNameParents) {
        f.name_parent = f.name_parent || std::strcmp(name, t) == 0;
      }
    }
    return out;
  }();
  return facts;
}

// An ERROR node carries the largest symbol id, far beyond the table, so it gets the empty facts
// instead of an out-of-range read.
const SymbolFacts& facts_of(TSNode node) {
  const auto& all = symbol_facts();
  const TSSymbol symbol = ts_node_symbol(node);
  static const SymbolFacts kNone;
  return symbol < all.size() ? all[symbol] : kNone;
}

// The field ids the level rules ask about.
struct Fields {
  TSFieldId attribute = 0;
  TSFieldId name = 0;
  TSFieldId alias = 0;
  TSFieldId key = 0;
  TSFieldId definition = 0;
  TSFieldId left = 0;
};

// Gives 0 when the grammar has no field of that name.
TSFieldId field_id(const char* name) {
  return ts_language_field_id_for_name(tree_sitter_python(), name,
                                       static_cast<std::uint32_t>(std::strlen(name)));
}

const Fields& fields() {
  // The values are matched to the members of Fields by position, so both lists must keep the same
  // order.
  static const Fields f{field_id("attribute"), field_id("name"),       field_id("alias"),
                        field_id("key"),       field_id("definition"), field_id("left")};
  return f;
}

// Whether the node's field is `wanted`; a node in no field (id 0) is in none of them.
template <class FieldOf>
bool in_field(FieldOf& field_of, TSFieldId wanted) {
  // A field name unknown to the grammar also has id 0. Without the first test it would match the
  // nodes that stand in no field.
  return wanted != 0 && field_of() == wanted;
}

// A name that is a plain string of its parent, not an expression: a definition's name, an
// attribute's member, a keyword's or parameter's name, an alias.
template <class FieldOf>
bool is_name_position(const SymbolFacts& parent, FieldOf& field_of) {
  // In `a.b` the attribute node opens one level, `a` opens a second below it and `b` opens none.
  // The field `attribute` is tested only below an attribute node, while `name` and `alias` count
  // below whatever parent they have.
  const Fields& f = fields();
  if (parent.named == Named::kAttribute && in_field(field_of, f.attribute)) {
    return true;
  }
  if (in_field(field_of, f.name) || in_field(field_of, f.alias)) {
    return true;
  }
  return parent.name_parent;
}

// The level rules. `field_of()` gives the id of the field the node stands in (0 for none); it is
// asked only by the few rules that look at the field, since most nodes never need it.
template <class FieldOf>
NodeLevel level_of(TSNode node, TSNode parent, FieldOf&& field_of, bool parent_in_pattern) {
  // Tokens such as `(` or `and` open no level and hand the pattern state on unchanged.
  if (!ts_node_is_named(node)) {
    return {0, parent_in_pattern};
  }
  const SymbolFacts& node_facts = facts_of(node);
  const SymbolFacts& parent_facts = facts_of(parent);
  const Named type = node_facts.named;
  const Named ptype = parent_facts.named;
  if (type == Named::kCasePattern) {
    const TSNode child = ts_node_named_child(node, 0);
    // The case_pattern node and a structural pattern directly inside it are one pattern, so the
    // child takes the level. Around a plain value or a capture name the case_pattern counts
    // itself: `case x` gives 1 for the wrapper and 0 for the name.
    const bool structural = !ts_node_is_null(child) && facts_of(child).structural;
    return {static_cast<std::uint8_t>(structural ? 0 : 1), true};
  }
  if (parent_in_pattern) {
    // A mapping key is an expression, so the pattern state is switched off and the nodes below it
    // follow the expression rules.
    if (ptype == Named::kDictPattern && in_field(field_of, fields().key)) {
      return {1, false};
    }
    // The wrapper `x=0` in `Point(x=0)` opens nothing: the name counts 0 and the value takes the
    // levels.
    if (type == Named::kKeywordPattern) {
      return {0, true};
    }
    if (node_facts.structural) {
      // `**rest` of a mapping pattern is only a name.
      if (type == Named::kSplatPattern && ptype == Named::kDictPattern) {
        return {0, true};
      }
      return {1, true};
    }
    // These identifiers are names that the pattern binds or refers to, such as `q` in `[1] as q`,
    // and not expressions.
    if (type == Named::kIdentifier &&
        (ptype == Named::kAsPattern || ptype == Named::kSplatPattern ||
         ptype == Named::kKeywordPattern || ptype == Named::kDottedName)) {
      return {0, true};
    }
    if (type == Named::kDottedName) {
      // A capture name is the pattern itself; a dotted value is an attribute access.
      return {static_cast<std::uint8_t>(ts_node_named_child_count(node) > 1 ? 1 : 0), true};
    }
    if (type == Named::kComment) {
      return {0, true};
    }
    // A value written straight into an or-pattern or a keyword pattern is a value pattern
    // around its expression.
    const bool bare = ptype == Named::kUnionPattern || ptype == Named::kKeywordPattern ||
                      ptype == Named::kClassPattern;
    // In `case 1` the case_pattern takes one level and the number another, 2 in all. In `case 1 |
    // 2` the union_pattern takes one and each number two, 3 in all, because no wrapper node stands
    // for the value pattern. Two is the most a node may add: the skip test in scan_module relies
    // on it.
    return {static_cast<std::uint8_t>(bare ? 2 : 1), false};
  }
  if (node_facts.statement) {
    // The decorated_definition has already counted one level for this definition, so a decorator
    // does not deepen the body.
    if (ptype == Named::kDecoratedDefinition && in_field(field_of, fields().definition)) {
      return {0, false};
    }
    return {1, false};
  }
  switch (type) {
    case Named::kInterpolation:
    case Named::kFormatExpression:
    case Named::kFormatSpecifier:
      return {1, false};
    case Named::kString:
      // In `'a' 'b'` the concatenated_string counts one level for the whole and its parts count
      // none.
      if (ptype == Named::kConcatenatedString) {
        return {0, false};
      }
      break;
    case Named::kIdentifier:
      return {static_cast<std::uint8_t>(is_name_position(parent_facts, field_of) ? 0 : 1), false};
    case Named::kListSplatPattern:
      // `*args` in a parameter list is only a parameter name. Elsewhere, as in `*a, b = c`, the
      // splat goes on to the general rule and opens a level.
      if (ptype == Named::kParameters || ptype == Named::kLambdaParameters) {
        return {0, false};
      }
      break;
    // Outside a case, as in `with a as b`, this node only joins a value to its target, and the two
    // count for themselves.
    case Named::kAsPattern:
      return {0, false};
    case Named::kBooleanOperator:
      // The grammar nests such chains to the left. In `a and b and c` the outer node counts 1 and
      // the inner one 0, so the three operands stand at level 2. In `a and b or c` the operators
      // differ, the inner node counts, and `a` stands at level 3.
      if (ptype == Named::kBooleanOperator && in_field(field_of, fields().left)) {
        // `a and b and c` is one operation of three operands.
        const TSNode op = ts_node_child_by_field_name(node, "operator", 8);
        const TSNode pop = ts_node_child_by_field_name(parent, "operator", 8);
        if (!ts_node_is_null(op) && !ts_node_is_null(pop) &&
            std::strcmp(ts_node_type(op), ts_node_type(pop)) == 0) {
          return {0, false};
        }
        return {1, false};
      }
      break;
    default:
      break;
  }
  if (node_facts.container) {
    return {0, false};
  }
  // What is left is taken as an expression.
  return {1, false};
}

}  // namespace

// A kTooDeep error carries no message or position, so its text names the limit and leaves those
// members unread.
std::string PythonParseError::text() const {
  if (kind == Kind::kTooDeep) {
    return fmt::format(
        "could not be analysed: statements or expressions nest deeper than {} levels",
        max_nesting_depth);
  }
  return fmt::format("syntax error at {}:{}: {}", line, column, message);
}

// Takes over the tree, which the destructor deletes. The nodes in statements_ point into that
// tree, so a copy of one must not be used after the module is gone.
PythonModule::PythonModule(std::string_view text, TSTree* tree) : text_(text), tree_(tree) {
  const TSNode root = ts_tree_root_node(tree_);
  statements_ = named_children(root);
}

// Emptying the source's pointer leaves a single owner, so the tree is deleted once. The tree
// itself stays where it is, and the moved nodes still point to it.
PythonModule::PythonModule(PythonModule&& other) noexcept
    : text_(other.text_),
      tree_(std::exchange(other.tree_, nullptr)),
      statements_(std::move(other.statements_)) {}

PythonModule& PythonModule::operator=(PythonModule&& other) noexcept {
  // Without this test a self-move would delete the tree that the module goes on using. The old
  // tree has to be freed before tree_ is overwritten, or it would leak.
  if (this != &other) {
    if (tree_ != nullptr) {
      ts_tree_delete(tree_);
    }
    text_ = other.text_;
    tree_ = std::exchange(other.tree_, nullptr);
    statements_ = std::move(other.statements_);
  }
  return *this;
}

PythonModule::~PythonModule() {
  if (tree_ != nullptr) {
    ts_tree_delete(tree_);
  }
}

// Not to be called on a module that was moved from, since its tree pointer is null.
TSNode PythonModule::root() const {
  return ts_tree_root_node(tree_);
}

// Applies the same rules as scan_module for a caller that knows the field by name rather than
// through a cursor. A null `field` means that the node stands in no field.
NodeLevel node_level(TSNode node, TSNode parent, const char* field, bool parent_in_pattern) {
  const TSFieldId id = field == nullptr ? TSFieldId{0} : field_id(field);
  return level_of(
      node, parent, [id] { return id; }, parent_in_pattern);
}

namespace {

// The syntax problem a node stands for, or an empty text.
std::string problem_of(TSNode node, std::string_view text) {
  // A missing node is a token that the parser put in to recover, and its type is the token that
  // was expected: a lost bracket reads as "expected ')'".
  if (ts_node_is_missing(node)) {
    return fmt::format("expected '{}'", ts_node_type(node));
  }
  if (ts_node_is_error(node)) {
    return "invalid syntax";
  }
  // The flag only narrows the candidates; python3_refusal then looks at the node itself and may
  // still accept it, as with `print >> f, x`.
  if (facts_of(node).may_refuse) {
    if (const char* refusal = python3_refusal(node, text)) {
      return refusal;
    }
  }
  return {};
}

// One walk over the tree for both checks: the first syntax problem in document order, and
// whether a node lies deeper than the limit. A syntax problem wins; once the limit is passed the
// walk goes on looking for problems only.
std::optional<PythonParseError> scan_module(const PythonModule& module) {
  // One entry for each ancestor of the cursor's node, with the root at the bottom. `level` and
  // `in_pattern` are what level_of gave that ancestor, and its children build on them.
  struct Open {
    std::uint32_t level;
    bool in_pattern;
    TSNode node;
  };
  const TSNode root = module.root();
  const std::string_view text = module.text();
  // With this flag set the walk enters each node that has children, because an error or missing
  // node may lie in any subtree.
  const bool has_errors = ts_node_has_error(root);
  // In a tree without errors the only problems are the refused constructs, and each of them
  // holds one of these words: a subtree whose span holds none needs no look for them.
  static constexpr std::string_view kRefusalWords[] = {"print", "exec", "`", "<>"};
  // A match inside a string or a longer name only makes the walk look into that subtree. The
  // refusal itself rests on node types, so it costs time but does not change the result.
  const internal::WordStarts refusal_words(text, kRefusalWords);
  std::vector<Open> open{{0, false, root}};
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  bool too_deep = false;
  std::optional<PythonParseError> found;
  // Whether the walk must look below a node. Each node adds at most two levels, so a subtree of
  // n visible nodes lies at most 2 (n - 1) levels below its top.
  const auto enters = [&](TSNode node, std::uint32_t level) {
    if (has_errors ||
        refusal_words.starts_within(ts_node_start_byte(node), ts_node_end_byte(node))) {
      return true;
    }
    if (too_deep) {
      return false;
    }
    // The count includes the node itself, hence the - 1. At level 10 a subtree of 400 nodes
    // reaches at most 10 + 2 * 399 = 808 and is skipped, while one of 500 could reach 10 + 2 * 499
    // = 1008 and is entered.
    const std::uint64_t below = ts_node_descendant_count(node) - 1;
    return std::uint64_t{level} + 2 * below > max_nesting_depth;
  };
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    while (true) {
      const TSNode node = ts_tree_cursor_current_node(&cursor);
      // The walk visits a parent before its children and siblings from left to right, so the first
      // problem met is the first in the document.
      if (has_errors || facts_of(node).may_refuse) {
        if (std::string problem = problem_of(node, text); !problem.empty()) {
          // The line index is built here and not up front, because it is needed once at most: the
          // walk ends at this problem.
          const auto at = LineIndex(text).position(ts_node_start_byte(node));
          found = PythonParseError{PythonParseError::Kind::kSyntax, std::move(problem), at.line,
                                   at.column};
          break;
        }
      }
      std::uint32_t level = 0;
      bool in_pattern = false;
      // Past the limit, levels no longer matter. The zeros pushed below only keep the stack in
      // step with the cursor.
      if (!too_deep) {
        const Open& parent = open.back();
        const NodeLevel nl = level_of(
            node, parent.node, [&cursor] { return ts_tree_cursor_current_field_id(&cursor); },
            parent.in_pattern);
        level = parent.level + nl.levels;
        in_pattern = nl.in_pattern;
        // The root is level 0, so a node at level 1000 still passes and one at 1001 does not.
        too_deep = level > max_nesting_depth;
      }
      if (enters(node, level) && ts_tree_cursor_goto_first_child(&cursor)) {
        // Pushed only once the cursor has moved down, so that the last entry is always the parent
        // of the cursor's node.
        open.push_back({level, in_pattern, node});
        continue;
      }
      bool more = ts_tree_cursor_goto_next_sibling(&cursor);
      // Climbs until an ancestor has a next sibling. Each step up drops one entry, and once the
      // root's own entry is dropped the walk is complete.
      while (!more) {
        if (!ts_tree_cursor_goto_parent(&cursor)) {
          break;
        }
        open.pop_back();
        if (open.empty()) {
          break;
        }
        more = ts_tree_cursor_goto_next_sibling(&cursor);
      }
      if (!more) {
        break;
      }
    }
  }
  ts_tree_cursor_delete(&cursor);
  // Reported only after the walk, so that a syntax problem standing later in the text still wins.
  if (!found && too_deep) {
    found = PythonParseError{PythonParseError::Kind::kTooDeep, {}, 0, 0};
  }
  return found;
}

}  // namespace

// Walks the tree again from the start. A module with a syntax problem gives false, however deep it
// is.
bool is_too_deep(const PythonModule& module) {
  const auto problem = scan_module(module);
  return problem && problem->kind == PythonParseError::Kind::kTooDeep;
}

ParsedModule parse_python_module(std::string_view text) {
  // The null argument means that there is no earlier tree to reuse, so the text is parsed from
  // scratch. The length is passed along, so the view needs no terminating zero.
  TSTree* tree = ts_parser_parse_string(thread_parser(), nullptr, text.data(),
                                        static_cast<std::uint32_t>(text.size()));
  PythonModule module(text, tree);
  // On a problem the local module goes out of scope and frees the tree, so the error must stand on
  // its own: it holds its message as a string and no node.
  if (auto problem = scan_module(module)) {
    return std::move(*problem);
  }
  return module;
}

// The result is a view into `text`, which must be the text the node was parsed from and must
// outlive the view.
std::string_view node_text(TSNode node, std::string_view text) {
  const auto start = ts_node_start_byte(node);
  const auto end = ts_node_end_byte(node);
  // A range that does not fit the text gives an empty view, where substr would throw if the start
  // lay past the end.
  if (start > end || end > text.size()) {
    return {};
  }
  return text.substr(start, end - start);
}

bool node_is(TSNode node, std::string_view type) {
  return ts_node_type(node) == type;
}

// Goes inward in a loop, not by recursion, so hundreds of thousands of brackets use no extra
// stack: `((1))` gives the number. A null node comes back as it is.
TSNode unwrap_parentheses(TSNode node) {
  while (!ts_node_is_null(node) && type_is(node, "parenthesized_expression")) {
    TSNode inner = ts_node_named_child(node, 0);
    // Comments are named nodes and may stand before the inner expression.
    while (!ts_node_is_null(inner) && type_is(inner, "comment")) {
      inner = ts_node_next_named_sibling(inner);
    }
    // Brackets that hold no expression are returned themselves, so a node that was not null never
    // turns into a null one.
    if (ts_node_is_null(inner)) {
      break;
    }
    node = inner;
  }
  return node;
}

// Steps through the siblings with a cursor, because fetching children by index searches from the
// first child each time and would be slow on long lists. The cursor owns memory and has to be
// deleted before returning.
std::vector<TSNode> named_children(TSNode node) {
  std::vector<TSNode> out;
  const std::uint32_t count = ts_node_named_child_count(node);
  // The count includes comments, so this may reserve a little more than is filled.
  out.reserve(count);
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      const TSNode child = ts_tree_cursor_current_node(&cursor);
      if (ts_node_is_named(child) && !type_is(child, "comment")) {
        out.push_back(child);
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  ts_tree_cursor_delete(&cursor);
  return out;
}

}  // namespace aw::py
