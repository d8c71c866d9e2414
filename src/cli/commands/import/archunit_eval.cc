// The chain evaluator's machine and its look-ups of names, members, constructor parameters and
// helper calls. Invocations are the other half (archunit_selection.cc).
#include "cli/commands/import/archunit_eval.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "cli/commands/import/archunit_selection.h"
#include "cli/commands/import/internal/archunit_machine.h"

namespace aw::cli {
namespace {

using K = CsExpr::Kind;

EvalResult fail_with(std::string message) {
  return EvalResult::failure(std::move(message));
}

// An empty text or an invalid UTF-8 sequence at the start gives false. The test is on the decoded
// scalar, so a non-ASCII capital counts as uppercase too.
bool starts_with_uppercase(std::string_view text) {
  if (text.empty()) {
    return false;
  }
  const base::Utf8Step step = base::decode_utf8_step(text, 0);
  return step.valid && u_isUUppercase(static_cast<UChar32>(step.scalar));
}

// Lets type texts be compared whatever their spacing: `Pair<A, B>` and `Pair<A,B>` both become
// `Pair<A,B>`. Tabs and line breaks are kept.
std::string without_spaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') {
      out += c;
    }
  }
  return out;
}

// Builds the reference with arity 0 so that a bare name goes through the same resolution as a
// written type, type parameter bindings included.
CsTypeRef one_segment_type(const std::string& name) {
  CsTypeRef ref;
  ref.segments.push_back(CsTypeSegment{name, 0});
  ref.text = name;
  return ref;
}

// The constructor whose assignment the member records (same line, same target), or null for a
// declared field or property.
const CsMethod* assigning_constructor(const CsTypeDecl& declaration, const CsMember& member) {
  // A method named like its type is taken as a constructor. The line has to match as well as the
  // name, because several constructors, or several statements of one, may assign the same member.
  for (const CsMethod& method : declaration.methods()) {
    if (method.name != declaration.name) {
      continue;
    }
    for (const CsStatement& statement : method.statements) {
      if (statement.kind != CsStatement::Kind::kAssign || statement.line != member.line) {
        continue;
      }
      const CsExpr& target = statement.target;
      const bool plain = target.kind == K::kName && target.text == member.name;
      const bool of_this = target.kind == K::kMemberAccess && target.text == member.name &&
                           target.first && target.first->kind == K::kName &&
                           target.first->text == "this";
      if (plain || of_this) {
        return &method;
      }
    }
  }
  return nullptr;
}

// The tables hold pointers to the declarations and methods inside `sources`, so they are usable
// only while its files stay where they are.
std::unique_ptr<CsDeclarationTables> build_tables(const CsSourceSet& sources) {
  auto tables = std::make_unique<CsDeclarationTables>();
  for (const CsSourceFile& file : sources.files) {
    for (const CsTypeDecl& declaration : file.model.types) {
      for (const CsMethod& method : declaration.methods()) {
        if (method.is_extension) {
          tables->extension_methods[method.name].push_back(
              CsOverloadCandidate{file.path, &declaration, &method});
        }
      }
    }
    for (const std::string& type : file.model.global_usings.static_types) {
      tables->global_static_types.push_back(type);
    }
  }
  return tables;
}

// Member access: the value of `target.name`.
enum MemberStage : std::uint8_t { kMemberStart, kMemberNamespace, kMemberTarget };

// Runs several times for one expression: a step either finishes or asks for a subexpression, and
// the machine calls again once that result is in `got`. `stage` records which question the result
// answers.
EvalStep evaluate_member_access(EvalMachine& m, EvalFrame& f) {
  const CsExpr& e = *f.expr;
  const CsExpr* target = e.first.get();
  const std::string& name = e.text;
  EvalContext& cx = m.context;
  if (target == nullptr) {
    return finish_step(cannot_be_read(e));
  }
  if (f.stage == kMemberStart) {
    if (target->kind == K::kName) {
      // `this.x` goes straight to the owner's members and passes over locals, so a parameter that
      // shares the member's name does not hide it here.
      if (target->text == "this") {
        std::optional<EvalResult> found;
        if (m.scope.owner != nullptr) {
          found = cx.lookup_member_value(cx.full_name_of(*m.scope.owner), name, m.depth);
        }
        if (found) {
          return finish_step(std::move(*found));
        }
        return finish_step(fail_with(fmt::format("`this.{}` is not a field or property", name)));
      }
      // Values win over types: a local or member with the name is evaluated further down, and only
      // a name that is neither is tried as a type for a static member.
      if (!cx.is_local_or_member(m.scope, target->text)) {
        // Not a value of the code: a type, or a member of a type nobody declares.
        Result<CsTypeName> type = cx.resolve(m.scope, one_segment_type(target->text));
        if (type) {
          if (auto found = cx.lookup_member_value(type->full_name, name, m.depth)) {
            return finish_step(std::move(*found));
          }
        }
        // A capitalized name that gave no value is kept as text, so `Color.Red` becomes the
        // qualified name "Color.Red". A lowercase one falls through and is evaluated as a name,
        // which reports it as unknown.
        if (starts_with_uppercase(target->text)) {
          return finish_step(CsValue(QualifiedNameValue{target->text + "." + name}));
        }
      }
    }
    // For `typeof(N.A).Namespace.FullName` the inner `typeof(N.A)` is evaluated first. If it is a
    // type, the answer is its namespace, "N", without asking the `Namespace` string for a
    // `FullName` it does not have.
    if (name == "FullName" && target->kind == K::kMemberAccess && target->text == "Namespace" &&
        target->first) {
      f.stage = kMemberNamespace;
      f.pending = {target->first.get()};
      return need_step(target->first.get());
    }
    f.stage = kMemberTarget;
    f.pending = {target};
    return need_step(target);
  }
  if (f.stage == kMemberNamespace) {
    if (f.got[0].ok()) {
      if (const auto* type = f.got[0].value().get<TypeValue>()) {
        return finish_step(CsValue(StringValue{type->type.namespace_}));
      }
    }
    // The first attempt gave no type, and its failure is dropped on purpose. `got` has to be
    // emptied, since the next stage reads the target's result from `got[0]`.
    f.got.clear();
    f.stage = kMemberTarget;
    f.pending = {target};
    return need_step(target);
  }
  EvalResult r = std::move(f.got[0]);
  if (!r.ok()) {
    return finish_step(std::move(r));
  }
  CsValue& v = r.value();
  if (const auto* type = v.get<TypeValue>()) {
    if (name == "FullName") {
      return finish_step(CsValue(StringValue{type->type.full_name}));
    }
    if (name == "Name") {
      return finish_step(CsValue(StringValue{type->type.name}));
    }
    if (name == "Namespace") {
      return finish_step(CsValue(StringValue{type->type.namespace_}));
    }
    if (name == "Assembly") {
      return finish_step(assembly_of_type(cx.sources, *type));
    }
  } else if (const auto* assembly = v.get<AssemblyValue>()) {
    if (name == "Name") {
      return finish_step(CsValue(StringValue{assembly->name}));
    }
  } else if (const auto* instance = v.get<InstanceValue>()) {
    // An instance carries no state but its type's name, so its members are evaluated from the
    // class's source. A result that is present but failed is still returned, and keeps its own
    // message.
    if (auto found = cx.lookup_member_value(instance->type, name, m.depth)) {
      return finish_step(std::move(*found));
    }
    return finish_step(fail_with(fmt::format(
        "`{}` has no field or property `{}` the importer can read", instance->type, name)));
  }
  return finish_step(cannot_be_read(e));
}

// A name: locals (last first), the owner's members, its constructor parameters.
EvalResult lookup_name(EvalMachine& m, const std::string& name) {
  const auto& locals = m.scope.locals;
  // The last binding of a name hides earlier ones. The value is cloned because the same local may
  // be read again later in the expression.
  for (auto it = locals.rbegin(); it != locals.rend(); ++it) {
    if (it->name == name) {
      return clone_eval_result(it->value);
    }
  }
  if (m.scope.owner != nullptr) {
    EvalContext& cx = m.context;
    // An empty optional means the owner has no such member, and the search goes on to constructor
    // parameters. A member that exists but cannot be evaluated ends the search with its own
    // failure.
    if (auto found = cx.lookup_member_value(cx.full_name_of(*m.scope.owner), name, m.depth)) {
      return std::move(*found);
    }
    if (auto found = cx.evaluate_constructor_parameter(m.scope, name)) {
      return std::move(*found);
    }
  }
  return fail_with(
      fmt::format("`{}` is not a local, field or property the importer can read", name));
}

// Evaluates `pending` in order, ending at the first failure; gives the next step, or nothing
// when every result is a value.
std::optional<EvalStep> step_sequence(EvalFrame& f) {
  // Looking at the last result is enough: this runs again after each result arrives, so the
  // earlier ones have already passed the check.
  if (!f.got.empty() && !f.got.back().ok()) {
    return finish_step(std::move(f.got.back()));
  }
  if (const CsExpr* next = next_pending(f)) {
    return need_step(next);
  }
  return std::nullopt;
}

// Requires every result to hold a value, which callers establish by running the sequence to its
// end or by searching for a failure first. The results are left moved from.
std::vector<CsValue> take_values(std::vector<EvalResult>& results) {
  std::vector<CsValue> values;
  values.reserve(results.size());
  for (EvalResult& r : results) {
    values.push_back(std::move(r.value()));
  }
  return values;
}

// Handles three shapes: an architecture loader, which starts a chain; an instance of a declared
// class made without arguments; and a collection. `new List<string> { "a", "b" }` becomes a list
// of two values, and `new List<string>()` an empty list.
EvalStep step_new(EvalMachine& m, EvalFrame& f) {
  const CsExpr& e = *f.expr;
  if (f.stage == 0) {
    if (!e.type || e.type->segments.empty()) {
      return finish_step(cannot_be_read(e));
    }
    const std::string& last = e.type->segments.back().name;
    if (last == "ArchLoader") {
      ChainValue chain;
      chain.text = render_cs_expression(e);
      chain.selection.form = ChainSelection::ArchLoader{};
      return finish_step(CsValue(std::move(chain)));
    }
    // Without elements, a type other than the three collection names must be a class the sources
    // declare. Constructor arguments are refused, because an InstanceValue has no place to keep
    // them.
    if (e.elements.empty() && last != "List" && last != "HashSet" && last != "Collection") {
      if (e.arguments.empty()) {
        Result<CsTypeName> type = m.context.resolve(m.scope, *e.type);
        if (type && m.context.find_class(type->full_name) != nullptr) {
          return finish_step(CsValue(InstanceValue{type->full_name}));
        }
      }
      return finish_step(cannot_be_read(e));
    }
    // Elements are queued once. Later calls for the same frame find stage 1 and go on with the
    // sequence, so nothing is queued twice.
    f.stage = 1;
    for (const CsExpr& element : e.elements) {
      f.pending.push_back(&element);
    }
  }
  if (auto step = step_sequence(f)) {
    return std::move(*step);
  }
  return finish_step(CsValue(ListValue{take_values(f.got)}));
}

// Both sides must be strings; a number on either side makes the whole expression unreadable. `"A."
// + "B" + ".C"` parses as a left operand "A.B" and a right operand ".C", and gives "A.B.C".
EvalStep step_concatenation(EvalFrame& f) {
  const CsExpr& e = *f.expr;
  if (f.stage == 0) {
    if (!e.first || !e.second) {
      return finish_step(cannot_be_read(e));
    }
    f.stage = 1;
    f.pending = {e.first.get(), e.second.get()};
  }
  if (auto step = step_sequence(f)) {
    return std::move(*step);
  }
  auto* left = f.got[0].value().get<StringValue>();
  const auto* right = f.got[1].value().get<StringValue>();
  if (left == nullptr || right == nullptr) {
    return finish_step(cannot_be_read(e));
  }
  // Appending to the left text keeps a long run of `+` linear.
  left->text += right->text;
  return finish_step(std::move(f.got[0]));
}

EvalStep step_interpolation(EvalFrame& f) {
  const CsExpr& e = *f.expr;
  if (f.stage == 0) {
    f.stage = 1;
    for (const CsStringPiece& piece : e.pieces) {
      if (!piece.is_text) {
        f.pending.push_back(&piece.expr);
      }
    }
  }
  // Checked as each hole's value arrives, so evaluation stops at the first hole that failed or is
  // neither a string nor a number. The joining code below relies on this when it reads a
  // non-string as a number.
  if (!f.got.empty()) {
    const EvalResult& last = f.got.back();
    if (!last.ok()) {
      return finish_step(std::move(f.got.back()));
    }
    if (!last.value().is<StringValue>() && !last.value().is<NumberValue>()) {
      return finish_step(fail_with(fmt::format("`{}` interpolates {}", render_cs_expression(e),
                                               describe_cs_value(last.value()))));
    }
  }
  if (const CsExpr* next = next_pending(f)) {
    return need_step(next);
  }
  std::string text;
  // Counts holes apart from pieces, since text pieces have no result. For `$"My.{a}.X{b}"` the
  // pieces are "My.", a, ".X", b, and the holes read `got[0]` and `got[1]`.
  std::size_t hole = 0;
  for (const CsStringPiece& piece : e.pieces) {
    if (piece.is_text) {
      text += piece.text;
      continue;
    }
    const CsValue& v = f.got[hole++].value();
    if (const auto* s = v.get<StringValue>()) {
      text += s->text;
    } else {
      text += v.get<NumberValue>()->text;
    }
  }
  return finish_step(CsValue(StringValue{std::move(text)}));
}

// Advances one frame by one step. Literals, names and `typeof` finish on the first call; composite
// kinds queue their children, ask for them one at a time and finish when the results are complete.
EvalStep step(EvalMachine& m, EvalFrame& f) {
  const CsExpr& e = *f.expr;
  switch (e.kind) {
    case K::kStr:
      return finish_step(CsValue(StringValue{e.text}));
    case K::kBool:
      return finish_step(CsValue(BoolValue{e.boolean}));
    case K::kNumber:
      return finish_step(CsValue(NumberValue{e.text}));
    case K::kNull:
      return finish_step(CsValue(NullValue{}));
    case K::kName:
      return finish_step(lookup_name(m, e.text));
    case K::kMemberAccess:
      return evaluate_member_access(m, f);
    case K::kInvocation:
      return step_invocation(m, f);
    case K::kTypeOf: {
      if (!e.type) {
        return finish_step(cannot_be_read(e));
      }
      Result<CsTypeName> type = m.context.resolve(m.scope, *e.type);
      if (!type) {
        return finish_step(fail_with(type.error().message));
      }
      return finish_step(CsValue(TypeValue{std::move(*type)}));
    }
    case K::kNew:
      return step_new(m, f);
    case K::kArray:
      if (f.stage == 0) {
        f.stage = 1;
        for (const CsExpr& element : e.elements) {
          f.pending.push_back(&element);
        }
      }
      if (auto next = step_sequence(f)) {
        return std::move(*next);
      }
      return finish_step(CsValue(ListValue{take_values(f.got)}));
    case K::kTuple:
      if (f.stage == 0) {
        f.stage = 1;
        for (const CsArgument& element : e.arguments) {
          f.pending.push_back(&element.value);
        }
      }
      if (auto next = step_sequence(f)) {
        return std::move(*next);
      }
      return finish_step(CsValue(TupleValue{take_values(f.got)}));
    case K::kBinary:
      if (e.text == "+") {
        return step_concatenation(f);
      }
      return finish_step(cannot_be_read(e));
    case K::kInterpolated:
      return step_interpolation(f);
    // These kinds have no value of their own here, so reaching one as a whole expression or as an
    // operand gives the unreadable message.
    case K::kNot:
    case K::kIs:
    case K::kLambda:
    case K::kGeneric:
    case K::kOther:
      break;
  }
  return finish_step(cannot_be_read(e));
}

}  // namespace

const std::vector<CsDeclarationRef>& CsDeclarationTables::declarations_named(
    const CsSourceSet& sources, std::string_view full_name) const {
  // The lock covers both the look-up and the scan, so threads sharing the tables do not fill the
  // map at the same time. A name nobody declares is remembered too, as an empty list.
  std::lock_guard<std::mutex> lock(named_mutex_);
  if (auto it = named_.find(full_name); it != named_.end()) {
    return it->second;
  }
  std::vector<CsDeclarationRef> found;
  for (const CsSourceFile& file : sources.files) {
    for (const CsTypeDecl& declaration : file.model.types) {
      // The full name ends with the type's own name and arity; only then is it made.
      std::string_view rest = full_name;
      // For "N.Repo`1" a declaration of arity 1 strips "`1" and compares the ending "N.Repo" with
      // its own name. The cheap suffix test also lets "N.MyRepo`1" through for `Repo`, so the full
      // name is compared before the declaration is accepted.
      if (declaration.arity > 0) {
        const std::string arity = fmt::format("`{}", declaration.arity);
        if (!rest.ends_with(arity)) {
          continue;
        }
        rest.remove_suffix(arity.size());
      }
      if (rest.ends_with(declaration.name) && cs_type_full_name(declaration) == full_name) {
        found.push_back(CsDeclarationRef{&file, &declaration});
      }
    }
  }
  return named_.emplace(std::string(full_name), std::move(found)).first->second;
}

std::shared_ptr<CsDeclarationCache> CsSourceSet::make_declaration_cache() {
  return std::make_shared<CsDeclarationCache>();
}

const CsDeclarationTables& declaration_tables(const CsSourceSet& sources) {
  // A set without a cache gets one shared empty table, so callers can hold a reference in either
  // case.
  if (!sources.declaration_cache) {
    static const CsDeclarationTables kNone;  // a set whose contents were moved away
    return kNone;
  }
  CsDeclarationCache& cache = *sources.declaration_cache;
  std::lock_guard<std::mutex> lock(cache.mutex);
  // The key is the address and number of the files, not their contents. Growing or moving the
  // vector's storage causes a rebuild; editing a file in place keeps both and so keeps the tables.
  // A rebuild destroys the previous tables, so no reference to them may be in use then.
  if (!cache.tables || cache.files_data != sources.files.data() ||
      cache.files_size != sources.files.size()) {
    cache.tables = build_tables(sources);
    cache.files_data = sources.files.data();
    cache.files_size = sources.files.size();
  }
  return *cache.tables;
}

EvalResult cannot_be_read(const CsExpr& expression) {
  return fail_with(
      fmt::format("`{}` cannot be read from source", render_cs_expression(expression)));
}

// Walks the expression with its own stack of frames, so a long or deeply nested expression does
// not use up the native stack. `depth` counts something else: evaluations started from within
// others, through members and helper calls. A cycle such as two fields that refer to each other
// ends here.
EvalResult EvalMachine::run(const CsExpr& root) {
  if (depth >= kEvalDepthLimit) {
    return fail_with(fmt::format("`{}` refers to itself", render_cs_expression(root)));
  }
  std::vector<EvalFrame> stack;
  stack.emplace_back(&root);
  while (true) {
    // For `"a" + "b"` the `+` frame asks for its left side, a frame for "a" is pushed, finishes
    // and is popped, and its value lands in the `got` of `+`. The same happens for "b", after
    // which `+` finishes.
    EvalStep next = step(*this, stack.back());
    if (next.need != nullptr) {
      // Pushing may move the frames, so a reference to a frame from before this point must not be
      // used afterwards. `next` points to the expression, which stays in place.
      stack.emplace_back(next.need);
      continue;
    }
    // The finished frame must go first: the top of the stack is then the frame that asked for the
    // result, or the stack is empty and the result is the root's.
    stack.pop_back();
    if (stack.empty()) {
      return std::move(*next.done);
    }
    stack.back().got.push_back(std::move(*next.done));
  }
}

// Binds to the set's cached tables rather than copying them, so the sources must outlive the
// context and keep their files unchanged while it is in use.
EvalContext::EvalContext(const CsSourceSet& s) : sources(s), tables(declaration_tables(s)) {}

EvalResult EvalContext::evaluate(const EvalScope& scope,
                                 const CsExpr& expression,
                                 std::uint32_t depth) {
  EvalMachine machine(*this, scope, depth);
  return machine.run(expression);
}

// Several declarations may share a full name, as the parts of a partial class do. The first in
// file order stands for the type. Null means that the sources declare no such type.
const CsDeclarationRef* EvalContext::find_class(std::string_view full_name) const {
  const std::vector<CsDeclarationRef>& found = tables.declarations_named(sources, full_name);
  return found.empty() ? nullptr : &found.front();
}

// Cached by the declaration's address, which is why declarations may not move during the context's
// life.
const std::string& EvalContext::full_name_of(const CsTypeDecl& declaration) {
  auto it = full_names_.find(&declaration);
  if (it == full_names_.end()) {
    it = full_names_.emplace(&declaration, cs_type_full_name(declaration)).first;
  }
  return it->second;
}

const std::vector<std::string>& EvalContext::enclosing_names_of(const CsTypeDecl& declaration) {
  auto it = enclosing_names_.find(&declaration);
  if (it == enclosing_names_.end()) {
    it = enclosing_names_.emplace(&declaration, collect_enclosing_names(declaration)).first;
  }
  return it->second;
}

Result<CsTypeName> EvalContext::resolve(const EvalScope& scope, const CsTypeRef& type) {
  // Only a plain name can be a type parameter: `T` is looked up among the bindings, while `N.T`,
  // `T<X>` and `global::T` are not. Bindings come before declared types, so a helper's `T` hides a
  // class named `T`.
  if (type.segments.size() == 1 && type.segments[0].arity == 0 && !type.global) {
    const auto& bindings = scope.type_bindings;
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
      if (it->name == type.segments[0].name) {
        return clone_cs_type_name(it->type);
      }
    }
  }
  // Without an owner there is no namespace, enclosing type or using directive to help, so the name
  // is resolved against the index alone.
  if (scope.owner == nullptr) {
    return resolve_dotnet_type_name(sources.index, type, "", {}, CsUsings{});
  }
  return resolve_in_declaration(*scope.owner, type);
}

Result<CsTypeName> EvalContext::resolve_in_declaration(const CsTypeDecl& declaration,
                                                       const CsTypeRef& type) {
  return resolve_dotnet_type_name(sources.index, type, declaration.namespace_name(),
                                  enclosing_names_of(declaration), declaration.usings());
}

bool EvalContext::is_local_or_member(const EvalScope& scope, std::string_view name) {
  for (const LocalBinding& local : scope.locals) {
    if (local.name == name) {
      return true;
    }
  }
  return scope.owner != nullptr && class_declares_member(full_name_of(*scope.owner), name, 0);
}

bool EvalContext::class_declares_member(std::string_view full_name,
                                        std::string_view member,
                                        std::uint32_t depth) {
  // Ends a cycle in the base lists by answering no.
  if (depth >= kEvalDepthLimit) {
    return false;
  }
  // The depth is part of the key because an answer found near the limit may be no merely because
  // the search was cut short. It must not be reused for a search that starts higher up.
  MemoKey key{std::string(full_name), std::string(member), depth};
  if (auto it = declared_members_.find(key); it != declared_members_.end()) {
    return it->second;
  }
  bool found = false;
  if (const CsDeclarationRef* d = find_class(full_name)) {
    for (const CsMember& m : d->declaration->members()) {
      found = found || m.name == member;
    }
    for (std::size_t i = 0; !found && i < d->declaration->bases().size(); ++i) {
      // Bases are searched in written order until one has the member. A base that does not
      // resolve, such as a type from an unread library, counts as not having it.
      Result<CsTypeName> base = resolve_in_declaration(*d->declaration, d->declaration->bases()[i]);
      found = base && class_declares_member(base->full_name, member, depth + 1);
    }
  }
  declared_members_.emplace(std::move(key), found);
  return found;
}

// Has three outcomes: empty when neither the class nor its bases have the member, a failure when
// the member exists but cannot be evaluated, or its value. Callers try other meanings of the name
// only in the first case.
std::optional<EvalResult> EvalContext::lookup_member_value(std::string_view full_name,
                                                           std::string_view member,
                                                           std::uint32_t depth) {
  if (depth >= kEvalDepthLimit) {
    return std::nullopt;
  }
  // An evaluation may fail just because it began close to the depth limit, so results are
  // remembered for the depth at which they were asked.
  MemoKey key{std::string(full_name), std::string(member), depth};
  if (auto it = member_values_.find(key); it != member_values_.end()) {
    if (!it->second) {
      return std::nullopt;
    }
    return clone_eval_result(*it->second);
  }
  // Nothing is stored until the evaluation ends, so a member that refers to itself does not find a
  // half-made entry. It recurses with a growing depth until the machine reports that it refers to
  // itself.
  std::optional<EvalResult> found = find_member_value(full_name, member, depth);
  std::optional<EvalResult> kept;
  if (found) {
    kept = clone_eval_result(*found);
  }
  member_values_.emplace(std::move(key), std::move(kept));
  return found;
}

std::optional<EvalResult> EvalContext::find_member_value(std::string_view full_name,
                                                         std::string_view member,
                                                         std::uint32_t depth) {
  const CsDeclarationRef* d = find_class(full_name);
  if (d == nullptr) {
    return std::nullopt;
  }
  const CsTypeDecl& declaration = *d->declaration;
  const auto& members = declaration.members();
  // One name may have several entries, since a constructor's assignment is recorded as a member
  // besides the declaration. The last entry wins.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->name == member) {
      EvalScope scope = make_class_scope(d->file->path, declaration);
      // A value a constructor assigns sees that constructor's parameters before the members,
      // as C# does: `this.fixture = fixture` assigns the parameter, not the field itself.
      if (const CsMethod* constructor = assigning_constructor(declaration, *it)) {
        for (const std::string& parameter : constructor->parameter_names) {
          // Evaluated against the scope that already holds the earlier parameters. As locals they
          // are searched before members, so the right side of `this.fixture = fixture` does not
          // lead back to the field being evaluated.
          std::optional<EvalResult> value = evaluate_constructor_parameter(scope, parameter);
          if (value) {
            scope.locals.push_back(LocalBinding{
                parameter, CsExpr::leaf(CsExpr::Kind::kName, parameter), std::move(*value)});
          }
        }
      }
      // The value is read in the scope of the class that declares it, not of the code that asked,
      // so its names and usings are those of its own file.
      return evaluate(scope, it->value, depth + 1);
    }
  }
  // An unresolved base is passed over. The first base that has the member decides, even if its
  // value is a failure.
  for (const CsTypeRef& base_ref : declaration.bases()) {
    Result<CsTypeName> base = resolve_in_declaration(declaration, base_ref);
    if (!base) {
      continue;
    }
    if (auto found = lookup_member_value(base->full_name, member, depth + 1)) {
      return found;
    }
  }
  return std::nullopt;
}

// Gives an instance when the parameter's type is a class fixture of the owner. With
// `Tests(ArchFixture f) : IClassFixture<ArchFixture>`, `f` becomes an instance of `ArchFixture`.
// Empty means there is no such parameter; a failure means there is one whose value cannot be known
// from source.
std::optional<EvalResult> EvalContext::evaluate_constructor_parameter(const EvalScope& scope,
                                                                      std::string_view name) {
  const CsTypeDecl* owner = scope.owner;
  if (owner == nullptr) {
    return std::nullopt;
  }
  // Two levels of absence: a null pointer means no parameter has the name, and an empty optional
  // behind it means the parameter exists but its type could not be read.
  const std::optional<CsTypeRef>* type = nullptr;
  for (const auto& [parameter, parameter_type] : owner->primary_parameters()) {
    if (parameter == name) {
      type = &parameter_type;
      break;
    }
  }
  // Primary constructor parameters take precedence. Otherwise the first constructor that has a
  // parameter of this name supplies the type, and overloads are not told apart.
  for (std::size_t i = 0; type == nullptr && i < owner->methods().size(); ++i) {
    const CsMethod& method = owner->methods()[i];
    if (method.name != owner->name) {
      continue;
    }
    for (std::size_t p = 0; p < method.parameter_names.size(); ++p) {
      if (method.parameter_names[p] == name && p < method.parameter_types.size()) {
        type = &method.parameter_types[p];
        break;
      }
    }
  }
  if (type == nullptr) {
    return std::nullopt;
  }
  if (!type->has_value()) {
    return fail_with(
        fmt::format("`{}` is a constructor parameter whose type the importer cannot read", name));
  }
  const std::string fixture = "IClassFixture<" + without_spaces((*type)->text) + ">";
  const bool implements =
      std::any_of(owner->bases().begin(), owner->bases().end(), [&fixture](const CsTypeRef& base) {
        const std::string text = without_spaces(base.text);
        // Accepts a qualified spelling such as `Xunit.IClassFixture<ArchFixture>` by comparing the
        // ending with a leading dot, so `MyIClassFixture<ArchFixture>` does not match. The size
        // test comes first because the subtraction is unsigned and would wrap.
        return text == fixture || (text.size() > fixture.size() &&
                                   text.compare(text.size() - fixture.size() - 1, std::string::npos,
                                                "." + fixture) == 0);
      });
  if (!implements) {
    return fail_with(fmt::format(
        "`{}` is a constructor parameter the test framework fills, which the importer does not "
        "evaluate",
        name));
  }
  Result<CsTypeName> resolved = resolve(scope, **type);
  if (!resolved) {
    return fail_with(resolved.error().message);
  }
  if (find_class(resolved->full_name) != nullptr) {
    return EvalResult(CsValue(InstanceValue{resolved->full_name}));
  }
  return fail_with(
      fmt::format("`{}` is the class fixture `{}`, which the sources read do not declare", name,
                  resolved->full_name));
}

// Checks what can be checked before any argument is evaluated, and binds the type arguments in the
// caller's scope, where they are written. `finish_helper_call` must follow it, since that reads
// the first statement without checking that there is one.
Result<std::vector<TypeBinding>> EvalContext::prepare_helper_call(const EvalScope& scope,
                                                                  const CsHelperCall& call) {
  const CsMethod& method = *call.method.method;
  if (method.statements.size() != 1 ||
      method.statements[0].kind != CsStatement::Kind::kExpression) {
    return fail(fmt::format(
        "`{}` calls `{}`, whose body is not one returned expression, which the importer does "
        "not evaluate",
        call.text, method.name));
  }
  // A non-generic helper passes with 0 on both sides. Equal counts also make the indexing of the
  // parameter names below valid.
  if (call.type_arguments.size() != method.type_parameter_names.size()) {
    return fail(fmt::format(
        "`{}` calls the generic `{}` without its type arguments, which the importer does not "
        "infer",
        call.text, method.name));
  }
  std::vector<TypeBinding> bindings;
  for (std::size_t i = 0; i < call.type_arguments.size(); ++i) {
    Result<CsTypeName> type = resolve(scope, call.type_arguments[i]);
    if (!type) {
      return fail(type.error().message);
    }
    bindings.push_back(TypeBinding{method.type_parameter_names[i], std::move(*type)});
  }
  return bindings;
}

// Places the arguments in parameter slots, fills the gaps and evaluates the body. For `Rule(this X
// x, string ns, params string[] names)` called as `x.Rule("A", "B", "C")`, x takes slot 0, "A"
// slot 1, and "B" and "C" are collected into a list for slot 2.
EvalResult EvalContext::finish_helper_call(std::optional<CsValue> receiver,
                                           const CsHelperCall& call,
                                           std::vector<EvalResult> arguments,
                                           std::vector<TypeBinding> bindings,
                                           std::uint32_t depth) {
  const CsMethod& method = *call.method.method;
  const std::size_t count = method.parameter_names.size();
  const bool params = method.has_params_array && count > 0;
  std::vector<std::optional<EvalResult>> slots(count);
  std::size_t position = 0;
  if (receiver) {
    if (count > 0) {
      slots[0] = EvalResult(std::move(*receiver));
    }
    position = 1;
  }
  std::vector<EvalResult> collected;
  const std::vector<CsArgument>& written = *call.arguments;
  for (std::size_t i = 0; i < written.size() && i < arguments.size(); ++i) {
    EvalResult value = std::move(arguments[i]);
    // A named argument goes to its own slot and leaves `position` alone, so it does not count
    // towards the positional ones.
    if (written[i].name) {
      const auto& names = method.parameter_names;
      auto it = std::find(names.begin(), names.end(), *written[i].name);
      if (it == names.end()) {
        return fail_with(fmt::format("`{}` names `{}`, which `{}` does not take", call.text,
                                     *written[i].name, method.name));
      }
      slots[static_cast<std::size_t>(it - names.begin())] = std::move(value);
      continue;
    }
    // `position` stops at the params slot, so all further positional arguments are collected and
    // the check for too many arguments is not reached.
    if (params && position == count - 1) {
      collected.push_back(std::move(value));
      continue;
    }
    if (position >= count) {
      return fail_with(
          fmt::format("`{}` passes more arguments than `{}` takes", call.text, method.name));
    }
    slots[position++] = std::move(value);
  }
  // A params array given by name already fills its slot. A single collected list is passed as the
  // array itself, as C# does with an array argument; without this it would become a list within a
  // list. No arguments at all give an empty list.
  if (params && !slots[count - 1]) {
    if (collected.size() == 1 && collected[0].ok() && collected[0].value().is<ListValue>()) {
      slots[count - 1] = std::move(collected[0]);
    } else {
      auto failed = std::find_if(collected.begin(), collected.end(),
                                 [](const EvalResult& r) { return !r.ok(); });
      if (failed != collected.end()) {
        // The failure is stored as the parameter's value instead of ending the call, so it
        // surfaces only if the body reads that parameter.
        slots[count - 1] = std::move(*failed);
      } else {
        slots[count - 1] = EvalResult(CsValue(ListValue{take_values(collected)}));
      }
    }
  }
  EvalScope callee;
  // The body sees the class that declares the helper and its own type bindings, and nothing of the
  // caller's locals.
  callee.owner = call.method.declaration;
  callee.file = call.method.path;
  callee.type_bindings = std::move(bindings);
  for (std::size_t p = 0; p < count; ++p) {
    const std::string& name = method.parameter_names[p];
    std::optional<EvalResult> value = std::move(slots[p]);
    if (!value) {
      if (p < method.parameter_defaults.size() && method.parameter_defaults[p]) {
        // A default is evaluated in the callee's scope, since it is written there. A parameter
        // with neither argument nor default gets a failure as its value, which again matters only
        // if the body reads it.
        value = evaluate(callee, *method.parameter_defaults[p], depth + 1);
      } else {
        value = fail_with(
            fmt::format("`{}` does not give `{}` its `{}`", call.text, method.name, name));
      }
    }
    callee.locals.push_back(
        LocalBinding{name, CsExpr::leaf(CsExpr::Kind::kName, name), std::move(*value)});
  }
  // The added depth bounds helpers that call themselves or one another.
  EvalResult result = evaluate(callee, method.statements[0].expr, depth + 1);
  if (!result.ok()) {
    // Each helper call on the way out wraps the message once more, so a failure deep inside names
    // the whole path of calls, the innermost first.
    return fail_with(
        fmt::format("{} (in `{}`, called by `{}`)", result.message(), method.name, call.text));
  }
  return result;
}

EvalScope make_class_scope(const std::string& file, const CsTypeDecl& owner) {
  EvalScope scope;
  scope.file = file;
  scope.owner = &owner;
  return scope;
}

EvalResult evaluate_cs_expression(const CsSourceSet& sources,
                                  const EvalScope& scope,
                                  const CsExpr& expression,
                                  std::uint32_t depth) {
  // A context made for a single call starts with empty memos; only the declaration tables carry
  // over, through the source set's cache. Code that evaluates many expressions gains by sharing
  // one context.
  EvalContext context(sources);
  return context.evaluate(scope, expression, depth);
}

const CsTypeDecl* find_declared_class(const CsSourceSet& sources, std::string_view full_name) {
  EvalContext context(sources);
  const CsDeclarationRef* d = context.find_class(full_name);
  // The declaration belongs to the sources, not to the context, so the pointer remains valid after
  // the context is gone.
  return d == nullptr ? nullptr : d->declaration;
}

const CsSourceFile* find_declared_class_file(const CsSourceSet& sources,
                                             std::string_view full_name) {
  EvalContext context(sources);
  const CsDeclarationRef* d = context.find_class(full_name);
  return d == nullptr ? nullptr : d->file;
}

Result<CsTypeName> resolve_cs_type_name(const CsSourceSet& sources,
                                        const EvalScope& scope,
                                        const CsTypeRef& type) {
  EvalContext context(sources);
  return context.resolve(scope, type);
}

bool is_local_or_member(const CsSourceSet& sources, const EvalScope& scope, std::string_view name) {
  EvalContext context(sources);
  return context.is_local_or_member(scope, name);
}

bool class_declares_member(const CsSourceSet& sources,
                           std::string_view full_name,
                           std::string_view member,
                           std::uint32_t depth) {
  EvalContext context(sources);
  return context.class_declares_member(full_name, member, depth);
}

std::optional<EvalResult> lookup_member_value(const CsSourceSet& sources,
                                              std::string_view full_name,
                                              std::string_view member,
                                              std::uint32_t depth) {
  EvalContext context(sources);
  return context.lookup_member_value(full_name, member, depth);
}

std::optional<EvalResult> evaluate_constructor_parameter(const CsSourceSet& sources,
                                                         const EvalScope& scope,
                                                         std::string_view name) {
  EvalContext context(sources);
  return context.evaluate_constructor_parameter(scope, name);
}

EvalResult evaluate_helper_method_call(const CsSourceSet& sources,
                                       const EvalScope& scope,
                                       std::optional<CsValue> receiver,
                                       const CsHelperCall& call,
                                       std::uint32_t depth) {
  EvalContext context(sources);
  // Comes before the arguments so that a helper that cannot be evaluated is reported without
  // evaluating them.
  Result<std::vector<TypeBinding>> bindings = context.prepare_helper_call(scope, call);
  if (!bindings) {
    return EvalResult::failure(bindings.error().message);
  }
  std::vector<EvalResult> arguments;
  if (call.arguments != nullptr) {
    for (const CsArgument& argument : *call.arguments) {
      // Arguments are evaluated in the caller's scope and at the caller's depth. Failures are
      // passed along rather than returned, because the helper may not use that parameter.
      arguments.push_back(context.evaluate(scope, argument.value, depth));
    }
  }
  return context.finish_helper_call(std::move(receiver), call, std::move(arguments),
                                    std::move(*bindings), depth);
}

// Chooses by number alone, not by types. Parameters are counted with an extension method's
// receiver among them, so `count` has to include it.
Result<CsOverloadCandidate> filter_overloads_by_argument_count(
    const std::vector<CsOverloadCandidate>& candidates,
    std::string_view call_text,
    std::string_view method_name,
    std::size_t count) {
  const CsOverloadCandidate* chosen = nullptr;
  std::size_t accepting = 0;
  for (const CsOverloadCandidate& candidate : candidates) {
    const CsMethod& method = *candidate.method;
    const std::size_t total = method.parameter_names.size();
    // A params array may be left empty, so it is not counted as required. `F(string a, string b =
    // "x")` requires 1 and takes at most 2; `F(string a, params string[] b)` requires 1 and has no
    // upper limit.
    const std::size_t considered = method.has_params_array && total > 0 ? total - 1 : total;
    std::size_t required = 0;
    for (std::size_t p = 0; p < considered; ++p) {
      required += p < method.parameter_defaults.size() && method.parameter_defaults[p] ? 0 : 1;
    }
    if (count >= required && (method.has_params_array || count <= total)) {
      ++accepting;
      chosen = chosen == nullptr ? &candidate : chosen;
    }
  }
  if (accepting == 0) {
    return fail(fmt::format("`{}` calls `{}` with {} arguments, which no declaration of it takes",
                            call_text, method_name, count));
  }
  // Two overloads that both accept the count are an error rather than a guess at the first, since
  // picking the wrong body would give a wrong rule without any message.
  if (accepting > 1) {
    return fail(fmt::format(
        "`{}` calls `{}`, overloaded in the sources, which the importer does not resolve",
        call_text, method_name));
  }
  return *chosen;
}

}  // namespace aw::cli
