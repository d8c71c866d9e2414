// Invocations in the chain evaluator: which call a C# invocation is (an entry point, a fluent
// call on a chain, an assembly source, a helper declared in the sources), and what it gives.
// Fluent calls are recorded, not interpreted; the translation gives them their meaning.
#include "cli/commands/import/archunit_selection.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "cli/commands/import/internal/archunit_machine.h"
#include "config/elements.h"

namespace aw::cli {
namespace {

using K = CsExpr::Kind;

// The second text is the element kind that the new chain selects, so `Classes()` starts a chain
// over "class". Used for bare calls and for calls on `ArchRuleDefinition`.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kEntryPoints{{
    {"Types", "type"},
    {"Classes", "class"},
    {"Interfaces", "interface"},
    {"Attributes", "attribute"},
    {"Members", "member"},
    {"FieldMembers", "field"},
    {"MethodMembers", "method"},
    {"PropertyMembers", "property"},
}};

// Chain calls that are recorded without asking the predicate table. A name listed here also wins
// over an extension method of the same name in the sources. The array size must equal the number
// of names, since a larger one would add empty names.
constexpr std::array<std::string_view, 21> kFluentNames{
    "As",
    "Or",
    "And",
    "That",
    "Check",
    "Should",
    "Select",
    "Because",
    "OrShould",
    "GetTypes",
    "ShouldNot",
    "AndShould",
    "GetResult",
    "MeetCustomRule",
    "HasNoViolations",
    "AssertNoViolations",
    "AssertAnyViolations",
    "AssertOnlyViolations",
    "FollowCustomPredicate",
    "FollowCustomCondition",
    "WithoutRequiringPositiveResults",
};

// Calls whose value is the type given as their first argument; what they are called on is not
// evaluated.
constexpr std::array<std::string_view, 8> kArchitectureLookups{
    "GetIType",       "GetTypeOfType",   "GetEnumOfType",      "GetClassOfType",
    "GetITypeOfType", "GetStructOfType", "GetInterfaceOfType", "GetAttributeOfType",
};

// Methods that start a NetArchTest chain, but only when called on the type name `Types`.
constexpr std::array<std::string_view, 6> kNetArchTestEntries{
    "InAssembly", "InAssemblies", "InNamespace", "InCurrentDomain", "FromFile", "FromPath",
};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

EvalResult fail_with(std::string message) {
  return EvalResult::failure(std::move(message));
}

// The stages of an invocation that waits for sub-expressions.
enum CallStage : std::uint8_t {
  // The stage tells `step_invocation_once` what the values in `f.got` are once nothing is pending.
  // `kReceiver` can lead on to `kFluentArguments` or `kExtensionArguments`; the other waiting
  // stages end the invocation.
  kStart,
  kEntryArguments,
  kTypesArguments,
  kLoadArgument,
  kGetAssemblyArgument,
  kLookupArgument,
  kHelperArguments,
  kReceiver,
  kFluentArguments,
  kExtensionArguments,
};

// Created on first use, so an invocation that finishes in its first step allocates nothing. The
// state carries what is decided at one stage over to the next, because the frame is left while
// sub-expressions are evaluated.
EvalCallState& state(EvalFrame& f) {
  if (!f.call) {
    f.call = std::make_unique<EvalCallState>();
  }
  return *f.call;
}

const std::vector<CsArgument>& arguments_of(const EvalFrame& f) {
  return f.expr->arguments;
}

// Waits for every argument of the invocation, in order.
EvalStep await_arguments(EvalFrame& f, CallStage stage) {
  // Clearing `got` matters after `kReceiver`: the receiver's slot would otherwise be taken for the
  // first argument.
  f.stage = stage;
  f.got.clear();
  f.pending.clear();
  for (const CsArgument& argument : arguments_of(f)) {
    f.pending.push_back(&argument.value);
  }
  if (const CsExpr* next = next_pending(f)) {
    return need_step(next);
  }
  return EvalStep{};  // nothing to wait for: the caller steps again at once
}

// Waits for the first argument alone: evaluating the others could change nothing.
EvalStep first_argument_value(EvalFrame& f, CallStage stage) {
  // The caller must have checked that there is an argument, because element 0 is read unchecked
  // here.
  f.stage = stage;
  f.got.clear();
  f.pending = {&arguments_of(f)[0].value};
  return need_step(f.pending[0]);
}

// Gives the text between the brackets of a call, which `push_chain_call` appends to the chain's
// text.
std::string render_arguments(const std::vector<CsArgument>& arguments) {
  std::string out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    out += i == 0 ? "" : ", ";
    out += render_cs_argument(arguments[i]);
  }
  return out;
}

// Renders the whole invocation with its receiver, so the cost grows with the length of the chain.
// Fluent calls avoid it by extending the text that the chain already holds.
std::string rendered(const EvalFrame& f) {
  return render_cs_expression(*f.expr);
}

// A type written out with its namespace: `System.Reflection.T` gives T, and the entry types of
// the two frameworks (`NetArchTest.Rules.Types`, `ArchUnitNET.Fluent.ArchRuleDefinition`,
// `ArchUnitNET.Fluent.Slices.SliceRuleDefinition`, each also after `global::`) give their short
// names, so a chain reads the same with or without the using directive. Only a receiver of at
// most three member accesses over a plain leaf can render so, which keeps long receivers from
// being rendered at every call of a chain.
std::optional<std::string> qualified_type_name(const CsExpr& receiver) {
  const CsExpr* leaf = &receiver;
  int accesses = 0;
  // Stops after the fourth access. `ArchUnitNET.Fluent.Slices.SliceRuleDefinition` has exactly
  // three over its leaf `ArchUnitNET` and passes; one more part gives no type name.
  while (leaf != nullptr && leaf->kind == K::kMemberAccess && accesses <= 3) {
    leaf = leaf->first.get();
    ++accesses;
  }
  if (accesses > 3) {
    return std::nullopt;
  }
  if (leaf != nullptr) {
    switch (leaf->kind) {
      case K::kInvocation:
      case K::kNew:
      case K::kArray:
      case K::kTuple:
      case K::kBinary:
      case K::kNot:
      case K::kIs:
      case K::kInterpolated:
      case K::kLambda:
        return std::nullopt;  // renders with a bracket, a space or an operator
      default:
        break;
    }
  }
  const std::string text = render_cs_expression(receiver);
  std::string_view text_view = text;
  constexpr std::string_view kGlobal = "global::";
  if (text_view.substr(0, kGlobal.size()) == kGlobal) {
    text_view.remove_prefix(kGlobal.size());
  }
  constexpr std::string_view kReflection = "System.Reflection.";
  // Holds only when no further dot follows: `System.Reflection.Assembly` gives `Assembly`, while a
  // type in a namespace below it goes on to the table and finds no match there.
  if (text_view.substr(0, kReflection.size()) == kReflection &&
      text_view.find('.', kReflection.size()) == std::string_view::npos) {
    return std::string(text_view.substr(kReflection.size()));
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kEntryTypes = {{
      {"NetArchTest.Rules.Types", "Types"},
      {"ArchUnitNET.Fluent.ArchRuleDefinition", "ArchRuleDefinition"},
      {"ArchUnitNET.Fluent.Slices.SliceRuleDefinition", "SliceRuleDefinition"},
  }};
  // The whole text must be equal, so a longer or partly written name is not shortened.
  for (const auto& [qualified, type] : kEntryTypes) {
    if (text_view == qualified) {
      return std::string(type);
    }
  }
  return std::nullopt;
}

EvalStep start_helper_call(EvalMachine& m,
                           EvalFrame& f,
                           const std::vector<CsOverloadCandidate>& candidates,
                           const std::string& method,
                           std::size_t count,
                           const std::vector<CsTypeRef>* type_arguments,
                           std::optional<CsValue> receiver,
                           CallStage stage) {
  // Chooses the overload and its type bindings before any argument is evaluated, so a call that
  // fits no method fails without that work. `count` is the number of parameters to fill, which for
  // an extension method includes the chain it is called on.
  const std::string text = rendered(f);
  Result<CsOverloadCandidate> chosen =
      filter_overloads_by_argument_count(candidates, text, method, count);
  if (!chosen) {
    return finish_step(fail_with(chosen.error().message));
  }
  // The call keeps a pointer to the arguments in the expression tree, not a copy, so the tree must
  // outlive the evaluation.
  CsHelperCall call{text, *chosen, &arguments_of(f), {}};
  if (type_arguments != nullptr) {
    call.type_arguments = *type_arguments;
  }
  Result<std::vector<TypeBinding>> bindings = m.context.prepare_helper_call(m.scope, call);
  if (!bindings) {
    return finish_step(fail_with(bindings.error().message));
  }
  // Everything chosen so far is stored before waiting, since `finish_helper_call` needs it when
  // the machine comes back with the argument values.
  EvalCallState& s = state(f);
  s.helper = std::move(call);
  s.bindings = std::move(*bindings);
  s.receiver = std::move(receiver);
  return await_arguments(f, stage);
}

// `M(...)` with no receiver: methods of the owner, its enclosing types and their bases (at most
// 25 classes), then of the owner's and every file's `using static` types.
EvalStep invoke_method_by_simple_name(EvalMachine& m,
                                      EvalFrame& f,
                                      const std::string& method,
                                      const std::vector<CsTypeRef>* type_arguments) {
  EvalContext& cx = m.context;
  std::vector<std::string> classes;
  if (const CsTypeDecl* owner = m.scope.owner) {
    // Used as a stack: the enclosing types pushed after the owner are taken before it, and a
    // class's bases before whatever was waiting already. `classes` keeps that order, and so do the
    // candidates.
    std::vector<std::string> work{cx.full_name_of(*owner)};
    for (const std::string& name : cx.enclosing_names_of(*owner)) {
      work.push_back(name);
    }
    std::unordered_set<std::string> visited;
    while (!work.empty() && visited.size() < kEvalDepthLimit) {
      std::string name = std::move(work.back());
      work.pop_back();
      // A class reached twice is handled once, which also ends a cycle of base types.
      if (!visited.insert(name).second) {
        continue;
      }
      classes.push_back(name);
      if (const CsDeclarationRef* d = cx.find_class(name)) {
        for (const CsTypeRef& base : d->declaration->bases()) {
          // A base that cannot be resolved is passed over, so an unknown library type does not
          // stop the search for the method.
          if (Result<CsTypeName> type = cx.resolve_in_declaration(*d->declaration, base)) {
            work.push_back(type->full_name);
          }
        }
      }
    }
    // These types are added as they are; their bases are not followed.
    for (const std::string& type : owner->usings().static_types) {
      classes.push_back(type);
    }
  }
  // Outside the test for an owner, so an expression without an owning type can still reach these
  // methods.
  for (const std::string& type : cx.tables.global_static_types) {
    classes.push_back(type);
  }
  std::vector<CsOverloadCandidate> candidates;
  // The same class can be in the list twice, once as a base and once through `using static`.
  // Without this set its method would be two candidates for one call.
  std::unordered_set<const CsMethod*> seen;
  for (const std::string& name : classes) {
    for (const CsDeclarationRef& d : cx.tables.declarations_named(cx.sources, name)) {
      for (const CsMethod& candidate : d.declaration->methods()) {
        // Extension methods are left out here: they are reached through the chain they are called
        // on, in `on_receiver`.
        if (candidate.name == method && !candidate.is_extension && seen.insert(&candidate).second) {
          candidates.push_back(CsOverloadCandidate{d.file->path, d.declaration, &candidate});
        }
      }
    }
  }
  if (candidates.empty()) {
    return finish_step(cannot_be_read(*f.expr));
  }
  return start_helper_call(m, f, candidates, method, arguments_of(f).size(), type_arguments,
                           std::nullopt, kHelperArguments);
}

EvalStep start_entry_chain(EvalFrame& f, std::string_view kind) {
  // Kept until the arguments are evaluated, when `make_entry_chain` reads it.
  state(f).kind = std::string(kind);
  return await_arguments(f, kEntryArguments);
}

EvalStep make_entry_chain(EvalFrame& f) {
  ChainValue chain;
  chain.text = rendered(f);
  bool include_referenced = false;
  // Only a first argument that evaluates to a boolean has an effect: `Types(true)` sets the flag.
  // No argument, a failed one or one of another kind leaves it false and does not fail the chain.
  if (!f.got.empty() && f.got[0].ok()) {
    if (const auto* b = f.got[0].value().get<BoolValue>()) {
      include_referenced = b->value;
    }
  }
  chain.selection.form = ChainSelection::Entry{state(f).kind, include_referenced};
  return finish_step(CsValue(std::move(chain)));
}

EvalStep slices_chain(EvalFrame& f) {
  ChainValue chain;
  // Finishes at once; arguments, if there are any, appear in the text but are not evaluated.
  chain.text = rendered(f);
  chain.selection.form = ChainSelection::Slices{};
  return finish_step(CsValue(std::move(chain)));
}

EvalStep evaluate_simple_name_call(EvalMachine& m,
                                   EvalFrame& f,
                                   const std::string& method,
                                   const std::vector<CsTypeRef>* type_arguments) {
  // The built-in names count only without type arguments, so `Types<T>()` is looked up as a
  // helper. Without them they win over a method of the same name in the sources.
  if (type_arguments == nullptr || type_arguments->empty()) {
    if (auto kind = archunit_entry_kind(method)) {
      return start_entry_chain(f, *kind);
    }
    if (method == "Slices") {
      return slices_chain(f);
    }
    if (method == "nameof") {
      if (arguments_of(f).empty()) {
        return finish_step(fail_with("`nameof()` names nothing"));
      }
      // The argument is rendered and not evaluated, as `nameof` asks for a name and not a value:
      // `nameof(A.B.Rule)` gives "Rule".
      return finish_step(CsValue(
          StringValue{nameof_last_segment(render_cs_expression(arguments_of(f)[0].value))}));
    }
  }
  return invoke_method_by_simple_name(m, f, method, type_arguments);
}

EvalStep evaluate_value_call(EvalFrame& f, const CsExpr* receiver, const std::string& method) {
  // Stored first, because `on_receiver` has only the frame to learn the method's name from.
  state(f).method = method;
  // The receiver is skipped on purpose: `Architecture.GetClassOfType(typeof(Order))` gives the
  // type `Order` even if `Architecture` itself cannot be evaluated.
  if (is_architecture_lookup(method)) {
    if (arguments_of(f).empty()) {
      return finish_step(fail_with(fmt::format("`{}` names no type", rendered(f))));
    }
    return first_argument_value(f, kLookupArgument);
  }
  if (receiver == nullptr) {
    return finish_step(cannot_be_read(*f.expr));
  }
  // Only the receiver is awaited. Its value decides what kind of call this is, and so whether the
  // arguments are needed at all.
  f.stage = kReceiver;
  f.got.clear();
  f.pending = {receiver};
  return need_step(receiver);
}

// A static call on a type name T (or on what only looks like one).
EvalStep evaluate_type_name_call(EvalMachine& m,
                                 EvalFrame& f,
                                 const std::string& type,
                                 const std::string& method,
                                 const CsExpr* receiver) {
  // The framework's own types are tried first, then classes of the sources, and at the end the
  // receiver is treated as a value. Known types with an unlisted method also go on to the later
  // attempts.
  const std::size_t count = arguments_of(f).size();
  if (type == "Types" && is_netarchtest_entry_method(method)) {
    state(f).method = method;
    return await_arguments(f, kTypesArguments);
  }
  if (type == "Assembly") {
    if (method == "Load" || method == "LoadFrom" || method == "LoadWithPartialName") {
      if (count == 0) {
        return finish_step(
            fail_with(fmt::format("`{}` does not name an assembly literally", rendered(f))));
      }
      return first_argument_value(f, kLoadArgument);
    }
    if (method == "GetAssembly") {
      if (count == 0) {
        return finish_step(fail_with(fmt::format("`{}` names no type", rendered(f))));
      }
      return first_argument_value(f, kGetAssemblyArgument);
    }
    if (method == "GetExecutingAssembly" || method == "GetCallingAssembly") {
      // Both methods give the assembly of the project that the scope's file belongs to, since
      // nothing is executed that could have a caller.
      if (auto name = find_project_assembly_of_file(m.context.sources, m.scope.file)) {
        return finish_step(make_assembly_value(m.context.sources, *name));
      }
      return finish_step(fail_with(
          fmt::format("`{}`: no project file was found above {}", rendered(f), m.scope.file)));
    }
  }
  if (type == "ArchRuleDefinition") {
    if (auto kind = archunit_entry_kind(method)) {
      return start_entry_chain(f, *kind);
    }
  }
  if (type == "SliceRuleDefinition" && method == "Slices") {
    return slices_chain(f);
  }
  // The name is wrapped as a type reference of one segment so that the scope's usual name
  // resolution can be applied to it.
  CsTypeRef ref;
  ref.segments.push_back(CsTypeSegment{type, 0});
  ref.text = type;
  EvalContext& cx = m.context;
  // A name that does not resolve is no error here, since the receiver may not be a type; the call
  // then goes on as a call on a value.
  if (Result<CsTypeName> resolved = cx.resolve(m.scope, ref)) {
    if (const CsDeclarationRef* d = cx.find_class(resolved->full_name)) {
      std::vector<CsOverloadCandidate> candidates;
      for (const CsMethod& candidate : d->declaration->methods()) {
        if (candidate.name == method && !candidate.is_extension) {
          candidates.push_back(CsOverloadCandidate{d->file->path, d->declaration, &candidate});
        }
      }
      // Without a method of that name the class is not the answer either, and the call goes on as
      // a value call instead of failing here.
      if (!candidates.empty()) {
        return start_helper_call(m, f, candidates, method, count, nullptr, std::nullopt,
                                 kHelperArguments);
      }
    }
  }
  return evaluate_value_call(f, receiver, method);
}

EvalStep start_invocation(EvalMachine& m, EvalFrame& f) {
  // The kind of the call's target decides the path: a plain or generic name, or a member access
  // with its receiver. A target of any other kind cannot be read.
  const CsExpr* target = f.expr->first.get();
  if (target == nullptr) {
    return finish_step(cannot_be_read(*f.expr));
  }
  EvalContext& cx = m.context;
  switch (target->kind) {
    case K::kName:
      if (cx.is_local_or_member(m.scope, target->text)) {
        return finish_step(cannot_be_read(*f.expr));  // a delegate held in a variable
      }
      return evaluate_simple_name_call(m, f, target->text, nullptr);
    case K::kGeneric:
      return evaluate_simple_name_call(m, f, target->text, &target->type_arguments);
    case K::kMemberAccess: {
      const CsExpr* receiver = target->first.get();
      const std::string& method = target->text;
      if (receiver != nullptr && receiver->kind == K::kName) {
        // `Types.InAssembly(...)` is read as the NetArchTest type even where a local or member is
        // called `Types`. For other names a local or member wins and the receiver is evaluated as
        // a value.
        if ((receiver->text == "Types" && is_netarchtest_entry_method(method)) ||
            !cx.is_local_or_member(m.scope, receiver->text)) {
          return evaluate_type_name_call(m, f, receiver->text, method, receiver);
        }
      } else if (receiver != nullptr && receiver->kind == K::kMemberAccess) {
        // `System.Reflection.Assembly.Load("A")` arrives here as a call of `Load` on `Assembly`.
        // The original receiver is passed along for the case that the name leads nowhere.
        if (auto type = qualified_type_name(*receiver)) {
          return evaluate_type_name_call(m, f, *type, method, receiver);
        }
      }
      // The usual path of a fluent chain: in `Types().That().BeSealed()` the last call asks for
      // its receiver, which asks for its own, down to the entry point.
      return evaluate_value_call(f, receiver, method);
    }
    default:
      return finish_step(cannot_be_read(*f.expr));
  }
}

// `Select(t => t.FullName)` after `GetTypes()` on a NetArchTest chain.
EvalResult select_type_full_names(ChainValue chain, const EvalFrame& f) {
  const auto& arguments = arguments_of(f);
  const bool netarchtest =
      std::holds_alternative<ChainSelection::NetArchTestTypes>(chain.selection.form);
  // Checked first, because a matching chain must end in `GetTypes()`; the emptiness test has to
  // stand before `back()`.
  bool matches = netarchtest && !chain.calls.empty() && chain.calls.back().name == "GetTypes" &&
                 chain.calls.back().arguments.empty() && arguments.size() == 1;
  if (matches) {
    const CsExpr& lambda = arguments[0].value;
    const CsExpr* body = lambda.first.get();
    std::string_view parameter = lambda.text;
    // The lambda's text can have white space around the parameter, which would make the comparison
    // with the name in the body fail.
    while (!parameter.empty() && (parameter.front() == ' ' || parameter.front() == '\t' ||
                                  parameter.front() == '\n' || parameter.front() == '\r')) {
      parameter.remove_prefix(1);
    }
    while (!parameter.empty() && (parameter.back() == ' ' || parameter.back() == '\t' ||
                                  parameter.back() == '\n' || parameter.back() == '\r')) {
      parameter.remove_suffix(1);
    }
    // The body must read `FullName` directly from the lambda's own parameter. `t => t.Name` or `t
    // => other.FullName` selects something else and is refused.
    matches = lambda.kind == K::kLambda && body != nullptr && body->kind == K::kMemberAccess &&
              body->text == "FullName" && body->first && body->first->kind == K::kName &&
              body->first->text == parameter;
  }
  if (!matches) {
    return cannot_be_read(*f.expr);
  }
  ChainTypeNamesValue names;
  // The closing `GetTypes` is dropped from the calls and below from the text, so both describe the
  // selection alone: `Types.InAssembly(a).GetTypes()` becomes `Types.InAssembly(a)`.
  chain.calls.pop_back();
  names.calls = std::move(chain.calls);
  names.text = std::move(chain.text);
  constexpr std::string_view kGetTypes = ".GetTypes()";
  // The length test keeps the subtraction from wrapping around when the text is shorter than the
  // suffix.
  if (names.text.size() >= kGetTypes.size() &&
      names.text.compare(names.text.size() - kGetTypes.size(), kGetTypes.size(), kGetTypes) == 0) {
    names.text.resize(names.text.size() - kGetTypes.size());
  }
  names.selection = std::move(chain.selection);
  return CsValue(std::move(names));
}

// An extension method of the sources called on a chain: the chain is its first argument.
EvalStep invoke_extension_method(EvalMachine& m,
                                 EvalFrame& f,
                                 CsValue receiver,
                                 const std::string& method) {
  // Used without a check for the end, so the method must be known as a declared extension method;
  // `on_receiver` tests that before it calls this.
  auto it = m.context.tables.extension_methods.find(method);
  // The added one stands for the chain: `chain.OnlyInDomain(a)` needs a method with room for two
  // arguments.
  return start_helper_call(m, f, it->second, method, arguments_of(f).size() + 1, nullptr,
                           std::move(receiver), kExtensionArguments);
}

EvalStep on_receiver(EvalMachine& m, EvalFrame& f) {
  // Moved out of the frame, because waiting for the arguments clears `got`.
  EvalResult r = std::move(f.got[0]);
  if (!r.ok()) {
    return finish_step(std::move(r));
  }
  const std::string method = state(f).method;
  CsValue& v = r.value();
  // `GetTypeInfo` on a type and `GetName` on an assembly change nothing for the importer, so the
  // receiver itself is the result.
  if (v.is<TypeValue>() && method == "GetTypeInfo") {
    return finish_step(std::move(r));
  }
  if (v.is<AssemblyValue>() && method == "GetName") {
    return finish_step(std::move(r));
  }
  if (auto* chain = v.get<ChainValue>()) {
    if (method == "Select") {
      return finish_step(select_type_full_names(std::move(*chain), f));
    }
    // Fluent names come first, then extension methods of the sources. A name that is neither is
    // recorded as a fluent call as well, so an unknown call does not fail here but stays visible
    // in the chain.
    if (is_fluent_method_name(method) || !extension_method_declared(m.context.sources, method)) {
      state(f).receiver = std::move(v);
      return await_arguments(f, kFluentArguments);
    }
    return invoke_extension_method(m, f, std::move(v), method);
  }
  // These calls change only the container or drop duplicates, so the list of type names passes
  // through as it is.
  if (v.is<ChainTypeNamesValue>() && arguments_of(f).empty() &&
      (method == "ToList" || method == "ToArray" || method == "Distinct")) {
    return finish_step(std::move(r));
  }
  return finish_step(
      fail_with(fmt::format("`{}` calls `{}` on {}, which the importer does not evaluate",
                            rendered(f), method, describe_cs_value(v))));
}

EvalStep step_invocation_once(EvalMachine& m, EvalFrame& f) {
  if (f.stage == kStart) {
    return start_invocation(m, f);
  }
  // Asks for one sub-expression at a time and stays in the same stage until all are there; the
  // code below can then rely on `got` being complete.
  if (const CsExpr* next = next_pending(f)) {
    return need_step(next);
  }
  EvalContext& cx = m.context;
  switch (static_cast<CallStage>(f.stage)) {
    case kEntryArguments:
      return make_entry_chain(f);
    case kTypesArguments: {
      ChainValue chain;
      chain.text = rendered(f);
      // The arguments are stored as results, failures included: one that could not be evaluated
      // does not fail the chain here.
      chain.selection.form = ChainSelection::NetArchTestTypes{state(f).method, std::move(f.got)};
      return finish_step(CsValue(std::move(chain)));
    }
    case kLoadArgument:
      // A failed argument and one that is no string end in the same message, which names the whole
      // call and not the inner cause.
      if (f.got[0].ok()) {
        if (const auto* s = f.got[0].value().get<StringValue>()) {
          return finish_step(make_assembly_value(cx.sources, normalize_assembly_name(s->text)));
        }
      }
      return finish_step(
          fail_with(fmt::format("`{}` does not name an assembly literally", rendered(f))));
    // Both stages need a type as the argument. They part only at the end, where one gives the
    // type's assembly and the other the type itself.
    case kGetAssemblyArgument:
    case kLookupArgument: {
      EvalResult r = std::move(f.got[0]);
      if (!r.ok()) {
        return finish_step(std::move(r));
      }
      if (const auto* type = r.value().get<TypeValue>()) {
        if (f.stage == kGetAssemblyArgument) {
          return finish_step(assembly_of_type(cx.sources, *type));
        }
        return finish_step(std::move(r));
      }
      return finish_step(fail_with(fmt::format("{} is not a type", describe_cs_value(r.value()))));
    }
    case kHelperArguments:
    case kExtensionArguments: {
      EvalCallState& s = state(f);
      // The depth is handed on with the call, so that the helper's evaluation continues from the
      // present depth instead of starting anew.
      return finish_step(cx.finish_helper_call(std::move(s.receiver), *s.helper, std::move(f.got),
                                               std::move(s.bindings), m.depth));
    }
    case kReceiver:
      return on_receiver(m, f);
    case kFluentArguments: {
      EvalCallState& s = state(f);
      // The stored receiver is a chain whenever this stage is reached, since `on_receiver` sets
      // the stage only for one; the pointer therefore needs no test.
      ChainValue chain = std::move(*s.receiver->get<ChainValue>());
      // Arguments that failed are recorded in the call like the others.
      push_chain_call(chain, ChainCall{s.method, std::move(f.got)},
                      render_arguments(arguments_of(f)));
      return finish_step(CsValue(std::move(chain)));
    }
    // Handled at the top of the function; listed so that the switch names all stages.
    case kStart:
      break;
  }
  return finish_step(cannot_be_read(*f.expr));
}

}  // namespace

// Returns to the machine only with an expression to evaluate or with the finished result.
EvalStep step_invocation(EvalMachine& machine, EvalFrame& frame) {
  // A stage that waits for no sub-expression (a call without arguments) steps again at once.
  while (true) {
    EvalStep next = step_invocation_once(machine, frame);
    if (next.need != nullptr || next.done) {
      return next;
    }
  }
}

// The view that is returned refers to constant data, so callers may keep it.
std::optional<std::string_view> archunit_entry_kind(std::string_view method) {
  for (const auto& [name, kind] : kEntryPoints) {
    if (name == method) {
      return kind;
    }
  }
  return std::nullopt;
}

bool is_netarchtest_entry_method(std::string_view method) {
  return among(kNetArchTestEntries, method);
}

bool is_architecture_lookup(std::string_view method) {
  return among(kArchitectureLookups, method);
}

bool is_fluent_method_name(std::string_view method) {
  if (among(kFluentNames, method)) {
    return true;
  }
  // Predicate names begin with a small letter, so `BeSealed` is looked up as `beSealed`. Only the
  // first letter is changed, and only an ASCII capital.
  std::string lowered(method);
  if (!lowered.empty() && lowered[0] >= 'A' && lowered[0] <= 'Z') {
    lowered[0] = static_cast<char>(lowered[0] - 'A' + 'a');
  }
  // A name counts as fluent if it is a predicate in either mode, because the position in the chain
  // is not known here.
  for (config::ExpressionMode mode :
       {config::ExpressionMode::kSelection, config::ExpressionMode::kCondition}) {
    const std::string key = config::parse_predicate_name(lowered, mode).name;
    if (!key.empty() && config::find_predicate(key)) {
      return true;
    }
  }
  return false;
}

EvalResult evaluate_invocation(const CsSourceSet& sources,
                               const EvalScope& scope,
                               const CsExpr& invocation,
                               std::uint32_t depth) {
  return evaluate_cs_expression(sources, scope, invocation, depth);
}

bool extension_method_declared(const CsSourceSet& sources, std::string_view method) {
  const CsDeclarationTables& tables = declaration_tables(sources);
  return tables.extension_methods.find(method) != tables.extension_methods.end();
}

CsValue make_assembly_value(const CsSourceSet& sources, const std::string& name) {
  AssemblyValue assembly;
  assembly.name = name;
  // An assembly that is not in the index still gives a value with its name; only the folder stays
  // unset.
  if (auto it = sources.index.assembly_folders.find(name);
      it != sources.index.assembly_folders.end()) {
    assembly.folder = it->second;
  }
  return CsValue(std::move(assembly));
}

EvalResult assembly_of_type(const CsSourceSet& sources, const TypeValue& type) {
  // A type can be known by name while its assembly is not; that is a failure, not an assembly with
  // an empty name.
  if (!type.type.assembly) {
    return fail_with(fmt::format("the assembly of `{}` is not known from the sources read",
                                 type.type.full_name));
  }
  return make_assembly_value(sources, *type.type.assembly);
}

std::optional<std::string> find_project_assembly_of_file(const CsSourceSet& sources,
                                                         const std::string& file) {
  // Looked up by the file's exact path text, so it must be written as it is in the index.
  auto it = sources.index.project_assemblies.find(file);
  if (it == sources.index.project_assemblies.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::string nameof_last_segment(std::string_view rendered_expression) {
  // A text without a dot is returned whole: `rule` stays `rule`, and `A.B.Rule` gives `Rule`.
  const std::size_t dot = rendered_expression.rfind('.');
  return std::string(dot == std::string_view::npos ? rendered_expression
                                                   : rendered_expression.substr(dot + 1));
}

// Text and calls grow together, so the text keeps showing the calls recorded: `Types()` with the
// call `That` becomes `Types().That()`. The name is read before the last line moves the call away.
void push_chain_call(ChainValue& chain, ChainCall call, std::string_view rendered_arguments) {
  chain.text += ".";
  chain.text += call.name;
  chain.text += "(";
  chain.text += rendered_arguments;
  chain.text += ")";
  chain.calls.push_back(std::move(call));
}

}  // namespace aw::cli
