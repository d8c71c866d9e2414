// The code layer's body walk: an explicit-stack traversal whose frames remember the scopes and
// function depth they opened, so nesting never recurses.
#include "extract-ts/code_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "extract-ts/expressions.h"
#include "extract-ts/internal/traverse.h"

namespace aw::ts {

namespace {

// The type reference an annotation names (`: Foo`, `: ns.Foo`, `: Foo<T>`), as its name text,
// from the annotation's type.
std::optional<std::string_view> type_reference_name(const Syntax& s, TSNode t) {
  Kind k = s.kind(t);
  if (k == Kind::kGenericType) {  // type arguments play no part
    t = s.field(t, Field::kName);
    k = s.kind(t);
  }
  if (k == Kind::kTypeIdentifier || k == Kind::kNestedTypeIdentifier) {
    return s.text(t);
  }
  return std::nullopt;
}

// Pushes the identifiers a pattern binds, in source order, with views of the source for names.
void push_pattern_names(CodeWalkState& state, TSNode pattern) {
  thread_local std::vector<std::string_view> names;
  thread_local std::vector<TSNode> stack;
  names.clear();
  append_pattern_names(*state.syntax, pattern, names, stack);
  for (const std::string_view name : names) {
    state.bindings.push_back({name, std::nullopt});
  }
}

// `declare_pattern_bindings` with the annotation's type already looked up. An identifier, the
// usual pattern, is bound alone with its type; the names of any other pattern get no type.
void declare_typed_bindings(CodeWalkState& state,
                            TSNode pattern,
                            TSNode annotation,
                            TSNode annotated) {
  if (state.scopes.empty() || is_null(pattern)) {
    return;
  }
  const Syntax& s = *state.syntax;
  if (s.kind(pattern) != Kind::kIdentifier) {
    push_pattern_names(state, pattern);
    return;
  }
  std::optional<NameReference> type;
  if (!is_null(annotation) && state.names != nullptr) {
    if (auto name = type_reference_name(s, annotated)) {
      type = state.names->resolve_type_name(*name);
    }
  }
  state.bindings.push_back({s.text(pattern), std::move(type)});
}

// Declares one parameter: a required or optional one by its pattern with its annotation, a rest
// pattern or any other pattern (the left side of a default) by its names alone.
void declare_parameter(CodeWalkState& state, const ParameterParts& p) {
  const Syntax& s = *state.syntax;
  if (p.kind == Kind::kRequiredParameter || p.kind == Kind::kOptionalParameter) {
    const TSNode pattern = parameter_pattern(s, p);
    if (s.kind(pattern) == Kind::kRestPattern) {
      declare_pattern_bindings(state, pattern, TSNode{});
    } else {
      declare_typed_bindings(state, pattern, p.annotation, p.annotated);
    }
  } else if (p.kind == Kind::kRestPattern) {
    declare_pattern_bindings(state, p.node, TSNode{});
  } else if (p.kind != Kind::kComment) {
    declare_pattern_bindings(
        state, p.kind == Kind::kAssignmentPattern ? s.field(p.node, Field::kLeft) : p.node,
        TSNode{});
  }
}

void declare_parameters(CodeWalkState& state, TSNode params) {
  const Syntax& s = *state.syntax;
  const std::uint32_t count = ts_node_named_child_count(params);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode p = ts_node_named_child(params, i);
    Kind k = s.kind(p);
    if (k == Kind::kRequiredParameter || k == Kind::kOptionalParameter) {
      const auto [pattern, type] = s.fields(p, {Field::kPattern, Field::kType});
      if (s.kind(pattern) == Kind::kRestPattern) {
        declare_pattern_bindings(state, pattern, TSNode{});
      } else {
        declare_pattern_bindings(state, pattern, type);
      }
    } else if (k == Kind::kRestPattern) {
      declare_pattern_bindings(state, p, TSNode{});
    } else if (k != Kind::kComment) {
      declare_pattern_bindings(state, k == Kind::kAssignmentPattern ? s.field(p, Field::kLeft) : p,
                               TSNode{});
    }
  }
}

void open_scope(CodeWalkState& state) {
  state.scopes.push_back(state.bindings.size());
}

void close_scope(CodeWalkState& state) {
  state.bindings.erase(state.bindings.begin() + static_cast<std::ptrdiff_t>(state.scopes.back()),
                       state.bindings.end());
  state.scopes.pop_back();
}

void open_function_scope(CodeWalkState& state, TSNode fn) {
  const Syntax& s = *state.syntax;
  open_scope(state);
  // `single` is the parameter of `x => ...`.
  const auto [params, single] = s.fields(fn, {Field::kParameters, Field::kParameter});
  if (!is_null(params)) {
    declare_parameters(state, params);
  } else if (!is_null(single)) {
    declare_pattern_bindings(state, single, TSNode{});
  }
}

// By symbol, whether a symbol of the grammar is a `for ... in/of` statement or a `using`
// declaration: the grammar gives these kinds no enumerator of their own, and comparing type
// names node by node costs a string compare each.
class ForInSymbols {
 public:
  explicit ForInSymbols(const Grammar& g) : language_(grammar_language(g)) {
    const std::uint32_t count = ts_language_symbol_count(language_);
    flags_.assign(count, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
      const char* name = ts_language_symbol_name(language_, static_cast<TSSymbol>(i));
      if (name != nullptr && std::strcmp(name, "for_in_statement") == 0) {
        flags_[i] = kForIn;
      } else if (name != nullptr && std::strcmp(name, "using_declaration") == 0) {
        flags_[i] = kUsing;
      }
    }
  }
  const TSLanguage* language() const { return language_; }
  bool holds(TSNode n) const {
    const TSSymbol sym = ts_node_symbol(n);
    return sym < flags_.size() ? flags_[sym] == kForIn
                               : std::strcmp(ts_node_type(n), "for_in_statement") == 0;
  }
  bool is_using_declaration(TSNode n) const {
    const TSSymbol sym = ts_node_symbol(n);
    return sym < flags_.size() ? flags_[sym] == kUsing
                               : std::strcmp(ts_node_type(n), "using_declaration") == 0;
  }

 private:
  static constexpr std::uint8_t kForIn = 1;
  static constexpr std::uint8_t kUsing = 2;
  const TSLanguage* language_;
  std::vector<std::uint8_t> flags_;
};

const ForInSymbols* for_in_symbols(const Syntax& s) {
  // Every body of a module is walked with the same grammar: the table found last is kept.
  thread_local const Grammar* last_grammar = nullptr;
  thread_local const ForInSymbols* last_table = nullptr;
  if (&s.grammar() == last_grammar) {
    return last_table;
  }
  static const std::array<ForInSymbols, 3> tables = {ForInSymbols(typescript_grammar()),
                                                     ForInSymbols(tsx_grammar()),
                                                     ForInSymbols(javascript_grammar())};
  const TSLanguage* language = grammar_language(s.grammar());
  const ForInSymbols* found = nullptr;
  for (const ForInSymbols& t : tables) {
    if (t.language() == language) {
      found = &t;
      break;
    }
  }
  last_grammar = &s.grammar();
  last_table = found;
  return found;
}

bool is_for_in(const ForInSymbols* table, TSNode n) {
  return table != nullptr ? table->holds(n)
                          : std::string_view(ts_node_type(n)) == "for_in_statement";
}

// Whether a `for (... in/of ...)` head declares its left side.
bool for_head_declares(const Syntax& s, TSNode stmt) {
  std::string_view head = s.text(stmt).substr(0, 16);
  std::size_t open = head.find('(');
  if (open == std::string_view::npos) {
    return false;
  }
  std::string_view rest = head.substr(open + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n')) {
    rest.remove_prefix(1);
  }
  return rest.substr(0, 4) == "var " || rest.substr(0, 4) == "let " ||
         rest.substr(0, 6) == "const ";
}

// `using r = f()` has no declaration node in the grammar: it comes out as an assignment with a
// `using` token, and with an annotation (`using r: T = f()`) the name sits in an ERROR child and
// the type is the assignment's left side.
void declare_using(CodeWalkState& state, TSNode assignment) {
  const Syntax& s = *state.syntax;
  if (state.scopes.empty()) {
    return;
  }
  TSNode left = s.field(assignment, Field::kLeft);
  TSNode error = s.child_of_kind(assignment, Kind::kError);
  if (!is_null(error)) {
    TSNode name = s.child_of_kind(error, Kind::kIdentifier);
    if (is_null(name)) {
      return;
    }
    std::optional<NameReference> type;
    if (s.kind(left) == Kind::kIdentifier && state.names != nullptr) {
      type = state.names->resolve_type_name(s.text(left));
    }
    state.bindings.push_back({s.text(name), std::move(type)});
    return;
  }
  if (s.kind(left) == Kind::kIdentifier) {
    state.bindings.push_back({s.text(left), std::nullopt});
  }
}

}  // namespace

TSNode parameter_pattern(const Syntax& s, const ParameterParts& p) {
  return p.pattern_found ? p.pattern : s.field(p.node, Field::kPattern);
}

void declare_pattern_bindings(CodeWalkState& state, TSNode pattern, TSNode annotation) {
  if (state.scopes.empty() || is_null(pattern)) {
    return;
  }
  const Syntax& s = *state.syntax;
  // The annotation's type is looked up only where it can give the binding a type.
  const bool typed = s.kind(pattern) == Kind::kIdentifier && !is_null(annotation) &&
                     state.names != nullptr;
  declare_typed_bindings(state, pattern, annotation,
                         typed ? first_code_child(s, annotation) : TSNode{});
}

const CodeBinding* find_binding(const CodeWalkState& state, std::string_view name) {
  for (auto b = state.bindings.rbegin(); b != state.bindings.rend(); ++b) {
    if (b->name == name) {
      return &*b;
    }
  }
  return nullptr;
}

std::optional<NameReference> resolve_member_chain_type(const CodeWalkState& state,
                                                       TSNode expression) {
  // A list of the thread's: the walk asks for the chain of every `new` and of most calls.
  thread_local std::vector<std::string_view> segments;
  if (!member_chain_views(*state.syntax, expression, segments) || state.names == nullptr) {
    return std::nullopt;
  }
  if (find_binding(state, segments.front()) != nullptr) {
    return std::nullopt;
  }
  return state.names->resolve_name_chain(segments, start_of(expression));
}

void record_call(CodeWalkState& state,
                 CallReceiver receiver,
                 std::string method,
                 std::uint32_t offset) {
  if (const auto* typed = std::get_if<ReceiverTyped>(&receiver)) {
    state.pending_dependencies.push_back({typed->type, "body", method});
  }
  state.pending_calls.push_back(
      {std::optional<std::string>(state.from), std::move(receiver), offset, std::move(method)});
}

void record_constructor_use(CodeWalkState& state, TSNode new_expression) {
  TSNode callee = state.syntax->field(new_expression, Field::kConstructor);
  if (auto ref = resolve_member_chain_type(state, callee)) {
    state.pending_dependencies.push_back({std::move(*ref), "body", std::string("constructor")});
  }
}

namespace {

// An ASCII byte of a name.
bool is_ascii_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

// Whether a text starts with a chain from a field of `this`, written without blanks:
// `this.a.b`. Every call that starts so either calls a method of a field of `this` or has a
// receiver that no chain of names from an identifier reaches.
bool starts_with_this_field_chain(std::string_view text) {
  if (text.substr(0, 5) != "this.") {
    return false;
  }
  std::size_t i = 5;
  while (i < text.size() && is_ascii_word_byte(text[i])) {
    ++i;
  }
  return i > 5 && i < text.size() && text[i] == '.';
}

}  // namespace

void record_member_call(CodeWalkState& state, TSNode call) {
  const Syntax& s = *state.syntax;
  const std::map<std::string, NameReference>& types =
      state.shared_field_types != nullptr ? *state.shared_field_types : state.field_types;
  // Such a call records only a method of a field with a declared type, called outside nested
  // functions: the usual calls on a class's own fields need no look at the tree.
  if ((state.function_depth != 0 || types.empty()) &&
      starts_with_this_field_chain(s.source().substr(start_of(call)))) {
    return;
  }
  TSNode callee = unwrap_expression(s, s.field(call, Field::kFunction));
  if (s.kind(callee) != Kind::kMemberExpression) {
    return;
  }
  const std::uint32_t offset = start_of(call);
  const auto [prop, receiver] = s.fields(callee, {Field::kProperty, Field::kObject});
  TSNode object = unwrap_expression(s, receiver);
  const Kind ok = s.kind(object);
  if (s.kind(prop) == Kind::kPrivatePropertyIdentifier) {
    if (state.function_depth == 0 && ok == Kind::kThis && state.class_name) {
      record_call(state, ReceiverThis{std::string(*state.class_name)}, std::string(s.text(prop)),
                  offset);
    }
    return;
  }
  if (s.kind(prop) != Kind::kPropertyIdentifier) {
    return;
  }
  std::string method(s.text(prop));
  if (ok == Kind::kIdentifier) {
    if (const CodeBinding* b = find_binding(state, s.text(object))) {
      if (b->type) {
        record_call(state, ReceiverTyped{*b->type}, std::move(method), offset);
      }
      return;
    }
    if (auto ref = resolve_member_chain_type(state, object)) {
      record_call(state, ReceiverTyped{std::move(*ref)}, std::move(method), offset);
    }
    return;
  }
  if (ok == Kind::kThis) {
    if (state.function_depth == 0 && state.class_name) {
      record_call(state, ReceiverThis{std::string(*state.class_name)}, std::move(method), offset);
    }
    return;
  }
  if (ok == Kind::kMemberExpression &&
      s.kind(unwrap_expression(s, s.field(object, Field::kObject))) == Kind::kThis) {
    // A chain from `this` names no type either: only a field's declared type is looked for.
    if (state.function_depth != 0 || types.empty()) {
      return;
    }
    TSNode field = s.field(object, Field::kProperty);
    Kind fk = s.kind(field);
    if (fk == Kind::kPropertyIdentifier || fk == Kind::kPrivatePropertyIdentifier) {
      auto it = types.find(std::string(s.text(field)));
      if (it != types.end()) {
        record_call(state, ReceiverTyped{it->second}, std::move(method), offset);
      }
    }
    return;
  }
  if (auto ref = resolve_member_chain_type(state, object)) {
    record_call(state, ReceiverTyped{std::move(*ref)}, std::move(method), offset);
  }
}

namespace {

// By byte: what it says of the text it ends, for the `(` that follows it.
enum ByteEnd : std::uint8_t {
  kMayEndCallee,  // an identifier's or a literal's last byte, a closing bracket, `>`, `!`, ...
  kWordByte,      // a byte of a word: the word decides
  kEndsNoCallee,  // an operator, an opening bracket or a separator
  kBlank,
  kLineBreak,
};

constexpr std::array<ByteEnd, 256> kByteEnds = [] {
  std::array<ByteEnd, 256> e{};
  for (int b = 0; b < 256; ++b) {
    const bool word = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                      b == '_' || b == '$' || b >= 0x80;
    e[static_cast<std::size_t>(b)] = word ? kWordByte : kMayEndCallee;
  }
  for (const char c : std::string_view("=,([{;:?&|^%*~<")) {
    e[static_cast<unsigned char>(c)] = kEndsNoCallee;
  }
  for (const char c : std::string_view(" \t\v\f")) {
    e[static_cast<unsigned char>(c)] = kBlank;
  }
  e['\n'] = kLineBreak;
  e['\r'] = kLineBreak;
  return e;
}();

// The source as the test of a `(` reads it: with where its line comments may start (`//`, and
// the `<!--` and `-->` that scripts also read as such), whose text could end in anything.
class ParenthesisTest {
 public:
  explicit ParenthesisTest(std::string_view source) : source_(source) {
    for (const std::string_view opener : {"//", "<!--", "-->"}) {
      for (std::size_t at = source.find(opener); at != std::string_view::npos;
           at = source.find(opener, at + 1)) {
        comments_.push_back(static_cast<std::uint32_t>(at));
      }
    }
    std::sort(comments_.begin(), comments_.end());
  }

  // Whether the `(` at `at` cannot open the arguments of a call: what stands before it cannot
  // end a callee (an operator, an opening bracket, a separator or one of the reserved words
  // below).
  bool opens_no_arguments(std::uint32_t at) const {
    const std::optional<std::uint32_t> end = text_before(at);
    if (!end || *end == 0) {
      return false;
    }
    const ByteEnd e = byte_end(*end - 1);
    if (e != kWordByte) {
      return e == kEndsNoCallee;
    }
    std::uint32_t start = *end - 1;
    while (start > 0 && *end - start <= 10 && byte_end(start - 1) == kWordByte) {
      --start;
    }
    if (!is_keyword_before_parenthesis(source_.substr(start, *end - start)) ||
        (start > 0 && byte_end(start - 1) == kWordByte)) {
      return false;
    }
    const std::optional<std::uint32_t> before = text_before(start);
    if (!before || *before == 0) {
      return before.has_value();
    }
    const char p = source_[*before - 1];
    return p != '.' && p != '#' && p != '@' && p != '/';
  }

 private:
  ByteEnd byte_end(std::uint32_t at) const {
    return kByteEnds[static_cast<unsigned char>(source_[at])];
  }

  // Where the text before `at` ends once blanks are passed over (0 when only blanks come
  // before), or none when the blanks hold a line break after a line that may hold a comment.
  std::optional<std::uint32_t> text_before(std::uint32_t at) const {
    bool new_line = false;
    for (; at > 0; --at) {
      const ByteEnd e = byte_end(at - 1);
      if (e == kLineBreak) {
        new_line = true;
      } else if (e != kBlank) {
        break;
      }
    }
    if (at > 0 && new_line && !comments_.empty()) {
      const std::size_t found = source_.find_last_of("\n\r", at - 1);
      const auto start = static_cast<std::uint32_t>(found == std::string_view::npos ? 0 : found + 1);
      const auto c = std::lower_bound(comments_.begin(), comments_.end(), start);
      if (c != comments_.end() && *c < at) {
        return std::nullopt;
      }
    }
    return at;
  }

  // The reserved words after which a `(` opens a condition, a parenthesised operand or a
  // parameter list; never a call, unless the word is a property name (`it.return(x)`).
  static bool is_keyword_before_parenthesis(std::string_view w) {
    switch (w.size()) {
      case 2:
        return w == "if" || w == "in" || w == "do";
      case 3:
        return w == "for";
      case 4:
        return w == "with" || w == "void" || w == "case" || w == "else";
      case 5:
        return w == "while" || w == "catch" || w == "throw";
      case 6:
        return w == "switch" || w == "return" || w == "typeof" || w == "delete";
      case 8:
        return w == "function";
      case 10:
        return w == "instanceof";
      default:
        return false;
    }
  }

  std::string_view source_;
  std::vector<std::uint32_t> comments_;
};

// Whether a mark is a call's opener or a `new` rather than a declaration's word.
bool is_action_mark(std::string_view source, std::uint32_t at) {
  const char c = source[at];
  return c != 'v' && c != 'l' && c != 'c' && c != 'u';
}

// The reserved words after which an operand starts.
bool is_keyword_before_operand(std::string_view w) {
  switch (w.size()) {
    case 2:
      return w == "in" || w == "of" || w == "do";
    case 4:
      return w == "case" || w == "else" || w == "void";
    case 5:
      return w == "await" || w == "yield" || w == "throw";
    case 6:
      return w == "return" || w == "typeof" || w == "delete";
    case 10:
      return w == "instanceof";
    default:
      return false;
  }
}

// Whether what stands before `at` shows that an operand starts there: nothing, a punctuator
// that ends no operand, `=>` or a reserved word such as `return`, blanks between.
bool operand_follows(std::string_view source, std::uint32_t i) {
  if (i == 0) {
    return true;
  }
  switch (source[i - 1]) {
    case '(':
    case '[':
    case '{':
    case '}':
    case ';':
    case ',':
    case '=':
    case '!':
    case '+':
    case '-':
    case '*':
    case '%':
    case '&':
    case '|':
    case '^':
    case '~':
    case '?':
    case ':':
      return true;
    case '>':
      return i >= 2 && source[i - 2] == '=';
    default:
      break;
  }
  if (!is_ascii_word_byte(source[i - 1])) {
    return false;
  }
  std::uint32_t start = i - 1;
  while (start > 0 && i - start <= 10 && is_ascii_word_byte(source[start - 1])) {
    --start;
  }
  if (start > 0) {
    const char b = source[start - 1];
    if (is_ascii_word_byte(b) || (static_cast<unsigned char>(b) & 0x80) != 0 || b == '.' ||
        b == '#' || b == '@' || b == '\\') {
      return false;
    }
  }
  return is_keyword_before_operand(source.substr(start, i - start));
}

// `operand_follows` of the text before `at` once blanks are passed over. When the blanks hold a
// line break, the line before must hold no line comment, which could hide what stands there.
bool operand_starts_at(std::string_view source, std::uint32_t at) {
  std::uint32_t i = at;
  bool new_line = false;
  for (; i > 0; --i) {
    const char c = source[i - 1];
    if (c == '\n' || c == '\r') {
      new_line = true;
    } else if (c != ' ' && c != '\t' && c != '\v' && c != '\f') {
      break;
    }
  }
  if (!operand_follows(source, i)) {
    return false;
  }
  if (new_line && i > 0) {
    // Every `//`, `<!--` and `-->` holds two slashes or two dashes side by side. The text looked
    // at starts after the last `\n`: a line that ends in a lone `\r` is looked at with the line
    // before it, which can only find more.
    const void* found = memrchr(source.data(), '\n', i);
    const std::size_t line =
        found == nullptr ? 0 : static_cast<const char*>(found) - source.data() + 1;
    const std::string_view text = source.substr(line, i - line);
    return text.find("//") == std::string_view::npos && text.find("--") == std::string_view::npos;
  }
  return true;
}

// Whether the `(` at `at` opens the arguments of a call on a chain of two names or more from
// `this` (`this.a.b(`, no blanks within) that starts the call: without field types such a
// call records nothing (see `record_member_call`). In a tree without errors, `this` starts
// the call when an operand starts there.
bool opens_quiet_field_call(std::string_view source, std::uint32_t at) {
  std::uint32_t i = at;
  std::size_t names = 0;
  for (;;) {
    const std::uint32_t end = i;
    while (i > 0 && is_ascii_word_byte(source[i - 1])) {
      --i;
    }
    if (i == end) {
      return false;
    }
    ++names;
    if (i == 0 || source[i - 1] != '.') {
      break;
    }
    --i;
  }
  if (names < 3 || source.substr(i, 5) != "this.") {
    return false;
  }
  return operand_starts_at(source, i);
}

}  // namespace

std::vector<std::uint32_t> body_marks(const SourceWords& words, std::string_view source) {
  std::vector<std::uint32_t> out;
  out.reserve(words.openers.size() + words.bounds.size() / 16);
  const ParenthesisTest test(source);
  auto opener = words.openers.begin();
  auto push_openers_before = [&](std::uint32_t end) {
    for (; opener != words.openers.end() && *opener < end; ++opener) {
      if (source[*opener] != '(' || !test.opens_no_arguments(*opener)) {
        out.push_back(*opener);
      }
    }
  };
  // Most words are told apart from the five by their length and first byte alone.
  for_each_word(words, source, [&](std::uint32_t at, std::string_view w) {
    bool mark = false;
    if (w.size() == 3) {
      const char c = w[0];
      mark = (c == 'n' && w == "new") || (c == 'v' && w == "var") || (c == 'l' && w == "let");
    } else if (w.size() == 5) {
      const char c = w[0];
      mark = (c == 'c' && w == "const") || (c == 'u' && w == "using");
    }
    if (mark) {
      push_openers_before(at);
      out.push_back(at);
    }
  });
  push_openers_before(UINT32_MAX);
  return out;
}

std::vector<std::uint32_t> body_marks(std::string_view source) {
  return body_marks(scan_source_words(source), source);
}

namespace {

// What each entered node of a body walk opened, undone when it is left.
enum Opened : std::uint8_t { kNothing, kArrowScope, kFunctionScope };

// Of each entered node of a body walk: what it opened; whether its parent's children are
// declarators of a declaration; and, for its children, where it ends and whether they can be
// passed over as a run (no error below it, and not a declaration, whose declarators are kept).
struct BodyFrame {
  std::uint32_t end;
  bool runs;
  bool outer_declaration;
  Opened opened;
};

// The stack of a body walk. Every member and function body is walked apart, so each thread
// keeps one whose room the next walk reuses; a walk that finds it taken uses its own.
struct BodyStack {
  std::vector<BodyFrame> frames;
  bool taken = false;
};

class BodyStackLease {
 public:
  BodyStackLease() {
    thread_local BodyStack kept;
    if (!kept.taken) {
      stack_ = &kept;
      kept.taken = true;
    } else {
      own_ = std::make_unique<BodyStack>();
      stack_ = own_.get();
    }
    stack_->frames.clear();
  }
  ~BodyStackLease() {
    if (!own_) {
      stack_->taken = false;
    }
  }
  BodyStackLease(const BodyStackLease&) = delete;
  BodyStackLease& operator=(const BodyStackLease&) = delete;
  std::vector<BodyFrame>& frames() const { return stack_->frames; }

 private:
  BodyStack* stack_ = nullptr;
  std::unique_ptr<BodyStack> own_;
};

// Where a body walk of `node` has nothing left to do (see `body_walk_end`). Without field
// types, the calls on chains from fields of `this` that `opens_quiet_field_call` finds record
// nothing and count for none.
std::uint32_t actions_end(const CodeWalkState& state, TSNode node) {
  const bool field_types = !(state.shared_field_types != nullptr ? *state.shared_field_types
                                                                 : state.field_types)
                                .empty();
  return body_walk_end(*state.syntax, state.marks, field_types, node);
}

// Whether the marks of a call are its opener alone, or those of a `new` its word alone or its
// word and the `(` of its arguments (the one `(` of a `new` that ends with `)`): every call
// below would hold one more. [`first`, `last`) are the marks from the node's first on.
bool only_own_marks(std::string_view source,
                    const std::uint32_t* first,
                    const std::uint32_t* last,
                    Kind k,
                    std::uint32_t start,
                    std::uint32_t end) {
  std::size_t count = 0;
  while (count < 3 && first + count < last && first[count] < end) {
    ++count;
  }
  if (k == Kind::kCallExpression) {
    return count == 1;
  }
  return count >= 1 && first[0] == start &&
         (count == 1 || (count == 2 && source[first[1]] == '(' && source[end - 1] == ')'));
}

// Whether a body is a call or `new` that holds no mark but its own, without an error: a walk
// would enter it and nothing below, and records it here instead.
bool record_lone_action(CodeWalkState& state, TSNode body) {
  const Kind k = state.syntax->kind(body);
  if ((k != Kind::kCallExpression && k != Kind::kNewExpression) || state.marks == nullptr ||
      ts_node_has_error(body)) {
    return false;
  }
  const std::vector<std::uint32_t>& marks = *state.marks;
  const std::uint32_t* last = marks.data() + marks.size();
  const std::uint32_t* first = std::lower_bound(marks.data(), last, start_of(body));
  if (!only_own_marks(state.syntax->source(), first, last, k, start_of(body), end_of(body))) {
    return false;
  }
  if (k == Kind::kNewExpression) {
    record_constructor_use(state, body);
  } else {
    record_member_call(state, body);
  }
  return true;
}

// `walk_body` of a node that is not null, with its `actions_end`, which is not 0.
void walk_until(CodeWalkState& state, TSNode node, std::uint32_t done) {
  const Syntax& s = *state.syntax;
  const ForInSymbols* for_in = for_in_symbols(s);
  const BodyStackLease lease;
  std::vector<BodyFrame>& frames = lease.frames();
  bool in_declaration = false;
  // Nodes come to `skip` in document order, so their start offsets never go down and the first
  // mark at or after the current node only moves forward.
  const std::uint32_t* marks = nullptr;
  std::size_t mark_count = 0;
  std::size_t next = 0;
  if (state.marks != nullptr) {
    marks = state.marks->data();
    mark_count = state.marks->size();
    next = static_cast<std::size_t>(std::lower_bound(marks, marks + mark_count, start_of(node)) -
                                    marks);
  }
  const std::string_view source = s.source();
  // A declarator is kept for the declaration it belongs to; a subtree with an error is kept
  // since recovery may give nodes without the text that usually comes with them. A token is
  // passed over whatever it holds: no handler acts on one. When no mark lies before the parent's
  // end either, the later siblings go with the node.
  auto skip = [&](TSNode n) {
    if (marks == nullptr) {
      return internal::Pass::kEnter;
    }
    const std::uint32_t start = start_of(n);
    if (start >= done) {
      return frames.empty() ? internal::Pass::kNode : internal::Pass::kRest;
    }
    while (next < mark_count && marks[next] < start) {
      ++next;
    }
    const std::uint32_t end = end_of(n);
    const bool holds = next < mark_count && marks[next] < end;
    if (holds) {
      // A node whose one mark is the `(` it opens with holds no call (whose own `(` or
      // backquote comes after its start), no `new` and no declaration: an argument list, a
      // parenthesised expression, an arrow with a bare body.
      const bool opening_only = marks[next] == start && source[start] == '(' &&
                                (next + 1 == mark_count || marks[next + 1] >= end) &&
                                !ts_node_has_error(n) && s.kind(n) != Kind::kVariableDeclarator;
      if (!opening_only && ts_node_child_count(n) != 0) {
        return internal::Pass::kEnter;
      }
      while (next < mark_count && marks[next] < end) {
        ++next;
      }
    }
    if (!frames.empty() && frames.back().runs &&
        (next == mark_count || marks[next] >= frames.back().end)) {
      return internal::Pass::kRest;
    }
    if (holds) {
      return internal::Pass::kNode;
    }
    return !ts_node_has_error(n) && s.kind(n) != Kind::kVariableDeclarator ? internal::Pass::kNode
                                                                           : internal::Pass::kEnter;
  };
  auto holds_only_own_marks = [&](Kind k, std::uint32_t start, std::uint32_t end) {
    return only_own_marks(source, marks + next, marks + mark_count, k, start, end);
  };
  auto enter = [&](TSNode n) {
    const Kind k = s.kind(n);
    Opened o = kNothing;
    bool declaration = false;
    switch (k) {
      case Kind::kFunctionDeclaration:
      case Kind::kFunctionExpression:
      case Kind::kGeneratorFunction:
      case Kind::kGeneratorFunctionDeclaration:
      case Kind::kMethodDefinition:
        open_function_scope(state, n);
        ++state.function_depth;
        o = kFunctionScope;
        break;
      case Kind::kArrowFunction:
        open_function_scope(state, n);
        o = kArrowScope;
        break;
      case Kind::kVariableDeclarator:
        if (in_declaration) {
          const auto [name, type] = s.fields(n, {Field::kName, Field::kType});
          declare_pattern_bindings(state, name, type);
        }
        break;
      case Kind::kAssignmentExpression:
        if (s.has_child(n, Kind::kUsingKw)) {
          declare_using(state, n);
        }
        break;
      case Kind::kNewExpression:
        record_constructor_use(state, n);
        break;
      case Kind::kCallExpression:
        record_member_call(state, n);
        break;
      case Kind::kLexicalDeclaration:
      case Kind::kVariableDeclaration:
        declaration = true;
        break;
      case Kind::kOther:
        if (is_for_in(for_in, n) && for_head_declares(s, n)) {
          declare_pattern_bindings(state, s.field(n, Field::kLeft), TSNode{});
        }
        declaration = for_in == nullptr || for_in->is_using_declaration(n);
        break;
      default:
        break;
    }
    BodyFrame frame{0, false, in_declaration, o};
    if (marks != nullptr) {
      frame.end = end_of(n);
      frame.runs = !declaration && !ts_node_has_error(n);
    }
    frames.push_back(frame);
    if (k == Kind::kLexicalDeclaration || k == Kind::kVariableDeclaration) {
      in_declaration = true;
    } else if (o != kNothing) {
      in_declaration = false;
    }
    if (frame.runs && (k == Kind::kCallExpression || k == Kind::kNewExpression)) {
      return !holds_only_own_marks(k, start_of(n), frame.end);
    }
    return true;
  };
  // Leaves the innermost entered node; true when the walk is over, the node having reached
  // `done`: every node after it starts after it.
  auto leave = [&] {
    const BodyFrame& frame = frames.back();
    const bool over = marks != nullptr && frame.end >= done;
    in_declaration = frame.outer_declaration;
    if (frame.opened != kNothing) {
      close_scope(state);
    }
    if (frame.opened == kFunctionScope) {
      --state.function_depth;
    }
    frames.pop_back();
    return over;
  };
  // The entered node's children that end at or before its first mark would all be passed over,
  // when they may go in runs.
  auto goal = [&] {
    if (marks == nullptr || !frames.back().runs) {
      return internal::kNoGoal;
    }
    return next < mark_count ? marks[next] : UINT32_MAX;
  };
  // Once `leave` says the walk is over, the nodes still entered are left here, without the
  // cursor climbing through their later children.
  internal::traverse(
      node, [&](TSNode n, const LayoutCursor&) { return enter(n); },
      [&](TSNode) { return leave(); }, skip, goal);
  while (!frames.empty()) {
    leave();
  }
}

}  // namespace

// Just past the last call opener or `new` of the body that may record something (0 when it
// holds none), since bindings only serve the calls and `new` that follow them. Recovery may give
// calls without their text: below an error the whole body is walked.
std::uint32_t body_walk_end(const Syntax& s,
                            const std::vector<std::uint32_t>* marks,
                            bool field_types,
                            TSNode body) {
  if (marks == nullptr || ts_node_has_error(body)) {
    return UINT32_MAX;
  }
  const auto first = std::lower_bound(marks->begin(), marks->end(), start_of(body));
  // A body holds a few marks: they are stepped over rather than searched.
  auto it = first;
  const std::uint32_t end = end_of(body);
  while (it != marks->end() && *it < end) {
    ++it;
  }
  const std::string_view source = s.source();
  while (it != first) {
    --it;
    if (is_action_mark(source, *it) &&
        (field_types || source[*it] != '(' || !opens_quiet_field_call(source, *it))) {
      return *it + 1;
    }
  }
  return 0;
}

void walk_body(CodeWalkState& state, TSNode node) {
  if (is_null(node)) {
    return;
  }
  if (const std::uint32_t done = actions_end(state, node); done != 0) {
    walk_until(state, node, done);
  }
}

void walk_function_in_scope(CodeWalkState& state, TSNode function) {
  walk_body(state, function);
}
void walk_arrow_in_scope(CodeWalkState& state, TSNode arrow) {
  walk_body(state, arrow);
}

void walk_class_member(CodeWalkState& state, TSNode member) {
  const Syntax& s = *state.syntax;
  const auto [code, value, params] =
      s.fields(member, {Field::kBody, Field::kValue, Field::kParameters});
  walk_class_member(state, params, is_null(code) ? value : code);
}

namespace {

// The room of a member walk's bindings and scopes. Each member is walked in a fresh state, so
// each thread keeps the lists of the last walk for the next one to take over rather than grow
// new ones; a state whose lists have room of their own, or that finds the kept ones taken,
// keeps its own.
class ScopeRoomLease {
 public:
  explicit ScopeRoomLease(CodeWalkState& state) : state_(state) {
    swapped_ = state.bindings.capacity() == 0 && state.scopes.capacity() == 0;
    if (swapped_) {
      swap_kept();
    }
  }
  ~ScopeRoomLease() {
    if (swapped_) {
      swap_kept();
    }
  }
  ScopeRoomLease(const ScopeRoomLease&) = delete;
  ScopeRoomLease& operator=(const ScopeRoomLease&) = delete;

 private:
  void swap_kept() {
    struct Kept {
      std::vector<CodeBinding> bindings;
      std::vector<std::size_t> scopes;
    };
    thread_local Kept kept;
    state_.bindings.swap(kept.bindings);
    state_.scopes.swap(kept.scopes);
  }

  CodeWalkState& state_;
  bool swapped_ = false;
};

}  // namespace

void walk_class_member(CodeWalkState& state,
                       const std::vector<ParameterParts>& parameters,
                       TSNode body) {
  const std::uint32_t done = is_null(body) ? 0 : actions_end(state, body);
  if (done != 0) {
    walk_class_member(state, parameters, body, done);
  }
  // Else the parameters would serve nothing.
}

void walk_class_member(CodeWalkState& state, TSNode parameters, TSNode body) {
  const std::uint32_t done = is_null(body) ? 0 : actions_end(state, body);
  if (done != 0) {
    walk_class_member(state, parameters, body, done);
  }
}

void walk_class_member(CodeWalkState& state,
                       const std::vector<ParameterParts>& parameters,
                       TSNode body,
                       std::uint32_t end) {
  const ScopeRoomLease room(state);
  open_scope(state);
  for (const ParameterParts& p : parameters) {
    declare_parameter(state, p);
  }
  walk_until(state, body, end);
  close_scope(state);
}

void walk_class_member(CodeWalkState& state, TSNode parameters, TSNode body, std::uint32_t end) {
  // An initialiser such as `new Map()`, the usual one that is walked at all, binds nothing.
  if (is_null(parameters) && record_lone_action(state, body)) {
    return;
  }
  const ScopeRoomLease room(state);
  open_scope(state);
  if (!is_null(parameters)) {
    declare_parameters(state, parameters);
  }
  walk_until(state, body, end);
  close_scope(state);
}

}  // namespace aw::ts
