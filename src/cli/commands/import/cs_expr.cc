// The C# expression tree's copy, comparison, release and rendering, each over an explicit
// stack: test code can nest expressions (long && chains, say) deeper than a thread's stack.
#include "cli/commands/import/cs_expr.h"

#include <fmt/format.h>

#include <utility>

namespace aw::cli {
namespace {

// The destructor uses this to let leaves go at once. Any piece counts, so an interpolated string
// of plain text also answers true; that costs only a walk that finds nothing.
bool has_children(const CsExpr& e) {
  return e.first || e.second || !e.arguments.empty() || !e.elements.empty() || !e.pieces.empty();
}

// Calls `visit` with every direct child slot of `e`, in source order.
template <class Expr, class Visit>
void for_each_child(Expr& e, Visit visit) {
  if (e.first) {
    visit(*e.first);
  }
  if (e.second) {
    visit(*e.second);
  }
  for (auto& a : e.arguments) {
    visit(a.value);
  }
  for (auto& x : e.elements) {
    visit(x);
  }
  for (auto& p : e.pieces) {
    // The `expr` of a text piece carries no meaning. Copy, comparison and rendering pass over it
    // in the same way.
    if (!p.is_text) {
      visit(p.expr);
    }
  }
}

void escape_into(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
}

// The length of a Unicode white-space character at `i`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  // `i` must lie inside `s`, as this byte is read without a check.
  const auto b = static_cast<unsigned char>(s[i]);
  if ((b >= 0x09 && b <= 0x0d) || b == 0x20) {
    return 1;
  }
  // Reads past the end give 0, which none of the tests below accept, so a sequence cut off by the
  // end of the text is not white space.
  auto at = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  if (b == 0xc2 && (at(1) == 0x85 || at(1) == 0xa0)) {
    return 2;
  }
  if (b == 0xe1 && at(1) == 0x9a && at(2) == 0x80) {
    return 3;  // U+1680
  }
  if (b == 0xe2 && at(1) == 0x80 &&
      ((at(2) >= 0x80 && at(2) <= 0x8a) || at(2) == 0xa8 || at(2) == 0xa9 || at(2) == 0xaf)) {
    return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
  }
  if (b == 0xe2 && at(1) == 0x81 && at(2) == 0x9f) {
    return 3;  // U+205F
  }
  if (b == 0xe3 && at(1) == 0x80 && at(2) == 0x80) {
    return 3;  // U+3000
  }
  return 0;
}

std::string words_joined(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  bool pending = false;
  while (i < s.size()) {
    if (std::size_t n = white_space_at(s, i); n > 0) {
      // A run of white space only notes that a space is due, and only once something has been
      // written. Leading white space is thus dropped, and trailing white space never finds a next
      // character: "  a \n b " gives "a b".
      pending = !out.empty();
      i += n;
      continue;
    }
    if (pending) {
      out += ' ';
      pending = false;
    }
    // Copying byte by byte keeps multi-byte characters whole, since the bytes that follow a UTF-8
    // lead byte never match the start of a white-space sequence.
    out += s[i++];
  }
  return out;
}

// One step of the renderer: a literal text, or an expression still to be printed.
struct Task {
  // Null marks a literal. Otherwise it points into the tree being printed, which must outlive the
  // task.
  const CsExpr* expr = nullptr;
  std::string literal;
};

// Pushes the pieces of the expression's template, last first, so they run in order.
void push_template(std::vector<Task>& stack, const CsExpr& e) {
  std::vector<Task> t;  // in order; reversed onto the stack below
  auto lit = [&](std::string s) { t.push_back(Task{nullptr, std::move(s)}); };
  auto sub = [&](const std::unique_ptr<CsExpr>& c) {
    if (c) {
      t.push_back(Task{c.get(), {}});
    }
  };
  auto args = [&](const std::vector<CsArgument>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) {
        lit(", ");
      }
      // Shared by calls, constructors and tuples, so a named tuple element prints the same way as
      // a named argument: `(x: 1, 2)`.
      if (list[i].name.has_value()) {
        lit(*list[i].name + ": ");
      }
      t.push_back(Task{&list[i].value, {}});
    }
  };
  auto exprs = [&](const std::vector<CsExpr>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) {
        lit(", ");
      }
      t.push_back(Task{&list[i], {}});
    }
  };
  using K = CsExpr::Kind;
  switch (e.kind) {
    case K::kStr: {
      std::string s = "\"";
      escape_into(s, e.text);
      lit(s + "\"");
      break;
    }
    case K::kBool:
      lit(e.boolean ? "true" : "false");
      break;
    case K::kNull:
      lit("null");
      break;
    case K::kNumber:
    case K::kName:
      lit(e.text);
      break;
    case K::kMemberAccess:
      sub(e.first);
      lit("." + e.text);
      break;
    case K::kInvocation:
      sub(e.first);
      lit("(");
      args(e.arguments);
      lit(")");
      break;
    case K::kTypeOf:
      // A missing type does not stop the rendering; it leaves the place empty, giving `typeof()`.
      lit("typeof(" + (e.type ? e.type->text : std::string()) + ")");
      break;
    case K::kNew:
      lit("new " + (e.type ? e.type->text : std::string()) + "(");
      args(e.arguments);
      lit(")");
      // The parentheses above are printed even without arguments, while the braces appear only for
      // a non-empty initializer: `new T() { a, b }`.
      if (!e.elements.empty()) {
        lit(" { ");
        exprs(e.elements);
        lit(" }");
      }
      break;
    case K::kArray:
      lit("[");
      exprs(e.elements);
      lit("]");
      break;
    case K::kTuple:
      lit("(");
      args(e.arguments);
      lit(")");
      break;
    case K::kBinary:
      sub(e.first);
      lit(" " + e.text + " ");
      sub(e.second);
      break;
    case K::kNot:
      lit("!");
      sub(e.first);
      break;
    case K::kIs:
      sub(e.first);
      lit(" is " + e.text);
      break;
    case K::kInterpolated:
      lit("$\"");
      for (const CsStringPiece& p : e.pieces) {
        if (p.is_text) {
          lit(p.text);
        } else {
          lit("{");
          t.push_back(Task{&p.expr, {}});
          lit("}");
        }
      }
      lit("\"");
      break;
    case K::kLambda:
      lit(e.text + " => ");
      sub(e.first);
      break;
    case K::kGeneric: {
      std::string s = e.text + "<";
      for (std::size_t i = 0; i < e.type_arguments.size(); ++i) {
        s += i == 0 ? "" : ", ";
        s += e.type_arguments[i].text;
      }
      lit(s + ">");
      break;
    }
    case K::kOther:
      lit(words_joined(e.text));
      break;
  }
  // The stack runs last in, first out. For `a && b` the template is a, " && ", b; pushed in
  // reverse, a is on top. Whatever a expands to lands above " && ", so a is printed in full before
  // its siblings.
  for (auto it = t.rbegin(); it != t.rend(); ++it) {
    stack.push_back(std::move(*it));
  }
}

}  // namespace

CsExpr::~CsExpr() {
  if (!has_children(*this)) {
    return;
  }
  std::vector<CsExpr> work;
  auto detach = [&work](CsExpr& e) {
    for_each_child(e, [&work](CsExpr& c) {
      if (has_children(c)) {
        // Only the contents of the child are moved out. The emptied node stays in its slot, still
        // owned by the parent, and is later destroyed without any further descent.
        work.push_back(std::move(c));
      }
    });
  };
  detach(*this);
  while (!work.empty()) {
    // Taken out before `detach` grows the vector. At the end of the round `e` holds only emptied
    // children, which bounds the depth of its own destructor.
    CsExpr e = std::move(work.back());
    work.pop_back();
    detach(e);
  }
}

CsExpr CsExpr::leaf(Kind kind, std::string text) {
  // Only `kind` and `text` are set, which suits kinds held wholly in their text, such as kName or
  // kNumber. A kBool made this way would print as `false`.
  CsExpr e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}

CsExpr clone_cs_expr(const CsExpr& expr) {
  CsExpr root;
  // Each pair is a node to read and an empty node, already in its final place in the copy, to
  // fill.
  std::vector<std::pair<const CsExpr*, CsExpr*>> stack = {{&expr, &root}};
  while (!stack.empty()) {
    auto [from, to] = stack.back();
    stack.pop_back();
    to->kind = from->kind;
    to->text = from->text;
    to->boolean = from->boolean;
    to->type = from->type;
    to->type_arguments = from->type_arguments;
    if (from->first) {
      to->first = std::make_unique<CsExpr>();
      stack.emplace_back(from->first.get(), to->first.get());
    }
    if (from->second) {
      to->second = std::make_unique<CsExpr>();
      stack.emplace_back(from->second.get(), to->second.get());
    }
    // All slots are created before the address of any is pushed. Growing the vector one by one
    // could move earlier elements and leave the stack with dangling pointers.
    to->arguments.resize(from->arguments.size());
    for (std::size_t i = 0; i < from->arguments.size(); ++i) {
      to->arguments[i].name = from->arguments[i].name;
      stack.emplace_back(&from->arguments[i].value, &to->arguments[i].value);
    }
    to->elements.resize(from->elements.size());
    for (std::size_t i = 0; i < from->elements.size(); ++i) {
      stack.emplace_back(&from->elements[i], &to->elements[i]);
    }
    to->pieces.resize(from->pieces.size());
    for (std::size_t i = 0; i < from->pieces.size(); ++i) {
      to->pieces[i].is_text = from->pieces[i].is_text;
      to->pieces[i].text = from->pieces[i].text;
      if (!from->pieces[i].is_text) {
        stack.emplace_back(&from->pieces[i].expr, &to->pieces[i].expr);
      }
    }
  }
  return root;
}

bool cs_exprs_equal(const CsExpr& a, const CsExpr& b) {
  std::vector<std::pair<const CsExpr*, const CsExpr*>> stack = {{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    // Everything about the shape is compared before any child is pushed; the code below relies on
    // it when it dereferences `y->first` and indexes the vectors of `y` by the sizes of `x`. Types
    // compare with their source text, so two spellings of one type differ.
    if (x->kind != y->kind || x->text != y->text || x->boolean != y->boolean ||
        x->type != y->type || x->type_arguments != y->type_arguments ||
        static_cast<bool>(x->first) != static_cast<bool>(y->first) ||
        static_cast<bool>(x->second) != static_cast<bool>(y->second) ||
        x->arguments.size() != y->arguments.size() || x->elements.size() != y->elements.size() ||
        x->pieces.size() != y->pieces.size()) {
      return false;
    }
    if (x->first) {
      stack.emplace_back(x->first.get(), y->first.get());
    }
    if (x->second) {
      stack.emplace_back(x->second.get(), y->second.get());
    }
    for (std::size_t i = 0; i < x->arguments.size(); ++i) {
      // Names count as written: `f(a: 1)` and `f(1)` are not equal.
      if (x->arguments[i].name != y->arguments[i].name) {
        return false;
      }
      stack.emplace_back(&x->arguments[i].value, &y->arguments[i].value);
    }
    for (std::size_t i = 0; i < x->elements.size(); ++i) {
      stack.emplace_back(&x->elements[i], &y->elements[i]);
    }
    for (std::size_t i = 0; i < x->pieces.size(); ++i) {
      if (x->pieces[i].is_text != y->pieces[i].is_text || x->pieces[i].text != y->pieces[i].text) {
        return false;
      }
      if (!x->pieces[i].is_text) {
        stack.emplace_back(&x->pieces[i].expr, &y->pieces[i].expr);
      }
    }
  }
  return true;
}

std::string render_cs_expression(const CsExpr& expr) {
  std::string out;
  std::vector<Task> stack;
  stack.push_back(Task{&expr, {}});
  while (!stack.empty()) {
    // The task is moved out and popped first, because `push_template` pushes onto the same stack
    // and could invalidate a reference to its top.
    Task task = std::move(stack.back());
    stack.pop_back();
    if (task.expr == nullptr) {
      out += task.literal;
    } else {
      push_template(stack, *task.expr);
    }
  }
  return out;
}

std::string render_cs_argument(const CsArgument& argument) {
  std::string value = render_cs_expression(argument.value);
  return argument.name.has_value() ? *argument.name + ": " + value : value;
}

}  // namespace aw::cli
