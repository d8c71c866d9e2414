// The declaration and statement walks of the C# source model. Both keep their own stack of
// open nodes, so namespaces, types and blocks nested to any depth cost heap, not thread stack;
// what lies deeper than the read limit is left out, as syntax the model does not know is.
#include "cli/commands/import/cs_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "cli/commands/import/cs_reader.h"
#include "cli/commands/import/cs_syntax.h"

namespace aw::cli {
namespace {

// Looks at direct children alone and returns the earliest match in source order; a node of that
// kind deeper down is not found, so callers first step to the right parent.
std::optional<TSNode> first_named_of_kind(TSNode node, std::string_view kind) {
  for (TSNode child : collect_named_children(node)) {
    if (ts_node_type(child) == kind) {
      return child;
    }
  }
  return std::nullopt;
}

// Named children leave out punctuation and keywords, so a bare `return;` has none and gives
// nullopt, which callers take as "nothing to read".
std::optional<TSNode> first_named(TSNode node) {
  if (ts_node_named_child_count(node) == 0) {
    return std::nullopt;
  }
  return ts_node_named_child(node, 0);
}

std::uint64_t line_of(TSNode node) {
  // Tree-sitter rows count from zero, so the first line is row 0 and becomes 1. The row is widened
  // before the addition so that it cannot wrap in 32 bits.
  return std::uint64_t{ts_node_start_point(node).row} + 1;
}

// An absent field and an empty one both give an empty string; a caller that must tell them apart
// asks cs_field itself, as the file-scoped namespace branch does.
std::string field_text(std::string_view source, TSNode node, const char* name) {
  std::optional<TSNode> child = cs_field(node, name);
  return child ? cs_node_text(source, *child) : std::string();
}

// The kind word of a type declaration node, or empty for any other node.
std::string_view type_kind_word(std::string_view kind) {
  // The words are string literals, so the view stored in CsTypeDecl::kind stays valid after the
  // syntax tree and the source text are gone.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kKinds = {{
      {"class_declaration", "class"},
      {"interface_declaration", "interface"},
      {"struct_declaration", "struct"},
      {"record_declaration", "record"},
      {"enum_declaration", "enum"},
      {"delegate_declaration", "delegate"},
  }};
  for (const auto& [node_kind, word] : kKinds) {
    if (node_kind == kind) {
      return word;
    }
  }
  // The empty result doubles as the "not a type declaration" test in declaration() and member(),
  // so a kind added to the table is walked as a type at once.
  return {};
}

// Outer `A` and name `B.C` give `A.B.C`; in the global namespace the name stands alone, without a
// leading dot.
std::string joined_namespace(const std::string& outer, const std::string& name) {
  return outer.empty() ? name : outer + "." + name;
}

std::string without_global_qualifier(std::string text) {
  static constexpr std::string_view kGlobal = "global::";
  // The search resumes at the same position because the erase has moved the following text there.
  // Qualifiers inside type arguments go too: `Foo<global::A, global::B>` becomes `Foo<A, B>`.
  for (std::size_t at = text.find(kGlobal); at != std::string::npos; at = text.find(kGlobal, at)) {
    text.erase(at, kGlobal.size());
  }
  return text;
}

// Reads one using directive into the usings in force, or the file's global ones.
void read_using_directive(std::string_view source,
                          TSNode node,
                          CsUsings& usings,
                          CsUsings& global_usings) {
  bool is_global = false;
  bool is_static = false;
  // The two keywords are tokens rather than named nodes, so the whole child list is searched for
  // them.
  for (TSNode child : collect_all_children(node)) {
    const std::string_view kind = ts_node_type(child);
    is_global = is_global || kind == "global";
    is_static = is_static || kind == "static";
  }
  std::optional<TSNode> alias = cs_field(node, "name");
  std::vector<TSNode> children = collect_named_children(node);
  std::optional<TSNode> target;
  // Walks backwards because the target is the last name in the directive. In `using P =
  // System.IO.Path;` the first name met is `System.IO.Path`; the node comparison keeps the alias
  // `P` from being taken as its own target.
  for (std::size_t i = children.size(); i-- > 0;) {
    const std::string_view kind = ts_node_type(children[i]);
    if ((kind == "identifier" || kind == "generic_name" || kind == "qualified_name" ||
         kind == "alias_qualified_name") &&
        !(alias && ts_node_eq(children[i], *alias))) {
      target = children[i];
      break;
    }
  }
  // A directive whose target is none of the four name kinds leaves both sets of usings unchanged.
  if (!target) {
    return;
  }
  std::string text = without_global_qualifier(cs_node_text(source, *target));
  CsUsings& into = is_global ? global_usings : usings;
  // An alias is tested before `static`, so a directive lands in exactly one of the three lists.
  if (alias) {
    into.aliases.emplace_back(cs_node_text(source, *alias), std::move(text));
  } else if (is_static) {
    into.static_types.push_back(std::move(text));
  } else {
    into.namespaces.push_back(std::move(text));
  }
}

// A property's value: its expression body or its initialiser.
std::optional<CsMember> read_property_member(std::string_view source, TSNode node) {
  std::optional<TSNode> value_node;
  if (std::optional<TSNode> value = cs_field(node, "value")) {
    // The expression has to be taken out of the arrow clause, since the parser expects an
    // expression node; the clause itself stands in when it has no named child.
    if (ts_node_type(*value) == std::string_view("arrow_expression_clause")) {
      std::optional<TSNode> inner = first_named(*value);
      value_node = inner ? *inner : *value;
    } else {
      value_node = *value;
    }
  } else if (std::optional<TSNode> clause = first_named_of_kind(node, "arrow_expression_clause")) {
    value_node = first_named(*clause);
  }
  // A property with accessors alone carries no value, so it yields no member at all instead of one
  // with an empty value.
  if (!value_node) {
    return std::nullopt;
  }
  return CsMember{field_text(source, node, "name"), parse_cs_expression(source, *value_node),
                  line_of(node)};
}

// An extension declaration inside a type that is itself named "extension" is that type's
// constructor as the grammar reads it: keep it as a method of that name with its parameter.
CsMethod read_extension_named_constructor(std::string_view source, TSNode node) {
  CsMethod method;
  method.name = "extension";
  method.source_text = cs_node_text(source, node);
  method.line = line_of(node);
  // Without a named receiver the method is still returned, with no parameters. Its body is not
  // read here, so `statements` stays empty and the text is kept in `source_text`.
  if (std::optional<TSNode> receiver = first_named_of_kind(node, "receiver_parameter")) {
    if (std::optional<TSNode> name = cs_field(*receiver, "name")) {
      method.parameter_names.push_back(cs_node_text(source, *name));
      std::optional<TSNode> type = cs_field(*receiver, "type");
      method.parameter_types.push_back(type ? read_cs_type_reference(source, *type) : std::nullopt);
      // An empty default keeps the three parameter vectors the same length; index i must mean the
      // same parameter in each.
      method.parameter_defaults.emplace_back();
    }
  }
  return method;
}

// One open node of the declaration walk: a list of declarations, or a type whose members are
// being read.
struct WalkFrame {
  // Decides which of the fields below are in use, and whether run() hands the children to member()
  // or to declaration().
  bool is_type = false;
  std::vector<TSNode> children;
  // Index of the next child to handle. It is kept in the frame so that the walk can leave for a
  // nested frame and resume here once that one closes.
  std::size_t next = 0;
  std::size_t depth = 0;
  std::string namespace_name;  // lists: the namespace in force
  CsUsings usings;             // lists: this level's own copy
  // Lists: the scope the types declared here share, made when the first is read and dropped
  // when a directive changes what is in force.
  const CsTypeScope* scope = nullptr;
  CsTypeDecl type;  // types: the record being filled
  // Held apart until the frame closes, so that these values come after the declared members even
  // when the constructor stands above the fields.
  std::vector<CsMember> constructor_members;
};

// A scope the model keeps for its types.
const CsTypeScope* keep_scope(CsFileModel& model, std::string namespace_name, CsUsings usings) {
  // Types hold a raw pointer to their scope. Allocating each scope separately keeps that pointer
  // valid when the vector grows or the model is moved.
  model.scopes.push_back(std::make_unique<const CsTypeScope>(
      CsTypeScope{std::move(namespace_name), std::move(usings)}));
  return model.scopes.back().get();
}

// Push a root frame first, then call run(); results go straight to the context's model. The
// context is held by reference and must outlive the walk. Pushing a frame may reallocate the
// stack, so a reference to a frame must not be used after push_list or push_type.
class DeclarationWalk {
 public:
  explicit DeclarationWalk(CsModelContext& context) : context_(context) {}

  void push_list(TSNode node, std::string namespace_name, CsUsings usings, std::size_t depth) {
    // A list that is too deep is dropped without a report, and the walk goes on with the next
    // sibling.
    if (depth > kCsReadDepthLimit) {
      return;
    }
    WalkFrame frame;
    frame.children = collect_named_children(node);
    frame.depth = depth;
    frame.namespace_name = std::move(namespace_name);
    frame.usings = std::move(usings);
    stack_.push_back(std::move(frame));
  }

  // Reads the header of the type at once and queues its body. The record reaches the model later,
  // in finish_top(), when the members have been read.
  void push_type(TSNode node,
                 const CsTypeScope* scope,
                 std::vector<std::pair<std::string, std::uint64_t>> nesting,
                 std::size_t depth) {
    if (depth > kCsReadDepthLimit) {
      return;
    }
    const std::string_view source = context_.source;
    WalkFrame frame;
    frame.is_type = true;
    frame.depth = depth;
    CsTypeDecl& type = frame.type;
    type.name = field_text(source, node, "name");
    std::vector<TSNode> children = collect_named_children(node);
    for (TSNode child : children) {
      if (ts_node_type(child) == std::string_view("type_parameter_list")) {
        for (TSNode parameter : collect_named_children(child)) {
          // Counts parameters rather than children, so other named nodes in the list do not raise
          // the arity: `Map<K, V>` has arity 2. The loop stops at the first list.
          type.arity += ts_node_type(parameter) == std::string_view("type_parameter") ? 1 : 0;
        }
        break;
      }
    }
    type.kind = type_kind_word(ts_node_type(node));
    // parts() allocates on first use, so it is called only when there is something to store; a
    // type with no bases, parameters, nesting or members never pays for it.
    if (std::vector<CsTypeRef> bases = collect_cs_base_types(source, children); !bases.empty()) {
      type.parts().bases = std::move(bases);
    }
    if (std::optional<TSNode> list = first_named_of_kind(node, "parameter_list")) {
      // The range binds to a member of the returned list, which keeps that temporary alive for the
      // whole loop, so its parameters can be moved from. Default values are not kept for primary
      // parameters.
      for (CsParam& parameter : read_cs_parameter_list(source, *list).parameters) {
        type.parts().primary_parameters.emplace_back(std::move(parameter.name),
                                                     std::move(parameter.type));
      }
    }
    type.scope = scope;
    type.line = static_cast<std::uint32_t>(line_of(node));
    if (!nesting.empty()) {
      type.parts().nesting = std::move(nesting);
    }
    // A type without a body, such as `record P(int X);`, still gets a frame. With no children it
    // closes on the next turn of run() and is recorded like the others.
    if (std::optional<TSNode> body = cs_field(node, "body")) {
      frame.children = collect_named_children(*body);
    }
    stack_.push_back(std::move(frame));
  }

  void run() {
    while (!stack_.empty()) {
      WalkFrame& top = stack_.back();
      if (top.next == top.children.size()) {
        finish_top();
        continue;
      }
      // The child is copied and the index advanced before the dispatch, because handling the child
      // may push a frame and leave `top` dangling.
      const TSNode child = top.children[top.next++];
      if (top.is_type) {
        member(child);
      } else {
        declaration(child);
      }
    }
  }

 private:
  // The frame is moved out before the pop, which would destroy it. Since a type is appended on
  // closing, `class A { class B {} }` puts B in the model before A.
  void finish_top() {
    WalkFrame frame = std::move(stack_.back());
    stack_.pop_back();
    if (!frame.is_type) {
      return;
    }
    for (CsMember& m : frame.constructor_members) {
      frame.type.parts().members.push_back(std::move(m));
    }
    context_.model->types.push_back(std::move(frame.type));
  }

  // `stack_.back()` is a list frame.
  void declaration(TSNode child) {
    const std::string_view source = context_.source;
    const std::string_view kind = ts_node_type(child);
    WalkFrame& top = stack_.back();
    // Copied out of the frame, so the pushes below do not depend on `top`.
    const std::size_t depth = top.depth + 1;
    if (kind == "using_directive") {
      read_using_directive(source, child, top.usings, context_.model->global_usings);
      // Types already read keep the old scope; the next one gets a fresh scope that includes this
      // directive. Without the reset it would share a scope lacking the new using.
      top.scope = nullptr;
    } else if (kind == "namespace_declaration") {
      if (std::optional<TSNode> body = cs_field(child, "body")) {
        std::string name = joined_namespace(top.namespace_name, field_text(source, child, "name"));
        // The inner list works on its own copy, so directives inside the namespace do not reach
        // declarations that follow it in the outer list.
        CsUsings usings = top.usings;
        push_list(*body, std::move(name), std::move(usings), depth);
      }
    } else if (kind == "file_scoped_namespace_declaration") {
      if (cs_field(child, "name")) {
        // The name is set on the current list as well, so that types which follow the namespace
        // node as siblings fall under it. The push below covers declarations that are children of
        // the node itself.
        top.namespace_name =
            joined_namespace(top.namespace_name, field_text(source, child, "name"));
        top.scope = nullptr;
      }
      std::string name = top.namespace_name;
      CsUsings usings = top.usings;
      push_list(child, std::move(name), std::move(usings), depth);
    } else if (kind == "declaration_list") {
      std::string name = top.namespace_name;
      CsUsings usings = top.usings;
      push_list(child, std::move(name), std::move(usings), depth);
    } else if (!type_kind_word(kind).empty()) {
      // Made at the first type and reused by its neighbours until a directive or a file-scoped
      // namespace resets it. A thousand types under the same usings share one scope.
      if (top.scope == nullptr) {
        top.scope = keep_scope(*context_.model, top.namespace_name, top.usings);
      }
      push_type(child, top.scope, {}, depth);
    }
  }

  // `stack_.back()` is a type frame.
  void member(TSNode child) {
    const std::string_view source = context_.source;
    const std::string_view kind = ts_node_type(child);
    WalkFrame& top = stack_.back();
    CsTypeDecl& type = top.type;
    if (!type_kind_word(kind).empty()) {
      // Copied before the push, which may move this frame. For C inside B inside A, C gets A, then
      // B. The scope pointer is passed on unchanged, because a type body cannot change the usings.
      std::vector<std::pair<std::string, std::uint64_t>> nesting = type.nesting();
      nesting.emplace_back(type.name, type.arity);
      push_type(child, type.scope, std::move(nesting), top.depth + 1);
    } else if (kind == "field_declaration" || kind == "event_field_declaration") {
      // The declarators sit one level down, in the `variable_declaration`; other children of the
      // field, such as modifiers, are passed over.
      for (TSNode declaration : collect_named_children(child)) {
        if (ts_node_type(declaration) == std::string_view("variable_declaration")) {
          for (CsMember& m : read_cs_field_declarators(source, declaration)) {
            type.parts().members.push_back(std::move(m));
          }
        }
      }
    } else if (kind == "property_declaration") {
      if (std::optional<CsMember> m = read_property_member(source, child)) {
        type.parts().members.push_back(std::move(*m));
      }
    } else if (kind == "method_declaration" || kind == "local_function_statement") {
      CsMethod method = read_cs_method_declaration(source, child);
      if (method.is_set_up) {
        // A field that a set-up method assigns holds that value in every test, as one that
        // the constructor assigns does.
        for (CsMember& m : collect_cs_constructor_assignments(method.statements)) {
          top.constructor_members.push_back(std::move(m));
        }
      }
      type.parts().methods.push_back(std::move(method));
    } else if (kind == "constructor_declaration") {
      // A constructor bears the name of its type, so one called `extension` in a type of another
      // name is an extension block that the grammar read as a constructor. Its members are added
      // as methods, and no constructor is recorded.
      if (field_text(source, child, "name") == "extension" && type.name != "extension") {
        for (CsMethod& m : read_cs_extension_block(source, child)) {
          type.parts().methods.push_back(std::move(m));
        }
        return;
      }
      CsMethod constructor = read_cs_method_declaration(source, child);
      for (CsMember& m : collect_cs_constructor_assignments(constructor.statements)) {
        top.constructor_members.push_back(std::move(m));
      }
      type.parts().methods.push_back(std::move(constructor));
    } else if (kind == "extension_declaration") {
      // The reverse case of the constructor branch: here the type's own name shows that the node
      // is a constructor and not a block.
      if (type.name == "extension") {
        type.parts().methods.push_back(read_extension_named_constructor(source, child));
        return;
      }
      for (CsMethod& m : read_cs_extension_block(source, child)) {
        type.parts().methods.push_back(std::move(m));
      }
    }
  }

  CsModelContext& context_;
  std::vector<WalkFrame> stack_;
};

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void append_locals(std::string_view source,
                   TSNode declaration,
                   std::vector<CsStatement>& statements) {
  for (CsMember& m : read_cs_field_declarators(source, declaration)) {
    CsStatement s;
    s.kind = CsStatement::Kind::kLocal;
    s.name = std::move(m.name);
    s.value = std::move(m.value);
    s.line = m.line;
    statements.push_back(std::move(s));
  }
}

}  // namespace

// Returns a reference, so the fallback is a static string that outlives the call; a type without a
// scope reads as being in the global namespace.
const std::string& CsTypeDecl::namespace_name() const {
  static const std::string kGlobal;
  return scope ? scope->namespace_name : kGlobal;
}

const CsUsings& CsTypeDecl::usings() const {
  static const CsUsings kNone;
  return scope ? scope->usings : kNone;
}

// The reading accessors do not allocate. A reference they gave before the first call here points
// at the shared empty parts and will not show what is added afterwards, so fetch it again after
// filling.
CsTypeParts& CsTypeDecl::parts() {
  if (!parts_) {
    parts_ = std::make_unique<CsTypeParts>();
  }
  return *parts_;
}

const CsTypeParts& CsTypeDecl::parts_or_none() const {
  static const CsTypeParts kNone;
  return parts_ ? *parts_ : kNone;
}

// The namespace and usings are copied into the root frame; directives read during the walk do not
// change the caller's objects, and global ones go to the model.
void collect_cs_type_declarations(CsModelContext& context,
                                  TSNode node,
                                  const std::string& namespace_name,
                                  const CsUsings& usings) {
  DeclarationWalk walk(context);
  walk.push_list(node, namespace_name, usings, 0);
  walk.run();
}

void read_cs_type_declaration(CsModelContext& context,
                              TSNode node,
                              const std::string& namespace_name,
                              const CsUsings& usings,
                              const std::vector<std::pair<std::string, std::uint64_t>>& nesting) {
  DeclarationWalk walk(context);
  // Each call adds a scope of its own to the model, even if an equal one is already there. The
  // given nesting is placed on the root type, and nested types extend it.
  walk.push_type(node, keep_scope(*context.model, namespace_name, usings), nesting, 0);
  walk.run();
}

// Shared by methods, constructors and local functions. A part that the node lacks leaves its
// fields at their defaults, so an abstract method has no statements.
CsMethod read_cs_method_declaration(std::string_view source, TSNode node) {
  CsMethod method;
  method.name = field_text(source, node, "name");
  std::optional<TSNode> body = cs_field(node, "body");
  if (!body) {
    // An expression body is accepted either as the `body` field or as a plain child of the node.
    body = first_named_of_kind(node, "arrow_expression_clause");
  }
  if (body && ts_node_type(*body) == std::string_view("arrow_expression_clause")) {
    if (std::optional<TSNode> expression = first_named(*body)) {
      CsStatement s;
      // `int F() => G(1);` becomes one expression statement, the same form that `{ return G(1); }`
      // gives, so readers of the model need not tell the two apart.
      s.kind = CsStatement::Kind::kExpression;
      s.expr = parse_cs_expression(source, *expression);
      s.line = line_of(*expression);
      method.statements.push_back(std::move(s));
    }
  } else if (body) {
    collect_cs_statements(source, *body, method.statements);
  }
  if (std::optional<TSNode> parameters = cs_field(node, "parameters")) {
    // Looks at the first parameter alone, since that is where `this` makes a method an extension.
    // The tree is read directly because CsParam has no place for modifiers.
    if (std::optional<TSNode> first = first_named_of_kind(*parameters, "parameter")) {
      for (TSNode child : collect_named_children(*first)) {
        if (ts_node_type(child) == std::string_view("modifier") &&
            cs_node_text(source, child) == "this") {
          method.is_extension = true;
        }
      }
    }
    CsParameterList list = read_cs_parameter_list(source, *parameters);
    for (CsParam& p : list.parameters) {
      // The three vectors grow together and stay aligned by index; a missing type or default is
      // stored as an empty optional.
      method.parameter_names.push_back(std::move(p.name));
      method.parameter_types.push_back(std::move(p.type));
      method.parameter_defaults.push_back(std::move(p.default_value));
    }
    method.has_params_array = list.has_params_array;
  }
  if (std::optional<TSNode> type_parameters = cs_field(node, "type_parameters")) {
    for (TSNode child : collect_named_children(*type_parameters)) {
      if (std::optional<TSNode> name = cs_field(child, "name")) {
        method.type_parameter_names.push_back(cs_node_text(source, *name));
      }
    }
  }
  const std::vector<TSNode> children = collect_named_children(node);
  for (const std::string& name : collect_cs_attribute_names(source, children)) {
    // The flags accumulate, so one matching attribute among several is enough, and a method may be
    // both a test and a set-up method.
    method.is_test = method.is_test || is_cs_test_attribute_name(name);
    method.is_set_up = method.is_set_up || is_cs_set_up_attribute_name(name);
  }
  method.skip_reason = find_cs_skip_reason(source, children);
  method.data_rows = collect_cs_data_rows(source, children);
  method.line = line_of(node);
  method.source_text = cs_node_text(source, node);
  return method;
}

CsParameterList read_cs_parameter_list(std::string_view source, TSNode node) {
  CsParameterList list;
  const std::vector<TSNode> children = collect_named_children(node);
  list.parameters = read_cs_parameter(source, children);
  if (!children.empty()) {
    // Covers the form in which `params` is a token inside the last parameter node; the loop
    // further down covers the form in which it belongs to the list.
    for (TSNode token : collect_all_children(children.back())) {
      list.has_params_array =
          list.has_params_array || ts_node_type(token) == std::string_view("params");
    }
  }
  // The grammar writes a `params` array as the list's own `params` token, `type` and `name`
  // rather than as a `parameter`: it is the last parameter all the same.
  const std::vector<TSNode> all = collect_all_children(node);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (ts_node_type(all[i]) != std::string_view("params")) {
      continue;
    }
    std::optional<TSNode> type;
    std::optional<TSNode> name;
    for (std::size_t k = i + 1; k < all.size(); ++k) {
      // The index counts unnamed children too, which is why the loop runs over the full child
      // list. With the named list the field names would belong to other nodes.
      const char* field_name = ts_node_field_name_for_child(node, static_cast<std::uint32_t>(k));
      if (field_name == nullptr) {
        continue;
      }
      // In `(int a, params string[] rest)` the scan starts after `params`, takes `string[]` as the
      // type and `rest` as the name, and appends them after `a`.
      if (std::strcmp(field_name, "type") == 0 && !type && !name) {
        type = all[k];
      } else if (std::strcmp(field_name, "name") == 0 && !name) {
        name = all[k];
      }
    }
    list.has_params_array = true;
    if (name) {
      list.parameters.push_back(CsParam{cs_node_text(source, *name),
                                        type ? read_cs_type_reference(source, *type) : std::nullopt,
                                        std::nullopt});
    }
    // Stops at the first `params` token, so the array is appended at most once.
    break;
  }
  return list;
}

void collect_cs_statements(std::string_view source,
                           TSNode node,
                           std::vector<CsStatement>& statements) {
  std::vector<std::pair<TSNode, std::size_t>> work = {{node, 0}};
  auto push_children_reversed = [&work](std::vector<TSNode> children, std::size_t depth) {
    // The work list is a stack, so children go on in reverse: a, b, c are pushed as c, b, a and
    // popped in source order. Later statements may overwrite earlier values, so the order matters.
    for (std::size_t i = children.size(); i-- > 0;) {
      work.emplace_back(children[i], depth);
    }
  };
  while (!work.empty()) {
    const auto [current, depth] = work.back();
    work.pop_back();
    // Drops this node with all that is under it; nodes already waiting on the stack are still
    // handled.
    if (depth > kCsReadDepthLimit) {
      continue;
    }
    const std::string_view kind = ts_node_type(current);
    if (kind == "return_statement" || kind == "throw_statement" || kind == "yield_statement") {
      // A bare `return;` or `throw;` has no expression and adds nothing. Otherwise the expression
      // is kept without a mark that it was returned or thrown.
      if (std::optional<TSNode> expression = first_named(current)) {
        CsStatement s;
        s.kind = CsStatement::Kind::kExpression;
        s.expr = parse_cs_expression(source, *expression);
        s.line = line_of(current);
        statements.push_back(std::move(s));
      }
    } else if (kind == "expression_statement") {
      std::optional<TSNode> expression = first_named(current);
      if (!expression) {
        continue;
      }
      CsStatement s;
      s.line = line_of(current);
      std::optional<TSNode> op = cs_field(*expression, "operator");
      std::optional<TSNode> left = cs_field(*expression, "left");
      std::optional<TSNode> right = cs_field(*expression, "right");
      // Plain `=` with both sides present becomes an assignment. `x += 1` has another operator and
      // is kept as an expression, as is a call like `Run()`.
      if (ts_node_type(*expression) == std::string_view("assignment_expression") && op &&
          cs_node_text(source, *op) == "=" && left && right) {
        s.kind = CsStatement::Kind::kAssign;
        s.target = parse_cs_expression(source, *left);
        s.value = parse_cs_expression(source, *right);
      } else {
        s.kind = CsStatement::Kind::kExpression;
        s.expr = parse_cs_expression(source, *expression);
      }
      statements.push_back(std::move(s));
    } else if (kind == "local_declaration_statement") {
      for (TSNode child : collect_named_children(current)) {
        if (ts_node_type(child) == std::string_view("variable_declaration")) {
          append_locals(source, child, statements);
        }
      }
    } else if (kind == "using_statement") {
      // Children are pushed unfiltered so that a declared resource reaches the
      // `variable_declaration` branch below before the body is walked; the filter in the last
      // branch would drop it.
      push_children_reversed(collect_named_children(current), depth + 1);
    } else if (kind == "variable_declaration") {
      append_locals(source, current, statements);
    } else if (kind == "local_function_statement") {
      // A local function's body runs only when called: not a statement of this body.
    } else {
      // Handles blocks and control flow by flattening: `if (c) { A(); } else { B(); }` yields both
      // calls and no trace of the condition. A child of a kind not listed here is dropped with its
      // contents.
      std::vector<TSNode> walked;
      for (TSNode child : collect_named_children(current)) {
        const std::string_view child_kind = ts_node_type(child);
        if (child_kind == "block" || ends_with(child_kind, "_statement") ||
            child_kind == "catch_clause" || child_kind == "finally_clause") {
          walked.push_back(child);
        }
      }
      push_children_reversed(std::move(walked), depth + 1);
    }
  }
}

std::vector<CsMember> read_cs_field_declarators(std::string_view source, TSNode node) {
  return read_cs_variable_declaration(source, collect_named_children(node));
}

// Takes both shapes the grammar may give a block: a true `extension_declaration`, or a constructor
// node whose parameter list holds the receiver.
std::vector<CsMethod> read_cs_extension_block(std::string_view source, TSNode node) {
  std::optional<CsParam> receiver;
  std::vector<TSNode> members;
  if (ts_node_type(node) == std::string_view("extension_declaration")) {
    if (std::optional<TSNode> parameter = first_named_of_kind(node, "receiver_parameter")) {
      if (std::optional<TSNode> name = cs_field(*parameter, "name")) {
        std::optional<TSNode> type = cs_field(*parameter, "type");
        receiver =
            CsParam{cs_node_text(source, *name),
                    type ? read_cs_type_reference(source, *type) : std::nullopt, std::nullopt};
      }
    }
    if (std::optional<TSNode> body = first_named_of_kind(node, "extension_body")) {
      members = collect_named_children(*body);
    }
  } else {
    if (std::optional<TSNode> parameters = cs_field(node, "parameters")) {
      std::vector<CsParam> list = read_cs_parameter_list(source, *parameters).parameters;
      if (!list.empty()) {
        // The first parameter is the receiver; further ones are ignored.
        receiver = std::move(list.front());
      }
    }
    if (std::optional<TSNode> body = cs_field(node, "body")) {
      members = collect_named_children(*body);
    }
  }
  if (!receiver) {
    return {};
  }
  return collect_cs_lambda_local_functions(source, members, *receiver);
}

bool is_cs_set_up_attribute_name(std::string_view short_name) {
  static constexpr std::array<std::string_view, 5> kSetUpNames = {
      "SetUp", "OneTimeSetUp", "TestInitialize", "ClassInitialize", "TestFixtureSetUp"};
  // The match is exact and case-sensitive. One-time and per-test set-up names count alike, so
  // assignments in either kind of method become member values.
  return std::find(kSetUpNames.begin(), kSetUpNames.end(), short_name) != kSetUpNames.end();
}

bool is_cs_test_attribute_name(std::string_view short_name) {
  static constexpr std::array<std::string_view, 9> kTestNames = {
      "Fact",          "Test",           "Theory",         "TestCase",       "TestMethod",
      "SkippableFact", "TestCaseSource", "DataTestMethod", "SkippableTheory"};
  // Compares the whole name, so a custom attribute such as `MyFact` does not mark a test; a new
  // framework attribute has to be added to the list, and the array size with it.
  return std::find(kTestNames.begin(), kTestNames.end(), short_name) != kTestNames.end();
}

}  // namespace aw::cli
