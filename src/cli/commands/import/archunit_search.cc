// Expression searches for assertions and loaders. Chains are as deep as a test writes them, so
// every walk here keeps its own stack; a walk pushes children last first so they pop in order.
#include "cli/commands/import/archunit_search.h"

#include <array>
#include <utility>

namespace aw::cli {
namespace {

using K = CsExpr::Kind;

bool is_name(const CsExpr* e, std::string_view text) {
  return e != nullptr && e->kind == K::kName && e->text == text;
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (n == name) {
      return true;
    }
  }
  return false;
}

// Arguments are rebuilt one by one because each value is a tree that has to be duplicated through
// clone_cs_expr. Names and order are kept.
std::vector<CsArgument> clone_arguments(const std::vector<CsArgument>& arguments) {
  std::vector<CsArgument> out;
  out.reserve(arguments.size());
  for (const CsArgument& a : arguments) {
    out.push_back(CsArgument{a.name, clone_cs_expr(a.value)});
  }
  return out;
}

// The pointer borrows from the tree being walked, so that tree must stay alive and unchanged until
// the walk ends.
struct Pending {
  const CsExpr* expr;
  bool negated;
};

}  // namespace

// Turns `x.Should()` into `x` and returns anything else as it came, including a `Should` call that
// has arguments. The result is a reference into the expression passed in, so it must not outlive
// that expression.
const CsExpr& strip_should_call(const CsExpr& expr) {
  if (expr.kind == K::kInvocation && expr.arguments.empty() && expr.first &&
      expr.first->kind == K::kMemberAccess && expr.first->text == "Should" && expr.first->first) {
    return *expr.first->first;
  }
  return expr;
}

// Walks the expression and appends one finding per recognised assertion, in reading order.
// `negated` says whether the value at this point is expected to be false; it ends up as the
// finding's last field, true when the rule is expected to fail. Chain and arguments are cloned, so
// findings do not depend on the walked tree.
void find_assertions(const CsExpr& expr,
                     bool negated,
                     const AssertingExtensions& extensions,
                     std::vector<AssertionFinding>& out) {
  std::vector<Pending> stack{{&expr, negated}};
  auto push_in_order = [&](std::vector<Pending> items) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      stack.push_back(*it);
    }
  };
  auto record = [&](std::string name, const CsExpr& chain, std::vector<CsArgument> arguments,
                    bool fails) {
    out.push_back(
        AssertionFinding{std::move(name), clone_cs_expr(chain), std::move(arguments), fails});
  };
  while (!stack.empty()) {
    // Copied before the pop, since a reference into the stack would dangle. `e` below refers to
    // the tree instead, so it survives later pushes.
    const Pending p = stack.back();
    stack.pop_back();
    const CsExpr& e = *p.expr;
    switch (e.kind) {
      case K::kMemberAccess:
        if (e.first) {
          stack.push_back({e.first.get(), p.negated});
        }
        break;
      case K::kNew: {
        std::vector<Pending> items;
        for (const CsArgument& a : e.arguments) {
          items.push_back({&a.value, p.negated});
        }
        push_in_order(std::move(items));
        break;
      }
      case K::kArray: {
        std::vector<Pending> items;
        for (const CsExpr& x : e.elements) {
          items.push_back({&x, p.negated});
        }
        push_in_order(std::move(items));
        break;
      }
      case K::kTuple: {
        std::vector<Pending> items;
        for (const CsArgument& a : e.arguments) {
          items.push_back({&a.value, p.negated});
        }
        push_in_order(std::move(items));
        break;
      }
      case K::kBinary: {
        if (!e.first || !e.second) {
          break;
        }
        // A boolean literal on the right can reverse what is expected of the left side. `x ==
        // false` and `x != true` flip it, while `x == true` and `x != false` leave it. Under an
        // outer `!`, `x == false` flips twice, so x is expected to be true again.
        bool left = p.negated;
        const CsExpr& right = *e.second;
        if (e.text == "==" && right.kind == K::kBool && !right.boolean) {
          left = !left;
        } else if (e.text == "!=" && right.kind == K::kBool && right.boolean) {
          left = !left;
        }
        push_in_order({{e.first.get(), left}, {e.second.get(), p.negated}});
        break;
      }
      case K::kNot:
        if (e.first) {
          stack.push_back({e.first.get(), !p.negated});
        }
        break;
      case K::kIs:
        if (e.first) {
          // `x is false` reverses the expectation for x; any other pattern text leaves it as it
          // was.
          stack.push_back({e.first.get(), e.text == "false" ? !p.negated : p.negated});
        }
        break;
      case K::kLambda:
        if (e.first) {
          stack.push_back({e.first.get(), p.negated});
        }
        break;
      case K::kInvocation: {
        const CsExpr* target = e.first.get();
        if (target != nullptr && target->kind == K::kMemberAccess && target->first) {
          const std::string& n = target->text;
          const CsExpr& object = *target->first;
          // Extensions are looked up before the built-in names, so an entry called `Check` takes
          // precedence. The mapped flag is combined with the current negation as an exclusive or:
          // a flag of true gives `fails` true in plain context and false under a negation. Once
          // recorded, neither the object nor the arguments are searched further.
          if (auto ext = extensions.find(n); ext != extensions.end()) {
            record(n, object, clone_arguments(e.arguments), p.negated != ext->second);
            break;
          }
          if (one_of(n, {"Check", "GetResult", "HasNoViolations", "AssertNoViolations"})) {
            record(n, object, clone_arguments(e.arguments), p.negated);
            break;
          }
          // These calls assert that violations exist, so `fails` is true whatever negation
          // surrounds them.
          if (one_of(n, {"AssertAnyViolations", "AssertOnlyViolations"})) {
            record(n, object, clone_arguments(e.arguments), true);
            break;
          }
          if (is_name(&object, "Assert")) {
            if (one_of(n, {"True", "That", "IsTrue", "False", "IsFalse"})) {
              const bool flip = n == "False" || n == "IsFalse";
              // Only the first argument carries the condition; later ones, such as a message, are
              // not searched.
              if (!e.arguments.empty()) {
                stack.push_back({&e.arguments.front().value, flip ? !p.negated : p.negated});
              }
              break;
            }
            // NUnit's Assert.Catch<T> passes when the call throws, as Assert.Throws<T> does.
            if (n.starts_with("Throws") || n.starts_with("Catch")) {
              std::vector<Pending> items;
              for (const CsArgument& a : e.arguments) {
                // The call passes only if its argument throws, so an assertion inside is expected
                // to fail: `Assert.Throws<E>(() => rule.Check(a))` passes true through the lambda
                // and records Check with `fails` true. The flag is set, not toggled, so outer
                // negation has no effect.
                items.push_back({&a.value, true});
              }
              push_in_order(std::move(items));
              break;
            }
          } else if (is_name(&object, "ArchRuleAssert") &&
                     (n == "CheckRule" || n == "FulfilsRule")) {
            // The rule is the second argument here, so the parts are swapped to give the same
            // finding as `rule.Check(architecture)`: the second argument becomes the chain and the
            // first its only argument. With fewer than two arguments nothing is recorded.
            if (e.arguments.size() >= 2) {
              std::vector<CsArgument> first;
              first.push_back(CsArgument{e.arguments[0].name, clone_cs_expr(e.arguments[0].value)});
              record("Check", e.arguments[1].value, std::move(first), p.negated);
            }
            break;
          }
          if (n == "BeTrue" || n == "ShouldBeTrue") {
            // For `r.IsSuccessful.Should().BeTrue()` the walk goes on at `r.IsSuccessful`; for
            // `ShouldBeTrue()` the object has no `Should()` to strip and is used directly.
            stack.push_back({&strip_should_call(object), p.negated});
            break;
          }
          if (n == "BeFalse" || n == "ShouldBeFalse") {
            stack.push_back({&strip_should_call(object), !p.negated});
            break;
          }
        }
        // Any other call is only passed through. The target goes first, so assertions earlier in a
        // chain are reported before those in its arguments.
        std::vector<Pending> items;
        if (target != nullptr) {
          items.push_back({target, p.negated});
        }
        for (const CsArgument& a : e.arguments) {
          items.push_back({&a.value, p.negated});
        }
        push_in_order(std::move(items));
        break;
      }
      default:
        break;
    }
  }
}

// Tells what the expression asserts about `target`: 0 that it is true, 1 that it is false, 3 that
// it is compared with something other than a boolean literal, 2 that no assertion about it was
// found. The first match in reading order decides.
int success_assertion_polarity(const CsExpr& expr, const CsExpr& target, bool negated) {
  std::vector<Pending> stack{{&expr, negated}};
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    const CsExpr& e = *p.expr;
    if (cs_exprs_equal(e, target)) {
      return p.negated ? 1 : 0;
    }
    if (e.kind == K::kNot && e.first) {
      stack.push_back({e.first.get(), !p.negated});
      continue;
    }
    if (e.kind == K::kIs && e.first) {
      stack.push_back({e.first.get(), e.text == "false" ? !p.negated : p.negated});
      continue;
    }
    // Beyond negations and `is` patterns, only method calls on an object are followed; any other
    // shape ends its branch without a verdict.
    if (e.kind != K::kInvocation || !e.first || e.first->kind != K::kMemberAccess ||
        !e.first->first) {
      continue;
    }
    const std::string& n = e.first->text;
    const CsExpr& object = *e.first->first;
    if (is_name(&object, "Assert")) {
      const bool equal = n == "Equal" || n == "AreEqual";
      if ((equal || n == "NotEqual" || n == "AreNotEqual") && e.arguments.size() >= 2) {
        // `Assert.Equal(false, r.IsSuccessful)` asserts that the rule fails; an equality of the
        // target with anything but a literal (another rule's result) asserts no verdict.
        const CsExpr& a = e.arguments[0].value;
        const CsExpr& b = e.arguments[1].value;
        const CsExpr* literal = a.kind == K::kBool ? &a : b.kind == K::kBool ? &b : nullptr;
        if (literal == nullptr) {
          if (cs_exprs_equal(a, target) || cs_exprs_equal(b, target)) {
            return 3;
          }
          continue;
        }
        // The expectation flips when literal and operator disagree. `Equal(false, x)` has literal
        // false and equal true, so x is expected false; `NotEqual(false, x)` has false and false,
        // so x is expected true.
        const bool flip = literal->boolean != equal;
        stack.push_back({literal == &a ? &b : &a, flip ? !p.negated : p.negated});
        continue;
      }
      const bool flip = n == "IsFalse" || n == "False";
      for (auto it = e.arguments.rbegin(); it != e.arguments.rend(); ++it) {
        stack.push_back({&it->value, flip ? !p.negated : p.negated});
      }
      continue;
    }
    const bool is_true = n == "BeTrue" || n == "ShouldBeTrue";
    const bool is_false = n == "BeFalse" || n == "ShouldBeFalse";
    if (is_true || is_false) {
      const bool polarity = is_false ? !p.negated : p.negated;
      const CsExpr& stripped = strip_should_call(object);
      if (cs_exprs_equal(stripped, target)) {
        return polarity ? 1 : 0;
      }
      stack.push_back({&stripped, polarity});
    }
  }
  return 2;
}

// Builds the tree for `variable.IsSuccessful`, with the name as the object of the member access.
CsExpr is_successful_target(std::string_view variable) {
  CsExpr access = CsExpr::leaf(K::kMemberAccess, "IsSuccessful");
  access.first = std::make_unique<CsExpr>(CsExpr::leaf(K::kName, std::string(variable)));
  return access;
}

// Judges rendered source text, not a tree. The first three markers count anywhere in the text; the
// entry names and `Types.In` count only at its start.
bool text_looks_like_rule_chain(std::string_view rendered) {
  if (rendered.find(".Should()") != std::string_view::npos ||
      rendered.find(".ShouldNot()") != std::string_view::npos ||
      rendered.find("Slices()") != std::string_view::npos) {
    return true;
  }
  static constexpr std::array<std::string_view, 8> kEntries = {
      "Types",   "Classes",      "Interfaces",    "Attributes",
      "Members", "FieldMembers", "MethodMembers", "PropertyMembers"};
  for (std::string_view entry : kEntries) {
    // The size test keeps the index below in range, and the parenthesis demands a whole name:
    // `Types(` matches, `TypesOf(` does not.
    if (rendered.size() > entry.size() && rendered.compare(0, entry.size(), entry) == 0 &&
        rendered[entry.size()] == '(') {
      return true;
    }
  }
  constexpr std::string_view kGlobal = "global::";
  // The prefixes are removed in the order they are written, so
  // `global::NetArchTest.Rules.Types.InAssembly(a)` is reduced to `Types.InAssembly(a)`. substr
  // and compare clamp to the text's length, so short input is simply no match.
  if (rendered.substr(0, kGlobal.size()) == kGlobal) {
    rendered.remove_prefix(kGlobal.size());
  }
  constexpr std::string_view kQualified = "NetArchTest.Rules.";
  if (rendered.substr(0, kQualified.size()) == kQualified) {
    rendered.remove_prefix(kQualified.size());
  }
  return rendered.compare(0, 8, "Types.In") == 0;
}

// Collects the outermost call of each chain that starts at `new ArchLoader(...)`. The pointers
// refer into `expr`, which must outlive `found`.
void find_loader_chains(const CsExpr& expr, bool inside_chain, std::vector<const CsExpr*>& found) {
  std::vector<Pending> stack{{&expr, inside_chain}};  // `negated` stands for "inside a chain"
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    const CsExpr& e = *p.expr;
    switch (e.kind) {
      case K::kInvocation: {
        if (!p.negated) {
          // Follows the chain down to what it starts from. In `new
          // ArchLoader().LoadAssemblies(a).Build()` the walk begins at `Build()`, reaches the
          // `new` and records the whole call. Breaking there keeps `LoadAssemblies(a)` from being
          // recorded as a second chain.
          const CsExpr* start = e.first.get();
          while (start != nullptr &&
                 (start->kind == K::kMemberAccess || start->kind == K::kInvocation)) {
            start = start->first.get();
          }
          if (start != nullptr && start->kind == K::kNew && start->type.has_value() &&
              !start->type->segments.empty() && start->type->segments.back().name == "ArchLoader") {
            found.push_back(&e);
            break;
          }
        }
        // An argument is an expression of its own, so a loader chain inside it may be recorded.
        // The receiver is marked as inside a chain, because it shares the start that was just
        // ruled out or belongs to an outer chain; it is pushed last and so visited before the
        // arguments.
        for (auto it = e.arguments.rbegin(); it != e.arguments.rend(); ++it) {
          stack.push_back({&it->value, false});
        }
        if (e.first && e.first->kind == K::kMemberAccess && e.first->first) {
          stack.push_back({e.first->first.get(), true});
        }
        break;
      }
      case K::kMemberAccess:
        if (e.first) {
          stack.push_back({e.first.get(), true});
        }
        break;
      case K::kLambda:
        if (e.first) {
          stack.push_back({e.first.get(), false});
        }
        break;
      case K::kNew:
        for (auto it = e.arguments.rbegin(); it != e.arguments.rend(); ++it) {
          stack.push_back({&it->value, false});
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace aw::cli
