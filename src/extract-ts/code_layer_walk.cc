#include "extract-ts/code_layer_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>

#include "extract-ts/code_walk.h"
#include "extract-ts/declarations.h"
#include "extract-ts/expressions.h"
#include "extract-ts/internal/traverse.h"

namespace aw::ts {

namespace {

// The modifier tokens of a class member, and its accessibility modifier, found in one pass over
// its children: asking for each token apart would go over them once per token.
struct MemberTokens {
  bool is_static = false;
  bool get = false;
  bool set = false;
  bool abstract = false;
  bool accessor = false;
  bool readonly = false;
  // The text of the first named `accessibility_modifier` child; empty without one.
  std::string_view accessibility;
};

MemberTokens member_tokens(const Syntax& s, TSNode n) {
  MemberTokens out;
  thread_local std::vector<TSNode> children;
  s.children_into(n, children);
  for (TSNode c : children) {
    switch (s.kind(c)) {
      case Kind::kStaticKw:
        out.is_static = true;
        break;
      case Kind::kGetKw:
        out.get = true;
        break;
      case Kind::kSetKw:
        out.set = true;
        break;
      case Kind::kAbstractKw:
        out.abstract = true;
        break;
      case Kind::kAccessorKw:
        out.accessor = true;
        break;
      case Kind::kReadonlyKw:
        out.readonly = true;
        break;
      case Kind::kAccessibilityModifier:
        if (out.accessibility.empty() && ts_node_is_named(c)) {
          out.accessibility = s.text(c);
        }
        break;
      default:
        break;
    }
  }
  return out;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// `member_tokens` read from the text before a member's key (or a parameter's pattern), where
// all its modifiers are written: in a tree without errors, a text of modifier words and `*`
// alone, with blanks between, holds them all and nothing else. False, and `out` not to be used,
// for any other text (a decorator, a comment, an escape, a word unknown here).
bool head_tokens(std::string_view head, MemberTokens& out) {
  std::size_t i = 0;
  while (i < head.size()) {
    if (is_blank(head[i]) || head[i] == '*') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < head.size() && head[end] >= 'a' && head[end] <= 'z') {
      ++end;
    }
    const std::string_view word = head.substr(i, end - i);
    i = end;
    if (word == "static") {
      out.is_static = true;
    } else if (word == "readonly") {
      out.readonly = true;
    } else if (word == "private" || word == "protected" || word == "public") {
      if (out.accessibility.empty()) {
        out.accessibility = word;
      }
    } else if (word == "get") {
      out.get = true;
    } else if (word == "set") {
      out.set = true;
    } else if (word == "abstract") {
      out.abstract = true;
    } else if (word == "accessor") {
      out.accessor = true;
    } else if (word != "override" && word != "declare" && word != "async") {
      return false;
    }
  }
  return true;
}

// Whether a member starts with its key in a tree without errors: every modifier token
// (accessibility, `static`, `get`, `readonly`, ...) and every decorator of a member is written
// before its key, so such a member has none.
bool starts_with_key(TSNode member, TSNode key) {
  return !is_null(key) && start_of(key) == start_of(member) && !ts_node_has_error(member);
}

// `member_tokens` of a member whose key is at hand, read from the text before the key where it
// tells them.
MemberTokens member_tokens(const Syntax& s, TSNode n, TSNode key) {
  if (is_null(key) || ts_node_has_error(n)) {
    return member_tokens(s, n);
  }
  MemberTokens out;
  if (start_of(key) == start_of(n)) {
    return out;
  }
  if (start_of(key) > start_of(n) && start_of(key) <= s.source().size() &&
      head_tokens(s.source().substr(start_of(n), start_of(key) - start_of(n)), out)) {
    return out;
  }
  return member_tokens(s, n);
}

std::vector<TSNode> named_children(const Syntax& s, TSNode n) {
  std::vector<TSNode> out;
  s.named_children_into(n, out);
  std::erase_if(out, [&](TSNode c) { return s.kind(c) == Kind::kComment; });
  return out;
}

// A list whose room is taken from the thread's spare lists of its type and given back, emptied,
// when it goes: the walks make lists for every class, function, member, parameter list and
// type, and a block of memory of their own each time would cost more than their use. It moves
// as a vector does; the list moved from is left without room.
template <class T>
class SpareList {
 public:
  SpareList() {
    std::vector<std::vector<T>>& lists = spare();
    if (!lists.empty()) {
      list_ = std::move(lists.back());
      lists.pop_back();
    }
  }
  ~SpareList() { give_back(); }
  SpareList(SpareList&& other) noexcept : list_(std::move(other.list_)) {}
  SpareList& operator=(SpareList&& other) noexcept {
    if (this != &other) {
      give_back();
      list_ = std::move(other.list_);
    }
    return *this;
  }

  std::vector<T>& operator*() { return list_; }
  const std::vector<T>& operator*() const { return list_; }
  std::vector<T>* operator->() { return &list_; }
  const std::vector<T>* operator->() const { return &list_; }

 private:
  void give_back() {
    if (list_.capacity() != 0) {
      list_.clear();
      spare().push_back(std::move(list_));
    }
  }
  static std::vector<std::vector<T>>& spare() {
    thread_local std::vector<std::vector<T>> lists;
    return lists;
  }
  std::vector<T> list_;
};

// The named children of a node other than comments.
void code_children_into(const Syntax& s, TSNode n, std::vector<TSNode>& out) {
  s.named_children_into(n, out);
  std::erase_if(out, [&](TSNode c) { return s.kind(c) == Kind::kComment; });
}

// `named_children` in a spare list.
class CodeChildren {
 public:
  CodeChildren(const Syntax& s, TSNode n) { code_children_into(s, n, *list_); }

  std::vector<TSNode>::const_iterator begin() const { return list_->begin(); }
  std::vector<TSNode>::const_iterator end() const { return list_->end(); }
  std::size_t size() const { return list_->size(); }
  TSNode operator[](std::size_t i) const { return (*list_)[i]; }

 private:
  SpareList<TSNode> list_;
};

// The source text of a node; empty when its range is not usable.
std::string_view slice_view(const Syntax& s, TSNode n) {
  std::string_view src = s.source();
  const std::uint32_t a = start_of(n);
  const std::uint32_t b = end_of(n);
  if (a >= b || b > src.size()) {
    return {};
  }
  auto boundary = [&](std::uint32_t i) {
    return i >= src.size() || (static_cast<unsigned char>(src[i]) & 0xC0) != 0x80;
  };
  if (!boundary(a) || !boundary(b)) {
    return {};
  }
  return src.substr(a, b - a);
}

std::string slice(const Syntax& s, TSNode n) {
  return std::string(slice_view(s, n));
}

// The type inside a type annotation, or null: its first named child other than a comment, found
// in one pass that stops there (the library's `ts_node_named_child` starts its own walk over the
// children and costs more).
TSNode annotated_type(const Syntax& s, TSNode annotation) {
  return s.first_code_child(annotation);
}

// The text of an annotation's type when the type (`annotated_type`) is already at hand; it
// views the source.
std::optional<std::string_view> type_text(const Syntax& s, TSNode annotation, TSNode type) {
  if (is_null(annotation)) {
    return std::nullopt;
  }
  return is_null(type) ? std::string_view() : slice_view(s, type);
}

std::optional<std::string_view> type_text(const Syntax& s, TSNode annotation) {
  return type_text(s, annotation, annotated_type(s, annotation));
}

// The segments of a written type name, as views of the source, into `out`; none for `this` and
// for names below it.
void type_name_segments(const Syntax& s, TSNode name, std::vector<std::string_view>& out) {
  out.clear();
  std::string_view text = s.text(name);
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\n' || part.front() == '\t' ||
                             part.front() == '\r')) {
      part.remove_prefix(1);
    }
    while (!part.empty() && (part.back() == ' ' || part.back() == '\n' || part.back() == '\t' ||
                             part.back() == '\r')) {
      part.remove_suffix(1);
    }
    if (part.empty()) {
      out.clear();
      return;
    }
    out.push_back(part);
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  if (!out.empty() && out.front() == "this") {
    out.clear();
  }
}

// The segments of names being resolved, in a list of the thread's: the walks resolve a name for
// every type they meet.
std::vector<std::string_view>& segment_buffer() {
  thread_local std::vector<std::string_view> segments;
  return segments;
}

// `resolve_dotted_name` over `count` segments, of a name written on `line`.
template <class Segment>
NameReference resolve_segments(ModuleWalkState& state,
                               const Segment* segments,
                               std::size_t count,
                               std::uint32_t line) {
  NameReference r;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      r.text += '.';
    }
    r.text += segments[i];
  }
  r.line = line;
  r.target = TargetUnbound{};
  if (count == 0) {
    return r;
  }
  const std::string first(segments[0]);
  if (std::find(state.type_parameters.begin(), state.type_parameters.end(), first) !=
      state.type_parameters.end()) {
    return r;
  }
  // The enclosing namespaces from the innermost out; outside them the name is looked up as it
  // is, and the target written is the whole dotted name.
  for (std::size_t n = state.namespace_path.size(); n > 0; --n) {
    std::string candidate;
    for (std::size_t i = 0; i < n; ++i) {
      candidate += state.namespace_path[i];
      candidate += '.';
    }
    candidate += first;
    if (state.declarations.declared.count(candidate) > 0) {
      for (std::size_t i = 1; i < count; ++i) {
        candidate += '.';
        candidate += segments[i];
      }
      r.target = TargetLocal{std::move(candidate)};
      return r;
    }
  }
  if (state.declarations.declared.count(first) > 0) {
    r.target = TargetLocal{r.text};
    return r;
  }
  auto binding = state.declarations.import_bindings.find(first);
  if (binding != state.declarations.import_bindings.end()) {
    std::vector<std::string> rest;
    rest.reserve(count - 1);
    for (std::size_t i = 1; i < count; ++i) {
      rest.emplace_back(segments[i]);
    }
    r.target = TargetImported{binding->second.specifier, binding->second.imported, std::move(rest)};
    state.code.specifiers.insert(binding->second.specifier);
  }
  return r;
}

// The name of a class or interface member key; none for a computed key that is no string. It
// views the source, or `cooked` when a string's escapes are resolved there.
std::optional<std::string_view> member_key_name(const Syntax& s, TSNode key, std::string& cooked) {
  const Kind k = s.kind(key);
  if (k == Kind::kComputedPropertyName) {
    TSNode inner = first_code_child(s, key);
    if (s.kind(inner) == Kind::kString) {
      cooked = s.string_value(inner);
      return std::string_view(cooked);
    }
    return std::nullopt;
  }
  if (k == Kind::kString || k == Kind::kStringKw) {
    cooked = s.string_value(key);
    return std::string_view(cooked);
  }
  if (is_null(key)) {
    return std::nullopt;
  }
  return s.text(key);
}

std::string_view visibility_word(const Syntax& s, const MemberTokens& tokens, TSNode key) {
  if (s.kind(key) == Kind::kPrivatePropertyIdentifier) {
    return "private";
  }
  const std::string_view w = tokens.accessibility;
  if (w == "private" || w == "protected") {
    return w;
  }
  return "public";
}

// Adapter that lets the body walk resolve names through the module's state.
class StateNames : public NameContext {
 public:
  explicit StateNames(ModuleWalk& walk) : walk_(walk) {}
  std::optional<NameReference> resolve_type_name(std::string_view name) const override {
    std::vector<std::string_view>& segments = segment_buffer();
    segments.clear();
    std::size_t start = 0;
    for (;;) {
      std::size_t dot = name.find('.', start);
      segments.push_back(name.substr(start, dot == std::string_view::npos ? dot : dot - start));
      if (dot == std::string_view::npos) {
        break;
      }
      start = dot + 1;
    }
    return resolve_segments(
        walk_.state, segments.data(), segments.size(), walk_.state.lines->line(0));
  }
  std::optional<NameReference> resolve_name_chain(std::span<const std::string_view> segments,
                                                  std::uint32_t offset) const override {
    return resolve_segments(walk_.state, segments.data(), segments.size(),
                            walk_.state.lines->line(offset));
  }

 private:
  ModuleWalk& walk_;
};

struct BodyResult {
  std::vector<PendingDependency> dependencies;
  std::vector<PendingCall> calls;
};

// The parts of a function or method the code layer reads, each looked up once.
struct FunctionParts {
  TSNode node;
  TSNode parameters;
  TSNode return_type;
  TSNode returned;  // the type the return annotation names
  TSNode type_parameters;
  TSNode body;
  SpareList<ParameterParts> params;  // the parameters' named children other than comments
  TSNode name{};
};

// Whether the parts of a function's parameters include what they bind, or leave it to be looked
// up where it is needed.
enum class Patterns : std::uint8_t { kFound, kLater };

FunctionParts function_parts(const Syntax& s, TSNode fn, Patterns patterns = Patterns::kLater) {
  const auto [name, parameters, return_type, type_parameters, body] = s.fields(
      fn,
      {Field::kName, Field::kParameters, Field::kReturnType, Field::kTypeParameters, Field::kBody});
  FunctionParts parts{
      fn, parameters, return_type, annotated_type(s, return_type), type_parameters, body, {}, name};
  for (TSNode p : CodeChildren(s, parts.parameters)) {
    // What a parameter binds lies inside a hidden child of it: the lookup of both fields costs
    // much more than the type's alone.
    if (patterns == Patterns::kLater) {
      const TSNode annotation = s.field(p, Field::kType);
      parts.params->push_back(
          ParameterParts{p, s.kind(p), annotation, annotated_type(s, annotation), {}, false});
      continue;
    }
    const auto [annotation, pattern] = s.fields(p, {Field::kType, Field::kPattern});
    parts.params->push_back(
        ParameterParts{p, s.kind(p), annotation, annotated_type(s, annotation), pattern, true});
  }
  return parts;
}

// `parameter_type_texts` of a function whose parameters are at hand, as a member holds them.
model::TextList parameter_type_texts(const Syntax& s, const FunctionParts& fn) {
  model::TextList out;
  bool any = false;
  for (const ParameterParts& p : *fn.params) {
    if (p.kind != Kind::kRequiredParameter && p.kind != Kind::kOptionalParameter) {
      continue;
    }
    auto text = type_text(s, p.annotation, p.annotated);
    any = any || text.has_value();
    // Through the thread's recent texts, as the types members return: a few types are named by
    // most parameters.
    const std::string_view written = text.value_or(std::string_view());
    out.push_back(written.empty() ? model::SharedString()
                                  : model::SharedString(recent_text(written)));
  }
  if (!any) {
    out.clear();
  }
  return out;
}

// Where the walk of a member's body or initialiser `code` is done (`body_walk_end`); 0 when
// there is nothing to walk. `fields` are the class's field types.
std::uint32_t member_walk_end(ModuleWalk& walk,
                              TSNode code,
                              const std::map<std::string, NameReference>* fields) {
  if (is_null(code)) {
    return 0;
  }
  return body_walk_end(walk.syntax, &walk.state.body_marks, fields != nullptr && !fields->empty(),
                       code);
}

// The body a walk of a function or method reads: the initializer where there is no body.
TSNode member_code(const Syntax& s, const FunctionParts& member) {
  return is_null(member.body) ? s.field(member.node, Field::kValue) : member.body;
}

// Walks a function, method or initializer body `code` up to its `member_walk_end` (not 0) in a
// fresh scope at function depth zero.
BodyResult walk_member_body(ModuleWalk& walk,
                            const FunctionParts& member,
                            TSNode code,
                            std::uint32_t end,
                            std::optional<std::string_view> class_name,
                            std::optional<std::string_view> from,
                            const std::map<std::string, NameReference>* fields = nullptr) {
  StateNames names(walk);
  CodeWalkState body;
  body.syntax = &walk.syntax;
  body.names = &names;
  if (class_name) {
    body.class_name.emplace(*class_name);
  }
  if (from) {
    body.from.emplace(*from);
  }
  body.marks = &walk.state.body_marks;
  body.shared_field_types = fields;
  // Parts made without their parameters looked up (an initialiser's) give the list itself.
  if (member.params->empty()) {
    walk_class_member(body, member.parameters, code, end);
  } else {
    walk_class_member(body, *member.params, code, end);
  }
  return {std::move(body.pending_dependencies), std::move(body.pending_calls)};
}

// The place of a byte offset, with the module's language and path, as `location_at` gives it.
model::Location place_at(ModuleWalk& walk, std::uint32_t offset) {
  ModuleWalkState& st = walk.state;
  const auto [line, column] = st.lines->line_column(offset);
  // Every place in the module shares one copy of its path: it is looked at once per walk.
  if (!walk.file_shared) {
    if (!st.shared_file || *st.shared_file != st.code.file) {
      st.shared_file = st.code.file;
    }
    walk.file_shared = true;
  }
  return model::Location{st.language, st.shared_file, line, column};
}

void add_calls(ModuleWalk& walk, std::vector<PendingCall>& calls, std::string_view from) {
  for (PendingCall& c : calls) {
    walk.state.code.calls.push_back(FileCall{c.from ? std::move(*c.from) : std::string(from),
                                             std::move(c.receiver), std::move(c.method),
                                             place_at(walk, c.offset)});
  }
}

void append_all(std::vector<PendingDependency>& to, std::vector<PendingDependency>&& from) {
  if (to.empty()) {
    to.swap(from);
    return;
  }
  for (PendingDependency& d : from) {
    to.push_back(std::move(d));
  }
}

// Signature dependencies of each parameter's annotation, then of the return type.
void signature_dependencies(ModuleWalk& walk,
                            const FunctionParts& fn,
                            std::vector<PendingDependency>& out) {
  for (const ParameterParts& p : *fn.params) {
    if (!is_null(p.annotation)) {
      collect_type_dependencies(walk, p.annotated, "signature", out);
    }
  }
  if (!is_null(fn.return_type)) {
    collect_type_dependencies(walk, fn.returned, "signature", out);
  }
}

// A function whose parts are at hand.
void walk_function(ModuleWalk& walk,
                   const FunctionParts& parts,
                   const std::string& name,
                   const std::string& qualified,
                   std::uint32_t offset,
                   std::optional<std::string_view> visibility) {
  ModuleWalkState& st = walk.state;
  const Syntax& s = walk.syntax;
  std::string_view v = visibility ? *visibility : visibility_of(st, qualified);
  PendingType type{new_type_element(st, qualified, name, "function", offset, v), {}, {}, {}};
  const std::size_t depth = push_type_parameters(walk, parts.type_parameters);
  if (st.typescript) {
    type.element.is_generic = !is_null(parts.type_parameters);
  }
  signature_dependencies(walk, parts, type.dependencies);
  const TSNode code = member_code(s, parts);
  if (const std::uint32_t end = member_walk_end(walk, code, nullptr); end != 0) {
    BodyResult body = walk_member_body(walk, parts, code, end, std::nullopt, std::nullopt);
    append_all(type.dependencies, std::move(body.dependencies));
  }
  st.type_parameters.resize(depth);
  add_pending_type(st, std::move(type));
}

bool is_class_kind(Kind k) {
  return k == Kind::kClassDeclaration || k == Kind::kClass || k == Kind::kAbstractClassDeclaration;
}
bool is_function_kind(Kind k) {
  return k == Kind::kFunctionDeclaration || k == Kind::kFunctionExpression ||
         k == Kind::kGeneratorFunction || k == Kind::kGeneratorFunctionDeclaration;
}

// `namespace A.B { }`: the dotted name's parts.
std::vector<std::string> namespace_parts(const Syntax& s, TSNode name) {
  std::vector<std::string> parts;
  TSNode x = name;
  while (s.kind(x) == Kind::kNestedIdentifier || s.kind(x) == Kind::kMemberExpression) {
    parts.emplace_back(s.text(s.field(x, Field::kProperty)));
    x = s.field(x, Field::kObject);
  }
  parts.emplace_back(s.text(x));
  std::reverse(parts.begin(), parts.end());
  return parts;
}

// A namespace still open in the module walk: the statements left and the path's length to cut
// back to when they are done.
struct OpenBlock {
  std::vector<TSNode> statements;
  std::size_t next = 0;
  std::size_t path_length = 0;
};

class ModuleWalker {
 public:
  explicit ModuleWalker(ModuleWalk& walk) : walk_(walk), s_(walk.syntax), st_(walk.state) {}

  void run(const std::vector<TSNode>& statements) {
    open_.push_back({statements, 0, st_.namespace_path.size()});
    while (!open_.empty()) {
      OpenBlock& top = open_.back();
      if (top.next >= top.statements.size()) {
        st_.namespace_path.resize(top.path_length);
        open_.pop_back();
        continue;
      }
      TSNode stmt = top.statements[top.next++];
      statement(stmt);
    }
  }

 private:
  void statement(TSNode stmt) {
    Kind k = s_.kind(stmt);
    if (k == Kind::kExpressionStatement &&
        s_.kind(first_code_child(s_, stmt)) == Kind::kInternalModule) {
      declaration(first_code_child(s_, stmt), TSNode{});
      return;
    }
    if (k == Kind::kExportStatement) {
      TSNode decl = s_.field(stmt, Field::kDeclaration);
      if (is_default_export(stmt, decl)) {
        if (st_.namespace_path.empty()) {
          default_export(stmt, decl);
        }
        return;
      }
      if (!is_null(decl)) {
        declaration(decl, stmt);
      }
      return;
    }
    declaration(stmt, TSNode{});
  }

  // Whether an export statement has the `default` token. It is written before the declaration,
  // so in a tree without errors only the text before the declaration need be looked at.
  bool is_default_export(TSNode stmt, TSNode decl) const {
    if (!is_null(decl) && !ts_node_has_error(stmt)) {
      const std::string_view before =
          s_.source().substr(start_of(stmt), start_of(decl) - start_of(stmt));
      if (before.find("default") == std::string_view::npos) {
        return false;
      }
    }
    return s_.has_child(stmt, Kind::kDefaultKw);
  }

  void default_export(TSNode stmt, TSNode decl) {
    TSNode node = is_null(decl) ? s_.field(stmt, Field::kValue) : decl;
    Kind k = s_.kind(node);
    if (k == Kind::kInterfaceDeclaration) {
      walk_interface_declaration(walk_, node);
      return;
    }
    if (!is_class_kind(k) && !is_function_kind(k)) {
      return;
    }
    TSNode name_node = s_.field(node, Field::kName);
    std::string name = is_null(name_node) ? "default" : std::string(s_.text(name_node));
    std::uint32_t offset = start_of(is_null(name_node) ? node : name_node);
    if (is_class_kind(k)) {
      walk_class_declaration(walk_, node, name, name, offset, visibility_of(st_, name),
                             std::nullopt, stmt);
    } else {
      walk_function(walk_, function_parts(s_, node), name, qualify_name(st_, name), offset,
                    std::nullopt);
    }
  }

  // `exported_by` is the export statement whose declaration `decl` is, or null.
  void declaration(TSNode decl, TSNode exported_by) {
    Kind k = s_.kind(decl);
    if (k == Kind::kAmbientDeclaration) {
      decl = first_code_child(s_, decl);
      k = s_.kind(decl);
      exported_by = TSNode{};  // the declaration's parent is the ambient one
    }
    switch (k) {
      case Kind::kLexicalDeclaration:
        if (s_.has_child(decl, Kind::kConstKw)) {
          const_declaration(decl);
        }
        return;
      case Kind::kFunctionDeclaration:
      case Kind::kGeneratorFunctionDeclaration:
      case Kind::kFunctionSignature: {
        // The name comes with the other parts.
        const FunctionParts parts = function_parts(s_, decl);
        if (!is_null(parts.name)) {
          std::string n(s_.text(parts.name));
          walk_function(walk_, parts, n, qualify_name(st_, n), start_of(parts.name),
                        std::nullopt);
        }
        return;
      }
      case Kind::kClassDeclaration:
      case Kind::kAbstractClassDeclaration: {
        const auto [name, type_parameters, body] =
            s_.fields(decl, {Field::kName, Field::kTypeParameters, Field::kBody});
        if (!is_null(name)) {
          std::string n(s_.text(name));
          std::string q = qualify_name(st_, n);
          walk_class_declaration(walk_, decl, n, q, start_of(name), visibility_of(st_, q),
                                 std::nullopt, exported_by, ClassParts{type_parameters, body});
        }
        return;
      }
      case Kind::kTypeAliasDeclaration:
        type_alias(decl);
        return;
      case Kind::kInterfaceDeclaration:
        walk_interface_declaration(walk_, decl);
        return;
      case Kind::kEnumDeclaration: {
        TSNode name = s_.field(decl, Field::kName);
        if (is_null(name)) {
          return;
        }
        std::string n(s_.text(name));
        std::string q = qualify_name(st_, n);
        PendingType type{
            new_type_element(st_, q, n, "enum", start_of(name), visibility_of(st_, q)), {}, {}, {}};
        add_pending_type(st_, std::move(type));
        return;
      }
      case Kind::kInternalModule:
      case Kind::kModule: {
        TSNode name = s_.field(decl, Field::kName);
        if (is_null(name) || s_.kind(name) == Kind::kString) {
          return;
        }
        TSNode body = s_.field(decl, Field::kBody);
        if (s_.kind(body) != Kind::kStatementBlock) {
          return;
        }
        const std::size_t before = st_.namespace_path.size();
        for (std::string& part : namespace_parts(s_, name)) {
          st_.namespace_path.push_back(std::move(part));
        }
        open_.push_back({named_children(s_, body), 0, before});
        return;
      }
      default:
        return;
    }
  }

  void type_alias(TSNode decl) {
    TSNode name = s_.field(decl, Field::kName);
    if (is_null(name)) {
      return;
    }
    std::string n(s_.text(name));
    std::string q = qualify_name(st_, n);
    TSNode tparams = s_.field(decl, Field::kTypeParameters);
    const std::size_t depth = push_type_parameters(walk_, tparams);
    PendingType type{
        new_type_element(st_, q, n, "type-alias", start_of(name), visibility_of(st_, q)),
        {},
        {},
        {}};
    type.element.is_generic = !is_null(tparams);
    collect_type_dependencies(walk_, s_.field(decl, Field::kValue), "signature", type.dependencies);
    st_.type_parameters.resize(depth);
    add_pending_type(st_, std::move(type));
  }

  void const_declaration(TSNode decl) {
    for (TSNode d : CodeChildren(s_, decl)) {
      if (s_.kind(d) != Kind::kVariableDeclarator) {
        continue;
      }
      TSNode target = s_.field(d, Field::kName);
      TSNode value = s_.field(d, Field::kValue);
      if (is_null(value) || s_.kind(target) != Kind::kIdentifier) {
        continue;
      }
      std::string n(s_.text(target));
      std::string q = qualify_name(st_, n);
      if (!dotted_name_is_known(st_.declarations, q)) {
        continue;
      }
      TSNode v = unwrap_expression(s_, value);
      Kind k = s_.kind(v);
      if (k == Kind::kArrowFunction || is_function_kind(k)) {
        walk_function(
            walk_, function_parts(s_, v), n, q, start_of(target),
            k == Kind::kArrowFunction ? std::optional<std::string_view>("public") : std::nullopt);
      } else if (k == Kind::kClass) {
        walk_class_declaration(walk_, v, n, q, start_of(target), "public", std::nullopt,
                               TSNode{});
      }
    }
  }

  ModuleWalk& walk_;
  const Syntax& s_;
  ModuleWalkState& st_;
  std::vector<OpenBlock> open_;
};

constexpr std::size_t kFirstMembers = 64;

// The number that the keys of a declaring type's members hold for its full name.
std::uint32_t member_type_number(ModuleWalk& walk, std::string_view type) {
  MemberTypes& types = walk.member_types;
  const auto [number, added] = types.numbers.find_or_add(type, types.count);
  if (added) {
    ++types.count;
  }
  return static_cast<std::uint32_t>(number);
}

// The key of a member in the state's `members_by_key`, in its buffer. The type's number has a
// fixed width, so that no two keys meet whatever bytes the names hold.
std::string_view member_key(ModuleWalkState& st,
                            std::uint32_t type,
                            std::string_view name,
                            bool is_static) {
  std::string& key = st.key_buffer;
  key.assign(reinterpret_cast<const char*>(&type), sizeof type);
  key.push_back(is_static ? '1' : '0');
  key.append(name);
  return key;
}

// How many members of one type are compared before every member is keyed instead.
constexpr std::size_t kMembersFollowed = 16;

// Finds or makes the member of a key; gives its position and whether it is new. `type` is the
// declaring type's `member_type_number`. A new member is given its name (`new_member`) before
// the next is looked for: the look-up reads the names of the members made.
std::pair<std::size_t, bool> member_slot(ModuleWalk& walk,
                                         std::uint32_t type,
                                         std::string_view name,
                                         bool is_static) {
  ModuleWalkState& st = walk.state;
  MemberTypes& types = walk.member_types;
  std::vector<PendingMember>& members = st.code.members;
  if (!types.keyed) {
    if (types.last.size() <= type) {
      types.last.resize(type + 1, MemberTypes::kNoMember);
    }
    // The names of the members followed are told apart by their hashes first: reading a
    // member's name goes to the member's record and the text it shares.
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    std::size_t followed = 0;
    for (std::uint32_t i = types.last[type]; i != MemberTypes::kNoMember;
         i = types.entries[i].previous) {
      const MemberTypes::Entry& e = types.entries[i];
      if (e.name_hash == hash && e.is_static == is_static &&
          members[i].element.name.view() == name) {
        return {i, false};
      }
      if (++followed == kMembersFollowed) {
        break;
      }
    }
    if (followed < kMembersFollowed) {
      const std::size_t at = members.size();
      types.entries.push_back({type, types.last[type], hash, is_static});
      types.last[type] = static_cast<std::uint32_t>(at);
      if (members.capacity() == 0) {
        // Room for the members of a typical module at once, rather than growing through the
        // smallest sizes and moving every member each time.
        members.reserve(kFirstMembers);
      }
      members.emplace_back();
      return {at, true};
    }
    // A type with many members: from now on every member is found by its key.
    for (std::size_t i = 0; i < types.entries.size(); ++i) {
      const MemberTypes::Entry& e = types.entries[i];
      st.members_by_key.find_or_add(
          member_key(st, e.type, members[i].element.name.view(), e.is_static), i);
    }
    types.keyed = true;
    types.entries = {};
    types.last = {};
  }
  const auto [at, fresh] =
      st.members_by_key.find_or_add(member_key(st, type, name, is_static), members.size());
  if (fresh) {
    if (members.capacity() == 0) {
      members.reserve(kFirstMembers);
    }
    members.emplace_back();
  }
  return {at, fresh};
}

using ts::recent_text;

model::SharedText recent_text(const std::optional<std::string_view>& text) {
  return text ? recent_text(*text) : model::SharedText();
}

// A member of `type`, whose name it shares with the type's other members and with the type,
// made in the new slot `at` (see `member_slot`).
model::MemberElement& new_member(ModuleWalk& walk,
                                 std::size_t at,
                                 const model::SharedString& type,
                                 std::string_view name,
                                 std::string_view kind,
                                 std::uint32_t offset,
                                 std::string_view visibility) {
  model::MemberElement& m = walk.state.code.members[at].element;
  m.declaring_type = type;
  m.name = name.empty() ? model::SharedString() : model::SharedString(recent_text(name));
  m.set_kind(kind);
  m.location = place_at(walk, offset);
  m.set_visibility(visibility);
  // The full name is the declaring type's name, "." and the member's, which the record holds.
  if (type.empty()) {
    m.set_full_name("." + std::string(name));
  } else {
    m.full_name_form = model::FullNameForm::kDotted;
  }
  return m;
}

void merge_accessor_into_member(std::vector<PendingMember>& members,
                                std::size_t at,
                                bool getter,
                                std::string_view visibility,
                                std::optional<std::string_view> text) {
  if (at >= members.size()) {
    return;
  }
  model::MemberElement& m = members[at].element;
  if (getter) {
    m.set_getter(model::Accessor{std::string(visibility)});
    m.is_readonly = !m.setter().has_value();
  } else {
    m.set_setter(model::Accessor{std::string(visibility)});
    m.is_readonly = false;
  }
  if (!m.return_type) {
    m.return_type = recent_text(text);
  }
}

void append_member_dependencies(std::vector<PendingMember>& members,
                                std::size_t at,
                                std::vector<PendingDependency>&& deps) {
  if (at < members.size()) {
    append_all(members[at].dependencies, std::move(deps));
  }
}

// Type arguments of a heritage clause, as "generic-argument" dependencies.
void type_argument_dependencies(ModuleWalk& walk,
                                TSNode arguments,
                                std::vector<PendingDependency>& out) {
  for (TSNode a : CodeChildren(walk.syntax, arguments)) {
    collect_type_dependencies(walk, a, "generic-argument", out);
  }
}

// The name and type arguments of a heritage type (`Foo`, `ns.Foo`, `Foo<T>`).
std::pair<TSNode, TSNode> heritage_parts(const Syntax& s, TSNode type) {
  if (s.kind(type) == Kind::kGenericType) {
    return {s.field(type, Field::kName), s.field(type, Field::kTypeArguments)};
  }
  return {type, TSNode{}};
}

// Whether the source holds an `@` sign in [from, to).
bool holds_at_sign(ModuleWalk& walk, std::uint32_t from, std::uint32_t to) {
  if (!walk.at_signs_found) {
    const std::string_view source = walk.syntax.source();
    for (std::size_t at = source.find('@'); at != std::string_view::npos;
         at = source.find('@', at + 1)) {
      walk.at_signs.push_back(static_cast<std::uint32_t>(at));
    }
    walk.at_signs_found = true;
  }
  const auto it = std::lower_bound(walk.at_signs.begin(), walk.at_signs.end(), from);
  return it != walk.at_signs.end() && *it < to;
}

// The decorators written as direct children of a node.
void own_decorators(ModuleWalk& walk, TSNode n, std::vector<TSNode>& out) {
  const Syntax& s = walk.syntax;
  // Every decorator starts with `@` inside the node's text (in a tree with errors the text may
  // not tell, and the children are looked at).
  if (!ts_node_has_error(n) &&
      (s.text(n).empty() || !holds_at_sign(walk, start_of(n), end_of(n)))) {
    return;
  }
  for (TSNode c : CodeChildren(s, n)) {
    if (s.kind(c) == Kind::kDecorator) {
      out.push_back(c);
    }
  }
}

// The text of one decorator argument: a boolean's word, a string's value, else its source.
std::string argument_text(const Syntax& s, TSNode arg) {
  switch (s.kind(arg)) {
    case Kind::kTrue:
      return "true";
    case Kind::kFalse:
      return "false";
    default:
      break;
  }
  if (s.kind(arg) == Kind::kString) {
    return s.string_value(arg);
  }
  return slice(s, arg);
}

}  // namespace

void decorators_to_attributes(ModuleWalk& walk,
                              const std::vector<TSNode>& decorators,
                              std::string_view target,
                              std::vector<PendingDependency>& out) {
  const Syntax& s = walk.syntax;
  for (TSNode d : decorators) {
    TSNode expr = unwrap_expression(s, first_code_child(s, d));
    TSNode callee = expr;
    std::vector<std::string> arguments;
    if (s.kind(expr) == Kind::kCallExpression) {
      callee = s.field(expr, Field::kFunction);
      for (TSNode a : named_children(s, s.field(expr, Field::kArguments))) {
        arguments.push_back(argument_text(s, a));
      }
    }
    NameReference ref = member_chain_reference(walk, callee);
    PendingAttribute attribute;
    attribute.element.target = target;
    attribute.element.attribute_type = ref.text;
    attribute.element.arguments = std::move(arguments);
    attribute.element.location = place_at(walk, start_of(expr));
    attribute.attribute = ref;
    walk.state.code.attributes.push_back(std::move(attribute));
    out.push_back(PendingDependency{std::move(ref), "attribute", std::nullopt});
  }
}

namespace {

// What the look-up of a class's field types found of one of its elements, for the element's
// own walk: a field's parts, or a constructor's.
struct ElementParts {
  bool field = false;  // the six nodes of a field are set
  TSNode named{};
  TSNode property{};
  TSNode annotation{};
  TSNode value{};
  TSNode parameters{};
  TSNode body{};
  TSNode annotated{};  // the type the annotation names
  std::optional<FunctionParts> constructor;
  // `parameter_modifiers` of its parameters
  std::vector<std::pair<bool, std::string_view>> modifiers;
  std::optional<MemberTokens> tokens;  // a field's `member_tokens`, once looked up
};

// A class being walked; nested class expressions of static properties wait on the stack.
struct ClassFrame {
  TSNode node;
  TSNode exported_by{};  // see `walk_class_declaration`
  std::optional<ClassParts> class_parts;  // when the walk that found the class looked them up
  std::string name;
  std::string qualified;
  std::uint32_t offset;
  std::string visibility;
  std::optional<std::string> enclosing;
  // Filled when the frame is entered.
  bool entered = false;
  std::size_t depth = 0;
  PendingType type;
  std::uint32_t member_type = 0;  // the `member_type_number` of the class's full name
  SpareList<TSNode> elements;
  SpareList<ElementParts> parts;  // beside `elements`: what the look-up of field types found
  std::size_t next = 0;
  bool mutable_seen = false;
  std::vector<TSNode> decorators;  // written before the next member
  std::map<std::string, NameReference> field_types;
};

// Whether a method's key may name the constructor: its text holds the word, or an escape that
// a string key may spell it with.
bool may_be_constructor(const Syntax& s, TSNode method) {
  const std::string_view text = s.text(method);
  // The key is written before the `(` of the parameters, which no key that names the
  // constructor holds: the text before the first `(` is enough, unless a decorator or a
  // comment, which may hold one, stands there.
  std::string_view head(text.data(), std::min(text.find('('), text.size()));
  if (head.find('@') != std::string_view::npos || head.find('/') != std::string_view::npos) {
    head = text;
  }
  return head.find("constructor") != std::string_view::npos ||
         head.find('\\') != std::string_view::npos;
}

class ClassWalker {
 public:
  // The frames' room is the thread's, kept from one class to the next, unless a walk that is
  // still going holds it.
  explicit ClassWalker(ModuleWalk& walk)
      : walk_(walk), s_(walk.syntax), st_(walk.state), frames_(lend_frames()) {}
  ~ClassWalker() {
    if (&frames_ == &kept_frames()) {
      kept_taken() = false;
    }
  }
  ClassWalker(const ClassWalker&) = delete;
  ClassWalker& operator=(const ClassWalker&) = delete;

  // Walks the class that `make` describes in a frame made in place.
  template <class Make>
  void run(Make&& make) {
    make(frames_.emplace_back());
    while (!frames_.empty()) {
      ClassFrame& f = frames_.back();
      if (!f.entered) {
        enter(f);
        continue;
      }
      if (f.next < f.elements->size()) {
        const std::size_t i = f.next++;
        element(frames_.size() - 1, (*f.elements)[i], (*f.parts)[i]);
        continue;
      }
      finish(f);
      frames_.pop_back();
    }
  }

 private:
  void enter(ClassFrame& f) {
    f.entered = true;
    if (!f.class_parts) {
      const auto [type_parameters, class_body] =
          s_.fields(f.node, {Field::kTypeParameters, Field::kBody});
      f.class_parts = ClassParts{type_parameters, class_body};
    }
    const TSNode tparams = f.class_parts->type_parameters;
    const TSNode body = f.class_parts->body;
    f.depth = push_type_parameters(walk_, tparams);
    // The frame's element is fresh: it is filled where it stands, not made and moved in.
    model::TypeElement& e = f.type.element;
    fill_type_element(e, st_, f.qualified, f.name, "class", f.offset, f.visibility);
    f.member_type = member_type_number(walk_, e.full_name);
    e.is_nested = f.enclosing.has_value();
    e.set_nested_in(f.enclosing);
    // The modifiers and the heritage of a class are written before its body: in a tree without
    // errors, a word missing from the text before the body is a token the class lacks.
    const bool plain = !is_null(body) && !ts_node_has_error(f.node);
    const std::string_view head =
        plain ? s_.source().substr(start_of(f.node), start_of(body) - start_of(f.node))
              : std::string_view();
    auto lacks = [&](std::string_view word) {
      return plain && head.find(word) == std::string_view::npos;
    };
    if (st_.typescript) {
      e.is_abstract = s_.kind(f.node) == Kind::kAbstractClassDeclaration ||
                      (!lacks("abstract") && s_.has_child(f.node, Kind::kAbstractKw));
      e.is_generic = !is_null(tparams);
    }
    // The thread's room for a class's decorators, kept from one class to the next: nothing
    // read here walks another class while it is held.
    thread_local std::vector<TSNode> decorators;
    decorators.clear();
    // The decorators of an export statement are written before the class it exports: without
    // an `@` before the class, in a tree without errors, there are none.
    if (!is_null(f.exported_by) && (holds_at_sign(walk_, 0, start_of(f.node)) ||
                                    ts_node_has_error(ts_tree_root_node(f.node.tree)))) {
      own_decorators(walk_, f.exported_by, decorators);
    }
    own_decorators(walk_, f.node, decorators);
    if (!decorators.empty()) {
      decorators_to_attributes(walk_, decorators, e.full_name, f.type.dependencies);
    }
    const TSNode heritage = lacks("extends") && lacks("implements")
                                ? TSNode{}
                                : s_.child_of_kind(f.node, Kind::kClassHeritage);
    if (!is_null(heritage) &&
        is_null(s_.child_of_kind(heritage, Kind::kExtendsClause)) &&
        is_null(s_.child_of_kind(heritage, Kind::kImplementsClause))) {
      // The JavaScript grammar holds the `extends` expression directly.
      f.type.base = member_chain_reference(walk_, first_code_child(s_, heritage));
      f.type.dependencies.push_back({*f.type.base, "inherits", std::nullopt});
    }
    if (!is_null(heritage)) {
      for (TSNode clause : CodeChildren(s_, heritage)) {
        const Kind ck = s_.kind(clause);
        if (ck == Kind::kExtendsClause) {
          const auto [value, type_arguments] =
              s_.fields(clause, {Field::kValue, Field::kTypeArguments});
          f.type.base = member_chain_reference(
              walk_, is_null(value) ? first_code_child(s_, clause) : value);
          type_argument_dependencies(walk_, type_arguments, f.type.dependencies);
          f.type.dependencies.push_back({*f.type.base, "inherits", std::nullopt});
        } else if (ck == Kind::kImplementsClause) {
          for (TSNode t : CodeChildren(s_, clause)) {
            auto [name, args] = heritage_parts(s_, t);
            NameReference r = type_name_reference(walk_, name);
            type_argument_dependencies(walk_, args, f.type.dependencies);
            f.type.dependencies.push_back({r, "implements", std::nullopt});
            f.type.interfaces.push_back(std::move(r));
          }
        }
      }
    }
    code_children_into(s_, body, *f.elements);
    collect_field_types(f);
  }

  // The type reference of an annotation whose type is a type reference, or none.
  std::optional<NameReference> annotation_reference(TSNode annotated) {
    TSNode t = annotated;
    Kind k = s_.kind(t);
    if (k == Kind::kGenericType) {
      t = s_.field(t, Field::kName);
      k = s_.kind(t);
    }
    if (k != Kind::kTypeIdentifier && k != Kind::kNestedTypeIdentifier) {
      return std::nullopt;
    }
    return type_name_reference(walk_, t);
  }

  void set_field_type(ClassFrame& f, std::string_view name, std::optional<NameReference> type) {
    if (type) {
      f.field_types[std::string(name)] = std::move(*type);
    } else if (!f.field_types.empty()) {
      f.field_types.erase(std::string(name));
    }
  }

  // The declared types of the class's fields and parameter properties; the last one wins.
  // The parts of its elements that the walk of each reads again are kept in `f.parts`.
  void collect_field_types(ClassFrame& f) {
    std::string cooked;
    f.parts->resize(f.elements->size());
    for (std::size_t i = 0; i < f.elements->size(); ++i) {
      const TSNode e = (*f.elements)[i];
      ElementParts& parts = (*f.parts)[i];
      const Kind t = s_.kind(e);
      if (t == Kind::kPublicFieldDefinition || t == Kind::kFieldDefinition) {
        const auto [named, property, annotation, value, parameters, code] =
            s_.fields(e, {Field::kName, Field::kProperty, Field::kType, Field::kValue,
                          Field::kParameters, Field::kBody});
        parts = ElementParts{true, named, property, annotation, value, parameters, code,
                             annotated_type(s_, annotation), std::nullopt, {}, std::nullopt};
        const TSNode key = is_null(named) ? property : named;
        // The field's walk reads its tokens again: they are kept.
        if (parts.tokens.emplace(member_tokens(s_, e, key)).accessor) {
          continue;
        }
        if (auto name = member_key_name(s_, key, cooked)) {
          set_field_type(f, *name, annotation_reference(parts.annotated));
        }
      } else if (t == Kind::kMethodDefinition && may_be_constructor(s_, e)) {
        // A constructor's parameters are read for what they bind: as fields and in its body.
        FunctionParts fn = function_parts(s_, e, Patterns::kFound);
        if (member_key_name(s_, fn.name, cooked) != "constructor") {
          continue;
        }
        parts.modifiers.reserve(fn.params->size());
        for (const ParameterParts& p : *fn.params) {
          const auto [readonly, modifier] = parts.modifiers.emplace_back(parameter_modifiers(p));
          if (!readonly && modifier.empty()) {
            continue;
          }
          if (s_.kind(p.pattern) == Kind::kIdentifier) {
            set_field_type(f, s_.text(p.pattern), annotation_reference(p.annotated));
          }
        }
        parts.constructor = std::move(fn);
      }
    }
  }

  // Whether a parameter has `readonly`, and the text of its accessibility modifier (empty
  // without one). Both are written before what it binds.
  std::pair<bool, std::string_view> parameter_modifiers(const ParameterParts& p) const {
    const MemberTokens tokens = member_tokens(s_, p.node, parameter_pattern(s_, p));
    return {tokens.readonly, tokens.accessibility};
  }

  void finish(ClassFrame& f) {
    if (st_.typescript) {
      f.type.element.immutable = !f.mutable_seen;
    }
    st_.type_parameters.resize(f.depth);
    add_pending_type(st_, std::move(f.type));
  }

  // A method, constructor or accessor named `name`: its signature and body dependencies, and
  // its calls.
  void member_body(const model::SharedString& class_type,
                   std::size_t at,
                   const FunctionParts& fn,
                   std::string_view name,
                   const std::vector<TSNode>& decorators) {
    const std::string_view class_name = class_type;
    const std::size_t d = push_type_parameters(walk_, fn.type_parameters);
    std::vector<PendingDependency> deps;
    if (!decorators.empty()) {
      decorators_to_attributes(walk_, decorators, full_name_of(class_type, name), deps);
    }
    signature_dependencies(walk_, fn, deps);
    const std::map<std::string, NameReference>& fields = fields_of(class_name);
    if (const std::uint32_t end = member_walk_end(walk_, fn.body, &fields); end != 0) {
      const std::string_view full_name = full_name_of(class_type, name);
      BodyResult body =
          walk_member_body(walk_, fn, fn.body, end, class_name, full_name, &fields);
      append_all(deps, std::move(body.dependencies));
      add_calls(walk_, body.calls, full_name);
    }
    st_.type_parameters.resize(d);
    append_member_dependencies(st_.code.members, at, std::move(deps));
  }

  // The member's full name, in a buffer of the walker's that the next member reuses.
  std::string_view full_name_of(const model::SharedString& class_type, std::string_view name) {
    full_.assign(class_type.view()).append(1, '.').append(name);
    return full_;
  }

  // `pre` is the element's slot in its frame's `parts`, whose room stays where it is while
  // nested frames are pushed; the element's walk may take from it or fill it.
  void element(std::size_t frame, TSNode e, ElementParts& pre) {
    ClassFrame& f = frames_[frame];
    const model::SharedString class_type = f.type.element.full_name;
    const std::string_view class_name = class_type;
    const Kind t = s_.kind(e);
    const bool ts = st_.typescript;
    if (t == Kind::kDecorator) {
      f.decorators.push_back(e);
      return;
    }
    // The decorators gathered before the element change places with the walker's room, so that
    // neither list gives up its room from one decorated member to the next.
    std::vector<TSNode>& decorators = decorators_;
    decorators.clear();
    decorators.swap(f.decorators);
    own_decorators(walk_, e, decorators);
    std::string cooked;
    if (t == Kind::kMethodDefinition || t == Kind::kMethodSignature ||
        t == Kind::kAbstractMethodSignature) {
      std::optional<FunctionParts> looked_up;
      const FunctionParts& parts =
          pre.constructor ? *pre.constructor : looked_up.emplace(function_parts(s_, e));
      const TSNode key = parts.name;
      auto name = member_key_name(s_, key, cooked);
      if (!name) {
        return;
      }
      const MemberTokens tokens = member_tokens(s_, e, key);
      const bool is_static = tokens.is_static;
      const std::string_view vis = visibility_word(s_, tokens, key);
      const bool is_get = tokens.get;
      const bool is_set = tokens.set;
      auto [at, fresh] = member_slot(walk_, f.member_type, *name, is_static);
      if (is_get || is_set) {
        if (fresh) {
          model::MemberElement& m =
              new_member(walk_, at, class_type, *name, "property", start_of(key), vis);
          m.is_static = is_static;
          if (ts) {
            m.is_abstract = tokens.abstract || t == Kind::kAbstractMethodSignature;
          }
        }
        std::optional<std::string_view> text;
        if (is_get) {
          text = type_text(s_, parts.return_type, parts.returned);
        } else {
          if (!parts.params->empty()) {
            text =
                type_text(s_, parts.params->front().annotation, parts.params->front().annotated);
          }
          f.mutable_seen = true;
        }
        merge_accessor_into_member(st_.code.members, at, is_get, vis, text);
        model::MemberElement& m = st_.code.members[at].element;
        if ((tokens.abstract || t == Kind::kAbstractMethodSignature) && m.is_abstract) {
          m.is_abstract = true;
        }
      } else {
        const bool ctor = *name == "constructor";
        if (fresh) {
          model::MemberElement& m = new_member(
              walk_, at, class_type, *name, ctor ? "constructor" : "method", start_of(key), vis);
          m.is_static = is_static;
          if (ts) {
            m.is_abstract = tokens.abstract || t == Kind::kAbstractMethodSignature;
          }
          m.return_type = recent_text(type_text(s_, parts.return_type, parts.returned));
          m.parameter_types = parameter_type_texts(s_, parts);
        }
      }
      member_body(class_type, at, parts, *name, decorators);
      if (*name == "constructor" && !is_get && !is_set) {
        parameter_properties(frame, parts, pre.modifiers);
      }
      return;
    }
    if (t == Kind::kPublicFieldDefinition || t == Kind::kFieldDefinition) {
      if (!pre.field) {
        const auto [named, property, annotation, value, parameters, code] =
            s_.fields(e, {Field::kName, Field::kProperty, Field::kType, Field::kValue,
                          Field::kParameters, Field::kBody});
        pre = ElementParts{true, named, property, annotation, value, parameters, code,
                           annotated_type(s_, annotation), std::nullopt, {}, std::nullopt};
      }
      const TSNode annotation = pre.annotation;
      const TSNode value = pre.value;
      const TSNode code = pre.body;
      const TSNode key = is_null(pre.named) ? pre.property : pre.named;
      auto name = member_key_name(s_, key, cooked);
      if (!name) {
        return;
      }
      const MemberTokens tokens = pre.tokens ? *pre.tokens : member_tokens(s_, e, key);
      const bool is_static = tokens.is_static;
      const bool accessor = tokens.accessor;
      const bool readonly = tokens.readonly;
      const std::string_view vis = visibility_word(s_, tokens, key);
      const TSNode type = pre.annotated;
      auto [at, fresh] = member_slot(walk_, f.member_type, *name, is_static);
      if (fresh) {
        model::MemberElement& m = new_member(walk_, at, class_type, *name,
                                             accessor ? "property" : "field", start_of(key), vis);
        m.is_static = is_static;
        if (ts) {
          m.is_abstract = tokens.abstract;
        }
        if (accessor) {
          m.is_readonly = false;
          m.set_getter(model::Accessor{std::string(vis)});
          m.set_setter(model::Accessor{std::string(vis)});
        } else if (ts) {
          m.is_readonly = readonly;
        }
        m.return_type = recent_text(type_text(s_, annotation, type));
      }
      if (accessor || !readonly) {
        f.mutable_seen = true;
      }
      std::vector<PendingDependency> deps;
      if (!decorators.empty()) {
        decorators_to_attributes(walk_, decorators, full_name_of(class_type, *name), deps);
      }
      if (!is_null(annotation)) {
        collect_type_dependencies(walk_, type, "signature", deps);
      }
      if (!accessor && !is_null(value)) {
        TSNode v = unwrap_expression(s_, value);
        if (is_static && s_.kind(v) == Kind::kClass) {
          append_member_dependencies(st_.code.members, at, std::move(deps));
          ClassFrame nested;
          nested.node = v;
          nested.name = std::string(*name);
          nested.qualified = f.qualified + "." + std::string(*name);
          nested.offset = start_of(key);
          nested.visibility = std::string(vis);
          nested.enclosing = std::string(class_name);
          frames_.push_back(std::move(nested));  // `f` is not used after this
          return;
        }
        // The body walk reads the initializer where there is no body.
        const TSNode walked = is_null(code) ? value : code;
        if (const std::uint32_t end = member_walk_end(walk_, walked, &f.field_types); end != 0) {
          const FunctionParts initializer{e, pre.parameters, {}, {}, {}, walked, {}, {}};
          const std::string_view full = full_name_of(class_type, *name);
          BodyResult body =
              walk_member_body(walk_, initializer, walked, end, class_name, full, &f.field_types);
          append_all(deps, std::move(body.dependencies));
          add_calls(walk_, body.calls, full);
        }
      }
      append_member_dependencies(st_.code.members, at, std::move(deps));
    }
  }

  // The fields that a constructor's parameters declare; `modifiers` are their
  // `parameter_modifiers` when they were looked up already.
  void parameter_properties(std::size_t frame,
                            const FunctionParts& constructor,
                            const std::vector<std::pair<bool, std::string_view>>& modifiers) {
    const model::SharedString class_type = frames_[frame].type.element.full_name;
    const std::uint32_t member_type = frames_[frame].member_type;
    for (std::size_t i = 0; i < constructor.params->size(); ++i) {
      const ParameterParts& p = (*constructor.params)[i];
      const auto [readonly, modifier] =
          i < modifiers.size() ? modifiers[i] : parameter_modifiers(p);
      if (!readonly && modifier.empty()) {
        continue;
      }
      const TSNode pattern = parameter_pattern(s_, p);
      const TSNode annotation = p.annotation;
      if (s_.kind(pattern) != Kind::kIdentifier) {
        continue;
      }
      if (!readonly) {
        frames_[frame].mutable_seen = true;
      }
      const std::string_view name = s_.text(pattern);
      const TSNode type = p.annotated;
      auto [at, fresh] = member_slot(walk_, member_type, name, false);
      if (fresh) {
        MemberTokens tokens;
        tokens.accessibility = modifier;
        model::MemberElement& m =
            new_member(walk_, at, class_type, name, "field", start_of(pattern),
                       visibility_word(s_, tokens, pattern));
        m.is_static = false;
        if (st_.typescript) {
          m.is_abstract = false;
        }
        m.is_readonly = readonly;
        m.return_type = recent_text(type_text(s_, annotation, type));
      }
      std::vector<PendingDependency> deps;
      if (!is_null(annotation)) {
        collect_type_dependencies(walk_, type, "signature", deps);
      }
      append_member_dependencies(st_.code.members, at, std::move(deps));
    }
  }

  const std::map<std::string, NameReference>& fields_of(std::string_view class_name) const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      if (it->type.element.full_name == class_name) {
        return it->field_types;
      }
    }
    return empty_;
  }

  static std::vector<ClassFrame>& kept_frames() {
    thread_local std::vector<ClassFrame> frames;
    return frames;
  }
  static bool& kept_taken() {
    thread_local bool taken = false;
    return taken;
  }
  std::vector<ClassFrame>& lend_frames() {
    if (kept_taken()) {
      return own_frames_;
    }
    kept_taken() = true;
    return kept_frames();
  }

  ModuleWalk& walk_;
  const Syntax& s_;
  ModuleWalkState& st_;
  std::vector<ClassFrame> own_frames_;  // declared before `frames_`, which may refer to it
  std::vector<ClassFrame>& frames_;
  std::map<std::string, NameReference> empty_;
  std::string full_;  // see `full_name_of`
  // The decorators of the element being walked; a nested class is walked by a walker of its own.
  std::vector<TSNode> decorators_;
};

}  // namespace

NameReference resolve_dotted_name(ModuleWalkState& state,
                                  const std::vector<std::string>& segments,
                                  std::uint32_t offset) {
  return resolve_segments(state, segments.data(), segments.size(), state.lines->line(offset));
}

NameReference type_name_reference(ModuleWalk& walk, TSNode type_name) {
  std::vector<std::string_view>& segments = segment_buffer();
  type_name_segments(walk.syntax, type_name, segments);
  if (!segments.empty()) {
    return resolve_segments(walk.state, segments.data(), segments.size(),
                            walk.state.lines->line(start_of(type_name)));
  }
  return NameReference{TargetUnbound{}, slice(walk.syntax, type_name),
                       walk.state.lines->line(start_of(type_name))};
}

NameReference member_chain_reference(ModuleWalk& walk, TSNode expression) {
  auto segments = member_chain_segments(walk.syntax, expression);
  if (segments && !segments->empty()) {
    return resolve_dotted_name(walk.state, *segments, start_of(expression));
  }
  return NameReference{TargetUnbound{}, slice(walk.syntax, expression),
                       walk.state.lines->line(start_of(expression))};
}

void collect_type_dependencies(ModuleWalk& walk,
                               TSNode type,
                               std::string_view kind,
                               std::vector<PendingDependency>& out) {
  if (is_null(type)) {
    return;
  }
  const Syntax& s = walk.syntax;
  auto collect = [&](TSNode name) {
    std::vector<std::string_view>& segments = segment_buffer();
    type_name_segments(s, name, segments);
    if (!segments.empty()) {
      out.push_back(PendingDependency{
          resolve_segments(walk.state, segments.data(), segments.size(),
                           walk.state.lines->line(start_of(name))),
          std::string(kind),
          {}});
    }
  };
  // An import type is a call, or member accesses on one: no other node is looked into for it.
  auto passed_over = [&](TSNode n, Kind t) {
    return t == Kind::kTypeQuery || t == Kind::kPredefinedType || t == Kind::kThisType ||
           t == Kind::kExistentialType || t == Kind::kLiteralType || t == Kind::kImport ||
           t == Kind::kImportKw ||
           ((t == Kind::kCallExpression || t == Kind::kMemberExpression) &&
            !is_null(internal::import_type_call(s, n)));
  };
  // Most annotations are one name or a predefined type: no list of nodes to look at is made.
  if (const Kind t = s.kind(type); passed_over(type, t)) {
    return;
  } else if (t == Kind::kTypeIdentifier || t == Kind::kNestedTypeIdentifier) {
    collect(type);
    return;
  }
  // The nodes still to look at, in a list of the thread's that nested walks share: each walk
  // keeps to what lies above the length it found.
  thread_local std::vector<TSNode> stack;
  const std::size_t floor = stack.size();
  stack.push_back(type);
  auto push_children = [&](TSNode n, TSNode except) {
    CodeChildren children(s, n);
    for (std::size_t i = children.size(); i-- > 0;) {
      if (!ts_node_eq(children[i], except)) {
        stack.push_back(children[i]);
      }
    }
  };
  while (stack.size() > floor) {
    TSNode n = stack.back();
    stack.pop_back();
    const Kind t = s.kind(n);
    if (passed_over(n, t)) {
      continue;
    }
    if (t == Kind::kTypeIdentifier || t == Kind::kNestedTypeIdentifier) {
      collect(n);
      continue;
    }
    if (t == Kind::kGenericType) {
      TSNode name = s.field(n, Field::kName);
      if (s.kind(name) == Kind::kNestedTypeIdentifier &&
          !is_null(internal::import_type_call(s, name))) {
        continue;
      }
      collect(name);
      push_children(n, name);
      continue;
    }
    if (t == Kind::kTypeParameter || t == Kind::kMappedTypeClause) {
      push_children(n, s.field(n, Field::kName));
      continue;
    }
    if (t == Kind::kInferType) {
      CodeChildren children(s, n);
      for (std::size_t i = children.size(); i-- > 1;) {
        stack.push_back(children[i]);
      }
      continue;
    }
    push_children(n, TSNode{});
  }
}

std::size_t push_type_parameters(ModuleWalk& walk, TSNode type_parameters) {
  const std::size_t before = walk.state.type_parameters.size();
  if (is_null(type_parameters)) {
    return before;
  }
  for (TSNode p : CodeChildren(walk.syntax, type_parameters)) {
    TSNode name = walk.syntax.field(p, Field::kName);
    if (!is_null(name)) {
      walk.state.type_parameters.emplace_back(walk.syntax.text(name));
    }
  }
  return before;
}

std::vector<std::string> parameter_type_texts(const Syntax& syntax, TSNode parameters) {
  std::vector<std::string> out;
  bool any = false;
  for (TSNode p : CodeChildren(syntax, parameters)) {
    const Kind t = syntax.kind(p);
    if (t != Kind::kRequiredParameter && t != Kind::kOptionalParameter) {
      continue;
    }
    auto text = type_text(syntax, syntax.field(p, Field::kType));
    any = any || text.has_value();
    out.emplace_back(text.value_or(std::string_view()));
  }
  if (!any) {
    out.clear();
  }
  return out;
}

void walk_module_statements(ModuleWalk& walk, const std::vector<TSNode>& statements) {
  ModuleWalker(walk).run(statements);
}

void walk_class_declaration(ModuleWalk& walk,
                            TSNode class_node,
                            const std::string& name,
                            const std::string& qualified_name,
                            std::uint32_t offset,
                            std::string_view visibility,
                            const std::optional<std::string>& enclosing,
                            TSNode exported_by,
                            const std::optional<ClassParts>& parts) {
  ClassWalker(walk).run([&](ClassFrame& f) {
    f.node = class_node;
    f.exported_by = exported_by;
    f.class_parts = parts;
    f.name = name;
    f.qualified = qualified_name;
    f.offset = offset;
    f.visibility = std::string(visibility);
    f.enclosing = enclosing;
  });
}

void walk_interface_declaration(ModuleWalk& walk, TSNode node) {
  ModuleWalkState& st = walk.state;
  const Syntax& s = walk.syntax;
  const auto [name_node, tparams, body] =
      s.fields(node, {Field::kName, Field::kTypeParameters, Field::kBody});
  if (is_null(name_node)) {
    return;
  }
  std::string name(s.text(name_node));
  std::string q = qualify_name(st, name);
  const std::size_t depth = push_type_parameters(walk, tparams);
  PendingType type{
      new_type_element(st, q, name, "interface", start_of(name_node), visibility_of(st, q)),
      {},
      {},
      {}};
  type.element.is_generic = !is_null(tparams);
  // An `extends` clause is written before the body, with its word: without the word there, in
  // a tree without errors, there is none.
  const bool may_extend =
      is_null(body) || ts_node_has_error(node) ||
      s.source().substr(start_of(node), start_of(body) - start_of(node)).find("extends") !=
          std::string_view::npos;
  if (may_extend) {
    for (TSNode clause : CodeChildren(s, node)) {
      if (s.kind(clause) != Kind::kExtendsTypeClause) {
        continue;
      }
      for (TSNode t : CodeChildren(s, clause)) {
        auto [tname, args] = heritage_parts(s, t);
        NameReference r = type_name_reference(walk, tname);
        type_argument_dependencies(walk, args, type.dependencies);
        type.dependencies.push_back({r, "inherits", std::nullopt});
        type.interfaces.push_back(std::move(r));
      }
    }
  }
  const model::SharedString full_type = type.element.full_name;
  const std::uint32_t member_type = member_type_number(walk, full_type);
  bool is_mutable = false;
  std::string cooked;
  for (TSNode m : CodeChildren(s, body)) {
    const Kind t = s.kind(m);
    if (t == Kind::kPropertySignature) {
      // Most members: a key and an annotation, whose dependencies go straight to the member.
      const auto [key, annotation] = s.fields(m, {Field::kName, Field::kType});
      auto member_name = member_key_name(s, key, cooked);
      if (!member_name) {
        continue;
      }
      auto [at, fresh] = member_slot(walk, member_type, *member_name, false);
      const bool readonly = !starts_with_key(m, key) && member_tokens(s, m, key).readonly;
      is_mutable = is_mutable || !readonly;
      const TSNode annotated = annotated_type(s, annotation);
      if (fresh) {
        model::MemberElement& e =
            new_member(walk, at, full_type, *member_name, "field", start_of(key), "public");
        e.is_static = false;
        e.is_readonly = readonly;
        e.return_type = recent_text(type_text(s, annotation, annotated));
      }
      collect_type_dependencies(walk, annotated, "signature", st.code.members[at].dependencies);
      continue;
    }
    if (t != Kind::kMethodSignature) {
      continue;
    }
    // A method's key comes with its other parts.
    const FunctionParts parts = function_parts(s, m);
    const TSNode key = parts.name;
    auto member_name = member_key_name(s, key, cooked);
    if (!member_name) {
      continue;
    }
    auto [at, fresh] = member_slot(walk, member_type, *member_name, false);
    const MemberTokens tokens = member_tokens(s, m, key);
    const bool is_get = tokens.get;
    const bool is_set = tokens.set;
    const std::size_t d = push_type_parameters(walk, parts.type_parameters);
    if (is_get || is_set) {
      if (fresh) {
        model::MemberElement& e =
            new_member(walk, at, full_type, *member_name, "property", start_of(key), "public");
        e.is_static = false;
      }
      std::optional<std::string_view> text;
      if (is_get) {
        text = type_text(s, parts.return_type, parts.returned);
      } else {
        is_mutable = true;
        if (!parts.params->empty()) {
          text = type_text(s, parts.params->front().annotation, parts.params->front().annotated);
        }
      }
      merge_accessor_into_member(st.code.members, at, is_get, "public", text);
    } else if (fresh) {
      model::MemberElement& e =
          new_member(walk, at, full_type, *member_name, "method", start_of(key), "public");
      e.is_static = false;
      e.return_type = recent_text(type_text(s, parts.return_type, parts.returned));
      e.parameter_types = parameter_type_texts(s, parts);
    }
    signature_dependencies(walk, parts, st.code.members[at].dependencies);
    st.type_parameters.resize(d);
  }
  type.element.immutable = !is_mutable;
  st.type_parameters.resize(depth);
  add_pending_type(st, std::move(type));
}

std::optional<FileCode> build_file_code(const ParseTree& tree,
                                        const SourceType& type,
                                        std::string_view module_path) {
  return build_file_code(tree, type, module_path, build_line_index(tree.text()));
}

std::optional<FileCode> build_file_code(const ParseTree& tree,
                                        const SourceType& type,
                                        std::string_view module_path,
                                        const LineIndex& lines) {
  if (module_path.empty()) {
    return std::nullopt;
  }
  FileCodeBuilder builder(type, module_path);
  builder.add(declare_run(tree));
  builder.finish_declarations();
  builder.walk(tree, lines);
  return builder.finish();
}

FileCodeBuilder::FileCodeBuilder(const SourceType& type, std::string_view module_path) {
  st_.code.file = std::string(module_path);
  st_.typescript = type.language != SourceLanguage::kJavaScript;
  st_.language = st_.typescript ? model::Language::kTypeScript : model::Language::kJavaScript;
}

RunDeclarations declare_run(const ParseTree& tree) {
  const Syntax& s = tree.syntax();
  RunDeclarations out;
  out.declarations.import_bindings =
      collect_import_bindings(s, tree.statements(), tree.imports_with_names());
  out.types = collect_module_declarations(out.declarations, s, tree.statements(), std::nullopt);
  return out;
}

void FileCodeBuilder::add(RunDeclarations run) {
  ModuleDeclarations& to = st_.declarations;
  ModuleDeclarations& from = run.declarations;
  declared_types_ += run.types;
  if (to.import_bindings.empty() && to.exports.empty() && to.bindings.empty() &&
      to.declared.empty()) {
    to = std::move(from);
    return;
  }
  // The first binding of a name stands, as over the whole text.
  to.import_bindings.merge(from.import_bindings);
  std::move(from.exports.begin(), from.exports.end(), std::back_inserter(to.exports));
  std::move(from.bindings.begin(), from.bindings.end(), std::back_inserter(to.bindings));
  to.declared.merge(from.declared);
  to.exported_names.merge(from.exported_names);
  to.exported_paths.merge(from.exported_paths);
}

bool FileCodeBuilder::finish_declarations() {
  // A variable of a run whose name another run imports was declared; over the whole text it
  // would have been left to the import.
  bool agrees = true;
  for (const auto& [name, binding] : st_.declarations.import_bindings) {
    if (st_.declarations.declared.contains(name)) {
      agrees = false;
      break;
    }
  }
  for (ExportBinding& pair : st_.declarations.bindings) {
    auto binding = st_.declarations.import_bindings.find(pair.local);
    if (binding != st_.declarations.import_bindings.end()) {
      st_.declarations.exports.push_back(
          ExportFrom{pair.exported, binding->second.specifier, binding->second.imported});
    } else {
      st_.declarations.exported_names.insert(pair.local);
      st_.declarations.exports.push_back(ExportLocal{pair.exported, pair.local});
    }
  }
  st_.declarations.bindings.clear();
  return agrees;
}

void FileCodeBuilder::walk(const ParseTree& tree, const LineIndex& lines) {
  const Syntax& s = tree.syntax();
  // The top-level declarations of types are counted: a module of a million of them would
  // otherwise hold its list at up to twice its size, and three times while it grows.
  if (st_.code.types.empty() && st_.code.types.capacity() < declared_types_) {
    st_.code.types.reserve(declared_types_);
  }
  st_.source = tree.text();
  st_.lines = &lines;
  st_.body_marks = body_marks(tree.words(), s.source());
  ModuleWalk walk{st_, s, member_types_, false, {}, false};
  walk_module_statements(walk, tree.statements());
  st_.source = {};
  st_.lines = nullptr;
  st_.body_marks.clear();
}

FileCode FileCodeBuilder::finish() {
  st_.code.exports = std::move(st_.declarations.exports);
  for (const ExportEntry& e : st_.code.exports) {
    if (const auto* from = std::get_if<ExportFrom>(&e)) {
      st_.code.specifiers.emplace(from->specifier.view());
    } else if (const auto* all = std::get_if<ExportAll>(&e)) {
      st_.code.specifiers.emplace(all->specifier.view());
    }
  }
  // The lists are not cut to their size: the record is packed as soon as it is made, and the
  // packed form is what waits for the merge.
  return std::move(st_.code);
}

}  // namespace aw::ts
