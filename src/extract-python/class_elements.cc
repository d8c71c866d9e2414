// Class elements. Nested classes are walked with an explicit stack of class frames, so a class's
// inner classes are complete (members, then type) before its own members and type are appended.
#include "extract-python/class_elements.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extract-python/internal/syntax_helpers.h"
#include "extract-python/literals.h"
#include "extract-python/names.h"

namespace aw::py {
namespace {

using internal::dotted_text;
using internal::for_each_imported;
using internal::type_is;

// An empty first part would leave a leading dot, so a caller whose prefix can be empty tests for
// that first, as bind_from_import does.
std::string join(std::string_view a, std::string_view b) {
  std::string out(a);
  out += '.';
  out += b;
  return out;
}

// Separate bits, because one definition can carry several decorators: a property that is also an
// abstractmethod has kinds 2 | 4 = 6.
enum DecoratorKind : unsigned {
  kStatic = 1,
  kProperty = 2,
  kAbstract = 4,
  kDataclass = 8,
  kFrozen = 16
};

// What the decorators of one definition say together. The caller decides from it whether a method
// becomes a member, marks a setter or is dropped.
struct DecoratorFacts {
  // The name written before ".setter"; with several such decorators the last one stays.
  std::optional<std::string> setter_of;
  unsigned kinds = 0;
  std::vector<model::ElementDependency> dependencies;
  bool has_deleter = false;
};

// A definition with the decorators written above it.
struct Definition {
  TSNode node{};                   // function_definition or class_definition
  std::vector<TSNode> decorators;  // the expressions after the at signs
};

// Gives none for a statement that defines no function or class, which is how the walks tell
// definitions from the rest. The decorators keep their order from top to bottom.
std::optional<Definition> as_definition(TSNode statement) {
  Definition out;
  if (type_is(statement, "decorated_definition")) {
    for (const TSNode child : named_children(statement)) {
      if (type_is(child, "decorator")) {
        const auto inner = named_children(child);
        if (!inner.empty()) {
          out.decorators.push_back(inner.front());
        }
      }
    }
    // The last argument is the byte length of the field name, here and in the calls below, so it
    // must change along with the name.
    statement = ts_node_child_by_field_name(statement, "definition", 10);
  }
  if (type_is(statement, "function_definition") || type_is(statement, "class_definition")) {
    out.node = statement;
    return out;
  }
  return std::nullopt;
}

// The statements of a block-holding statement that the binding and definition walks enter: the
// bodies and other clauses of `if` and of `try`.
void push_entered_blocks(TSNode statement, std::vector<TSNode>& out) {
  // The blocks are gathered in source order first and only then put on the stack.
  std::vector<TSNode> blocks;
  if (type_is(statement, "if_statement")) {
    blocks.push_back(ts_node_child_by_field_name(statement, "consequence", 11));
    for (const TSNode child : named_children(statement)) {
      if (type_is(child, "elif_clause")) {
        blocks.push_back(ts_node_child_by_field_name(child, "consequence", 11));
      } else if (type_is(child, "else_clause")) {
        blocks.push_back(ts_node_child_by_field_name(child, "body", 4));
      }
    }
  } else if (type_is(statement, "try_statement")) {
    // An except clause can also hold the exception expression, so its body is picked out by node
    // type.
    for (const TSNode child : named_children(statement)) {
      if (type_is(child, "block")) {
        blocks.push_back(child);
      } else if (type_is(child, "except_clause") || type_is(child, "except_group_clause") ||
                 type_is(child, "finally_clause") || type_is(child, "else_clause")) {
        for (const TSNode inner : named_children(child)) {
          if (type_is(inner, "block")) {
            blocks.push_back(inner);
          }
        }
      }
    }
  }
  // Pushed in reverse so that a stack pops them in source order.
  for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
    // A clause without the looked-up field gives a null node, which has no statements to push.
    if (ts_node_is_null(*b)) {
      continue;
    }
    // Only the statements go on the stack, not the blocks. For a body of a, b and an else of c,
    // the pushes are c, b, a and the pops a, b, c.
    const auto children = named_children(*b);
    out.insert(out.end(), children.rbegin(), children.rend());
  }
}

// Has to name the same statement types as push_entered_blocks. A type listed only here would be
// taken off the stack with its contents unvisited. Loops and `with` are not entered and reach the
// visitor as plain statements.
bool is_entered_block(TSNode statement) {
  return type_is(statement, "if_statement") || type_is(statement, "try_statement");
}

// Calls `visit(statement)` for the module's statements in order, entering `if` and `try`.
template <class F>
void walk_module_level(const std::vector<TSNode>& statements, F&& visit) {
  // Reversed, so that the first statement is on top of the stack.
  std::vector<TSNode> stack(statements.rbegin(), statements.rend());
  while (!stack.empty()) {
    const TSNode node = stack.back();
    stack.pop_back();
    if (is_entered_block(node)) {
      // The node is already popped, so its inner statements take its place ahead of those that
      // follow it.
      push_entered_blocks(node, stack);
      continue;
    }
    visit(node);
  }
}

// Collects one module in two passes over the same statements: the first fills bindings_, the
// second emits functions and classes and resolves their decorators and bases through those
// bindings. Everything emitted gathers in layer_.
class ElementCollector {
 public:
  ElementCollector(const PythonModule& module, const LineIndex& lines, const ModuleContext& context)
      : module_(module), text_(module.text()), lines_(lines), context_(context) {}

  model::CodeLayer run() {
    // Must finish before any definition is read, since qualify looks names up in the finished
    // table. A name bound further down in the module therefore resolves as well.
    collect_bindings();
    walk_module_level(module_.statements(), [&](TSNode statement) {
      const auto definition = as_definition(statement);
      if (!definition) {
        return;
      }
      if (type_is(definition->node, "function_definition")) {
        collect_function(*definition);
      } else {
        collect_classes(*definition);
      }
    });
    // Moves the result out, so one collector serves one run.
    return std::move(layer_);
  }

 private:
  // A later binding of a name replaces an earlier one, across all branches entered. With `import a
  // as x` in a try and `import b as x` in its except clause, x ends up as b. Methods and nested
  // classes are not bound, because the walk does not go into class bodies.
  void collect_bindings() {
    walk_module_level(module_.statements(), [&](TSNode statement) {
      if (const auto definition = as_definition(statement)) {
        const auto name =
            node_text(ts_node_child_by_field_name(definition->node, "name", 4), text_);
        bindings_[std::string(name)] = join(context_.module, name);
        return;
      }
      if (type_is(statement, "import_statement")) {
        for_each_imported(statement, [&](TSNode name, TSNode alias) {
          const std::string dotted = dotted_text(name, text_);
          // `import a.b.c` binds only a, to itself, as Python does; `import a.b as x` binds x to
          // a.b.
          if (ts_node_is_null(alias)) {
            const std::string first = dotted.substr(0, dotted.find('.'));
            bindings_[first] = first;
          } else {
            bindings_[std::string(node_text(alias, text_))] = dotted;
          }
        });
        return;
      }
      if (type_is(statement, "import_from_statement") ||
          type_is(statement, "future_import_statement")) {
        bind_from_import(statement);
      }
    });
  }

  void bind_from_import(TSNode statement) {
    std::uint32_t level = 0;
    std::string module;
    // The grammar gives this import a node type of its own, so the module name is supplied here
    // and not read from the tree.
    if (type_is(statement, "future_import_statement")) {
      module = "__future__";
    } else {
      const TSNode name = ts_node_child_by_field_name(statement, "module_name", 11);
      if (type_is(name, "relative_import")) {
        for (const TSNode part : named_children(name)) {
          if (type_is(part, "import_prefix")) {
            const auto dots = node_text(part, text_);
            // The number of dots is the level: `from ..x import y` gives level 2 and module x, and
            // `from . import y` gives level 1 and an empty module.
            level = static_cast<std::uint32_t>(std::count(dots.begin(), dots.end(), '.'));
          } else if (type_is(part, "dotted_name")) {
            module = dotted_text(part, text_);
          }
        }
      } else if (!ts_node_is_null(name)) {
        module = dotted_text(name, text_);
      }
    }
    // A relative import that cannot be resolved binds nothing, so its names later count as
    // unbound.
    const auto absolute = resolve_relative_import(context_.package, level, module);
    if (!absolute) {
      return;
    }
    for_each_imported(statement, [&](TSNode name, TSNode alias) {
      const std::string imported = dotted_text(name, text_);
      const std::string local =
          ts_node_is_null(alias) ? imported : std::string(node_text(alias, text_));
      // `from a.b import c as d` binds d to a.b.c. With an empty prefix the name stands alone,
      // without a leading dot.
      bindings_[local] = absolute->empty() ? imported : join(*absolute, imported);
    });
  }

  // The qualified name of an expression, walking the attribute, call and subscript chain down
  // to its root name without recursion.
  std::optional<std::string> qualify(TSNode node) const {
    // Filled from the outside in, so it is read backwards below. With x bound to a.b, the
    // expression x.y(1).z collects z and then y, reaches x and gives a.b.y.z: call arguments and
    // subscripts leave no trace in the name.
    std::vector<std::string_view> attributes;
    node = unwrap_parentheses(node);
    while (true) {
      if (type_is(node, "identifier")) {
        break;
      }
      if (type_is(node, "attribute")) {
        attributes.push_back(node_text(ts_node_child_by_field_name(node, "attribute", 9), text_));
        node = ts_node_child_by_field_name(node, "object", 6);
      } else if (type_is(node, "call")) {
        node = ts_node_child_by_field_name(node, "function", 8);
      } else if (type_is(node, "subscript")) {
        node = ts_node_child_by_field_name(node, "value", 5);
      } else {
        // A chain that starts at something other than a name, such as a string or a number, has no
        // qualified name.
        return std::nullopt;
      }
      node = unwrap_parentheses(node);
    }
    const std::string name(node_text(node, text_));
    const auto bound = bindings_.find(name);
    // An unbound name stays as written. That is how the builtin `property` can be matched by its
    // bare name, while a module's own function of that name becomes a dotted one.
    std::string out = bound == bindings_.end() ? name : bound->second;
    for (auto a = attributes.rbegin(); a != attributes.rend(); ++a) {
      out += '.';
      out += *a;
    }
    return out;
  }

  // Follows the same chain as qualify, so both must accept the same node kinds. It tells whether
  // the root came from an import or a definition in this module, which the qualified text alone
  // does not show.
  bool is_root_bound(TSNode node) const {
    node = unwrap_parentheses(node);
    while (true) {
      if (type_is(node, "identifier")) {
        return bindings_.count(std::string(node_text(node, text_))) > 0;
      }
      if (type_is(node, "attribute")) {
        node = ts_node_child_by_field_name(node, "object", 6);
      } else if (type_is(node, "call")) {
        node = ts_node_child_by_field_name(node, "function", 8);
      } else if (type_is(node, "subscript")) {
        node = ts_node_child_by_field_name(node, "value", 5);
      } else {
        return false;
      }
      node = unwrap_parentheses(node);
    }
  }

  // A string literal gives its value, a name or attribute its qualified name, and anything else
  // its source text, so 5 stays "5".
  std::string render_argument(TSNode node) const {
    node = unwrap_parentheses(node);
    if (const auto value = string_literal_value(node, text_)) {
      return *value;
    }
    if (type_is(node, "identifier") || type_is(node, "attribute")) {
      // An attribute on something without a name, such as a method of a string literal, gives an
      // empty text.
      return qualify(node).value_or(std::string());
    }
    return std::string(node_text(node, text_));
  }

  model::Location location_of(TSNode node) const {
    const auto pos = lines_.position(ts_node_start_byte(node));
    model::Location location;
    location.language = model::Language::kPython;
    location.file = context_.file;
    location.line = pos.line;
    location.column = pos.column;
    return location;
  }

  std::uint32_t line_of(TSNode node) const {
    return lines_.position(ts_node_start_byte(node)).line;
  }

  // Does two jobs: it returns the facts the caller acts on, and it appends an attribute element
  // for `target` straight to layer_. Callers therefore test for a repeated function or class
  // before calling it.
  DecoratorFacts read_decorators(const std::vector<TSNode>& decorators, const std::string& target) {
    DecoratorFacts facts;
    for (const TSNode written : decorators) {
      const TSNode expression = unwrap_parentheses(written);
      if (type_is(expression, "attribute")) {
        const auto attr = node_text(ts_node_child_by_field_name(expression, "attribute", 9), text_);
        if (attr == "deleter") {
          facts.has_deleter = true;
        }
        const TSNode object =
            unwrap_parentheses(ts_node_child_by_field_name(expression, "object", 6));
        // `@x.setter` counts as an accessor only if x is not bound at module level; otherwise it
        // is read like any other decorator. An accessor adds neither a dependency nor an
        // attribute.
        if ((attr == "setter" || attr == "deleter") && type_is(object, "identifier") &&
            bindings_.count(std::string(node_text(object, text_))) == 0) {
          if (attr == "setter") {
            facts.setter_of = std::string(node_text(object, text_));
          }
          continue;
        }
      }
      const auto qualified = qualify(expression);
      if (!qualified) {
        continue;
      }
      const std::string& q = *qualified;
      // Compares qualified names, so an import under another name still matches: after `from
      // functools import cached_property as cp`, `@cp` is a property.
      if (q == "property" || q == "functools.cached_property") {
        facts.kinds |= kProperty;
      } else if (q == "classmethod" || q == "staticmethod") {
        facts.kinds |= kStatic;
      } else if (q == "abstractmethod" || q == "abc.abstractmethod") {
        facts.kinds |= kAbstract;
      } else if (q == "dataclass" || q == "dataclasses.dataclass") {
        facts.kinds |= kDataclass;
        // Without a call there are no arguments to look at, so a bare `@dataclass` is never
        // frozen.
        if (type_is(expression, "call") && has_frozen_true(expression)) {
          facts.kinds |= kFrozen;
        }
      }
      // Both tests are needed. A builtin such as `staticmethod` has no dot, and a dotted name with
      // an unbound root cannot be tied to a module.
      if (q.find('.') != std::string::npos && is_root_bound(expression)) {
        facts.dependencies.push_back(
            {q, "attribute", std::nullopt, line_of(expression), std::nullopt});
      }
      model::AttributeElement attribute;
      attribute.target = target;
      attribute.attribute_type = q;
      if (type_is(expression, "call")) {
        const TSNode arguments = ts_node_child_by_field_name(expression, "arguments", 9);
        if (type_is(arguments, "argument_list")) {
          for (const TSNode argument : named_children(arguments)) {
            // Keyword arguments keep their names, `**options` is left out, and `*args` is recorded
            // as written.
            if (type_is(argument, "keyword_argument")) {
              const TSNode name = ts_node_child_by_field_name(argument, "name", 4);
              const TSNode value = ts_node_child_by_field_name(argument, "value", 5);
              attribute.named_arguments.push_back(
                  {std::string(node_text(name, text_)), render_argument(value)});
            } else if (!type_is(argument, "dictionary_splat")) {
              attribute.arguments.push_back(render_argument(argument));
            }
          }
        }
      }
      attribute.location = location_of(expression);
      layer_.attributes.push_back(std::move(attribute));
    }
    return facts;
  }

  bool has_frozen_true(TSNode call) const {
    const TSNode arguments = ts_node_child_by_field_name(call, "arguments", 9);
    if (!type_is(arguments, "argument_list")) {
      return false;
    }
    for (const TSNode argument : named_children(arguments)) {
      if (!type_is(argument, "keyword_argument")) {
        continue;
      }
      const TSNode name = ts_node_child_by_field_name(argument, "name", 4);
      const TSNode value = unwrap_parentheses(ts_node_child_by_field_name(argument, "value", 5));
      // Only the literal True counts; `frozen=flag` does not, as its value is not known from the
      // syntax.
      if (node_text(name, text_) == "frozen" && type_is(value, "true")) {
        return true;
      }
    }
    return false;
  }

  // Shared by functions and classes. A nested class also gets the module as its namespace; its
  // place among the outer classes shows only in full_name and in what open_class sets.
  model::TypeElement new_type_element(std::string full_name, TSNode name_node, const char* kind) {
    model::TypeElement element;
    element.full_name = std::move(full_name);
    element.name = std::string(node_text(name_node, text_));
    element.namespace_name = context_.module;
    element.set_kind(kind);
    element.location = location_of(name_node);
    element.assembly = context_.top_level;
    element.set_visibility(python_visibility(element.name));
    return element;
  }

  void collect_function(const Definition& definition) {
    const TSNode name = ts_node_child_by_field_name(definition.node, "name", 4);
    std::string q = join(context_.module, node_text(name, text_));
    // The first definition of a name wins, for instance the one in the `if` branch over the one in
    // `else`. The test comes before the decorators are read, so a repeat leaves no attributes.
    // Classes share the same set.
    if (!emitted_.insert(q).second) {
      return;
    }
    // Must come before the next line, which moves q away.
    auto facts = read_decorators(definition.decorators, q);
    auto element = new_type_element(std::move(q), name, "function");
    element.dependencies = std::move(facts.dependencies);
    layer_.types.push_back(std::move(element));
  }

  // The state of a class whose body is still being read. Its members wait here until the class
  // ends, because a setter further down can still change a property.
  struct ClassFrame {
    model::TypeElement element;
    std::vector<TSNode> body;
    // Index of the next body statement, so that reading can resume after an inner class has been
    // finished.
    std::size_t next = 0;
    std::vector<model::MemberElement> members;
    std::set<std::string> member_names;
    // The transparent comparator allows a lookup by string view, as close_class does.
    std::set<std::string, std::less<>> setters;
    bool is_abstract = false;
  };

  // Starts a class: the emitted check, its decorators and bases. None when it was emitted
  // before, with everything in it.
  std::optional<ClassFrame> open_class(const Definition& definition, const ClassFrame* enclosing) {
    const TSNode name = ts_node_child_by_field_name(definition.node, "name", 4);
    const auto own = node_text(name, text_);
    // The prefix is the outer class's full name or the module: Inner in Outer of module m becomes
    // m.Outer.Inner.
    std::string q =
        join(enclosing != nullptr ? enclosing->element.full_name.str() : context_.module, own);
    // Returning none means that the body is not read either, so a repeated class adds no methods
    // or inner classes.
    if (!emitted_.insert(q).second) {
      return std::nullopt;
    }
    ClassFrame frame;
    auto facts = read_decorators(definition.decorators, q);
    frame.element = new_type_element(q, name, "class");
    frame.element.dependencies = std::move(facts.dependencies);
    frame.element.is_nested = enclosing != nullptr;
    if (enclosing != nullptr) {
      frame.element.set_nested_in(std::string(enclosing->element.full_name.view()));
    }
    // Needs both bits: `@dataclass` alone leaves the class mutable.
    frame.element.immutable = (facts.kinds & kDataclass) != 0 && (facts.kinds & kFrozen) != 0;
    const TSNode bases = ts_node_child_by_field_name(definition.node, "superclasses", 12);
    if (type_is(bases, "argument_list")) {
      for (const TSNode base : named_children(bases)) {
        if (type_is(base, "keyword_argument")) {
          const auto key = node_text(ts_node_child_by_field_name(base, "name", 4), text_);
          // Other keywords in the class header have no effect here, and the metaclass itself is
          // not listed as a base.
          if (key == "metaclass") {
            const auto meta = qualify(ts_node_child_by_field_name(base, "value", 5));
            if (meta && (*meta == "ABCMeta" || *meta == "abc.ABCMeta")) {
              frame.is_abstract = true;
            }
          }
          continue;
        }
        if (type_is(base, "dictionary_splat")) {
          continue;
        }
        // The subscript is dropped: with Generic imported from typing, the base Generic[T] becomes
        // typing.Generic.
        const auto qualified = qualify(base);
        if (!qualified) {
          continue;
        }
        frame.element.base_types.push_back(*qualified);
        if (*qualified == "ABC" || *qualified == "abc.ABC") {
          frame.is_abstract = true;
        }
        // A base defined in the same module is bound too, so `class B(A)` in module m depends on
        // m.A. An unbound builtin such as Exception is a base type but no dependency.
        if (qualified->find('.') != std::string::npos && is_root_bound(base)) {
          frame.element.dependencies.push_back({*qualified, "inherits", std::nullopt,
                                                line_of(unwrap_parentheses(base)), std::nullopt});
        }
      }
    }
    // The first base that has a name becomes the main one.
    if (!frame.element.base_types.empty()) {
      frame.element.base_type = frame.element.base_types.front().shared_text();
    }
    const TSNode body = ts_node_child_by_field_name(definition.node, "body", 4);
    if (!ts_node_is_null(body)) {
      frame.body = named_children(body);
    }
    return frame;
  }

  // Turns a function in a class body into a member, unless it is a setter or deleter of a property
  // or repeats an earlier method.
  void collect_method(ClassFrame& frame, const Definition& definition) {
    const TSNode name = ts_node_child_by_field_name(definition.node, "name", 4);
    const std::string method(node_text(name, text_));
    const std::string q = join(frame.element.full_name, method);
    auto facts = read_decorators(definition.decorators, q);
    // The decorator must name the method it stands on. The setter is only noted here; close_class
    // adds it to the property of that name.
    if (facts.setter_of && *facts.setter_of == method) {
      frame.setters.insert(method);
      return;
    }
    if (facts.has_deleter) {
      return;
    }
    model::MemberElement member;
    // The class's members hold its name once.
    if (frame.members.empty()) {
      member.declaring_type = frame.element.full_name;
    } else {
      member.declaring_type = frame.members.front().declaring_type;
    }
    member.name = method;
    // A property is tested first, and __init__ is a constructor only when it is not one.
    member.set_kind((facts.kinds & kProperty) != 0 ? "property"
                    : method == "__init__"         ? "constructor"
                                                   : "method");
    member.location = location_of(name);
    member.set_visibility(python_visibility(method));
    member.is_static = (facts.kinds & kStatic) != 0;
    member.is_abstract = (facts.kinds & kAbstract) != 0;
    member.set_full_name(q);
    member.dependencies = std::move(facts.dependencies);
    // Comes before the test for repeats, so an abstract method marks its class even when its name
    // is already taken.
    if (*member.is_abstract) {
      frame.is_abstract = true;
    }
    // The first definition of a method name stays, and later ones are dropped.
    if (!frame.member_names.insert(method).second) {
      return;
    }
    frame.members.push_back(std::move(member));
  }

  // Runs once the whole body has been read, when all setters and abstract methods are known. It
  // completes the properties and then hands the members and the type to layer_.
  void close_class(ClassFrame& frame) {
    for (auto& member : frame.members) {
      if (member.kind() != "property") {
        continue;
      }
      member.set_getter(model::Accessor{std::string(member.visibility().value_or("public"))});
      // In Python the setter is written after the getter, so whether a property is read-only can
      // be decided only now.
      if (frame.setters.contains(member.name.view())) {
        member.set_setter(model::Accessor{std::string(python_visibility(member.name))});
        member.is_readonly = false;
      } else {
        member.is_readonly = true;
      }
    }
    for (auto& member : frame.members) {
      layer_.members.push_back(std::move(member));
    }
    // Set before the element is moved out, from the bases, the metaclass and the methods together.
    frame.element.is_abstract = frame.is_abstract;
    layer_.types.push_back(std::move(frame.element));
  }

  // Reads a class and the classes within it, depth first. The frame on top is the class being
  // read; an inner class suspends it until its own frame is closed.
  void collect_classes(const Definition& top) {
    std::vector<ClassFrame> frames;
    if (auto frame = open_class(top, nullptr)) {
      frames.push_back(std::move(*frame));
    }
    while (!frames.empty()) {
      ClassFrame& frame = frames.back();
      // The end of the body: the class is emitted and popped, and the outer class goes on where it
      // stopped. An empty body comes here at once.
      if (frame.next == frame.body.size()) {
        close_class(frame);
        frames.pop_back();
        continue;
      }
      // Advanced before the statement is handled, so that a return from an inner class does not
      // read that class again.
      const TSNode statement = frame.body[frame.next++];
      const auto definition = as_definition(statement);
      // Unlike at module level, `if` and `try` are not entered here, so a method defined inside
      // one in a class body gives no member.
      if (!definition) {
        continue;
      }
      if (type_is(definition->node, "function_definition")) {
        collect_method(frame, *definition);
      } else if (auto inner = open_class(*definition, &frame)) {
        frames.push_back(std::move(*inner));  // `frame` is not used after this
      }
    }
  }

  // The module, the line index and the context are held by reference, so they must outlive the
  // collector.
  const PythonModule& module_;
  std::string_view text_;
  const LineIndex& lines_;
  const ModuleContext& context_;
  // From a name as used in the module to its qualified name; complete before the second pass
  // starts.
  std::unordered_map<std::string, std::string> bindings_;
  // Qualified names of the functions and classes already taken; methods are checked within their
  // own ClassFrame.
  std::unordered_set<std::string> emitted_;
  model::CodeLayer layer_;
};

}  // namespace

// `_x` and `__x` are private, `__init__` is public, and so is a name without a leading underscore,
// the empty one included.
std::string_view python_visibility(std::string_view name) {
  if (!name.empty() && name.front() == '_') {
    // The length of 5 asks for at least one character between the underscores: `__a__` is public,
    // while `____` is private.
    const bool dunder =
        name.size() >= 5 && name.substr(0, 2) == "__" && name.substr(name.size() - 2) == "__";
    return dunder ? "public" : "private";
  }
  return "public";
}

model::CodeLayer collect_class_elements(const PythonModule& module,
                                        const LineIndex& lines,
                                        const ModuleContext& context) {
  // The collector lives only for this expression, and the layer is moved out of it before it goes.
  return ElementCollector(module, lines, context).run();
}

}  // namespace aw::py
