// The types a method body uses.
//
// A walk reads one body in two passes: the first credits locals, type operands and fields as it
// meets them and queues each distinct call; the second resolves the queued calls in order. A
// call of a compiler-generated method (a lambda, local function or closure method) is not a
// reference of its own: its body is walked in place, so what it uses is credited to the method
// that called it. That descent runs on an explicit stack of bodies, 32 deep at most, and a set of
// method tokens shared by the whole collection keeps any method from being walked twice.
#include "extract-dotnet/assembly/body_references.h"

#include <fmt/format.h>
#include <tbb/concurrent_unordered_map.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>

#include "base/text.h"
#include "base/utf8.h"
#include "extract-dotnet/assembly/type_name.h"
#include "extract-dotnet/codelayer/element_edges.h"
#include "extract-dotnet/codelayer/identity.h"

namespace aw::dotnet {

namespace {

// The MethodDef table number sits in the top byte, so row 5 becomes token 0x06000005. The visited
// sets hold full tokens, and this prefix lets a row be compared with the tokens found in IL.
constexpr std::uint32_t kMethodToken = 0x06000000;
constexpr std::uint32_t kMaxDescentDepth = 31;
constexpr std::uint8_t kNewObj = 0x73;
constexpr std::uint16_t kLdToken = 0xD0;

constexpr std::string_view kAsyncAttribute =
    "System.Runtime.CompilerServices.AsyncStateMachineAttribute";
constexpr std::string_view kIteratorAttribute =
    "System.Runtime.CompilerServices.IteratorStateMachineAttribute";
// A field whose name ends in one of these belongs to the machinery of the state machine and is no
// use of a type by the method. All its other fields count as hoisted parameters and locals.
constexpr std::array<std::string_view, 3> kAsyncSuffixes = {"__state", "__builder", "__this"};
constexpr std::array<std::string_view, 4> kIteratorSuffixes = {"__state", "__current",
                                                               "__initialThreadId", "__this"};

// A metadata token is a table number in the top byte and a row in the lower three: 0x0A000003 is
// row 3 of table 0x0A.
std::uint8_t token_table(std::uint32_t token) {
  return static_cast<std::uint8_t>(token >> 24);
}
std::uint32_t token_row(std::uint32_t token) {
  return token & 0xFFFFFF;
}

bool is_type_table(std::uint8_t t) {
  return t == table::kTypeRef || t == table::kTypeDef || t == table::kTypeSpec;
}

// The budget of a walk that starts one level down, at a TypeSpec handle.
WalkBudget nested_budget() {
  WalkBudget budget;
  budget.nodes = 16383;
  return budget;
}

std::vector<std::string> parameter_names(const std::vector<GenericParameter>& parameters) {
  std::vector<std::string> names;
  names.reserve(parameters.size());
  for (const GenericParameter& p : parameters) {
    names.push_back(p.name);
  }
  return names;
}

// There is no method part, so this context suits field types, which can refer to the generic
// parameters of their class but not to those of a method.
GenericContext type_context(const TypeDefinition& type) {
  return GenericContext{type.full_name, parameter_names(type.generic_parameters), std::nullopt, {}};
}

GenericContext method_context(const TypeDefinition& type, const MethodDefinition& method) {
  return GenericContext{type.full_name, parameter_names(type.generic_parameters), method.name,
                        parameter_names(method.generic_parameters)};
}

// The text before the first ",", trimmed of white space (the text is valid UTF-8).
std::string first_part_trimmed(std::string_view text) {
  // "Ns.Foo, Lib" gives "Ns.Foo". Without a comma, find returns npos and the whole text is kept.
  const std::string valid = base::utf8_lossy(text.substr(0, text.find(',')));
  return std::string(base::trim_unicode_white_space(valid));
}

bool is_generated(std::string_view name) {
  return name.starts_with('<') || name.starts_with('!');
}

// The index must be sorted by row for the binary search to work. The result points into the index
// and is null when the row is absent, which callers have to check.
const MemberIndexEntry* find_member(const std::vector<MemberIndexEntry>& index, std::uint32_t row) {
  auto it = std::lower_bound(index.begin(), index.end(), row,
                             [](const MemberIndexEntry& e, std::uint32_t r) { return e.row < r; });
  if (it == index.end() || it->row != row) {
    return nullptr;
  }
  return &*it;
}

// The type a type token names, read in `position`: TypeSpecs one level down.
std::optional<TypeUse> resolve_type_token(const TypeIndex& index,
                                          std::uint64_t position,
                                          TypeHandle handle,
                                          const GenericContext& context) {
  // Handles outside the TypeSpec table carry no type arguments, so the use gets an empty list and
  // needs no context. A TypeSpec holds a signature that can mention the caller's generic
  // parameters.
  if (handle.table != table::kTypeSpec) {
    return TypeUse{{}, resolve_type_handle(index, position, handle.row, handle.table)};
  }
  const auto& specs = index.models[position].get().type_specs;
  // Metadata rows count from 1, so row 0 and rows past the end yield no type, and row 1 is element
  // 0.
  if (handle.row < 1 || handle.row > specs.size()) {
    return std::nullopt;
  }
  WalkBudget budget = nested_budget();
  return resolve_signature_type(index, position, specs[handle.row - 1], context, 1, budget);
}

// Accepts a type as a state machine when it has a MoveNext method, and gathers the types of its
// fields other than the bookkeeping ones. The result points at the type and method passed in, so
// it must not outlive the index.
std::optional<StateMachine> try_state_machine(const TypeIndex& index,
                                              std::uint64_t position,
                                              const TypeDefinition& type,
                                              std::span<const std::string_view> suffixes,
                                              TokenSet& visited) {
  const MethodDefinition* move_next = nullptr;
  for (const MethodDefinition& m : type.methods) {
    if (m.name == "MoveNext") {
      move_next = &m;
      break;
    }
  }
  if (!move_next) {
    return std::nullopt;
  }
  // MoveNext is marked here because the caller walks it directly. A later call naming this token
  // then adds nothing. A type without MoveNext leaves the set untouched.
  visited.insert(kMethodToken | move_next->row);
  StateMachine machine{&type, move_next, {}};
  GenericContext context = type_context(type);
  for (const FieldDefinition& field : type.fields) {
    bool bookkeeping = std::any_of(suffixes.begin(), suffixes.end(),
                                   [&](std::string_view s) { return field.name.ends_with(s); });
    if (bookkeeping) {
      continue;
    }
    // Each field starts with a fresh budget, so a deeply nested type cannot use up the allowance
    // of the fields after it.
    WalkBudget budget;
    if (auto use = resolve_signature_type(index, position, field.field_type, context, 0, budget)) {
      machine.hoisted_types.push_back(std::move(*use));
    }
  }
  return machine;
}

// The distinct tokens one body names: most bodies name a few, which are searched in place;
// past those a hashed set takes over.
class BodyTokens {
 public:
  // Whether `token` was not there before.
  bool insert(std::uint32_t token) {
    // An empty many_ means the array is still in use. The 33rd distinct token copies the 32 stored
    // ones into the set and joins them, and from then on the array is no longer consulted.
    if (many_.empty()) {
      if (std::find(few_.begin(), few_.begin() + static_cast<std::ptrdiff_t>(count_), token) !=
          few_.begin() + static_cast<std::ptrdiff_t>(count_)) {
        return false;
      }
      if (count_ < few_.size()) {
        few_[count_++] = token;
        return true;
      }
      many_.insert(few_.begin(), few_.end());
    }
    return many_.insert(token).second;
  }

 private:
  std::array<std::uint32_t, 32> few_{};
  std::size_t count_ = 0;
  std::unordered_set<std::uint32_t> many_;
};

// A call waiting for the second pass. The offset is that of its first occurrence in the body, and
// the literal is the string loaded by the recorded instruction just before it, if there was one.
struct PendingCall {
  std::uint32_t offset = 0;
  std::uint32_t token = 0;
  std::optional<std::string> literal;
};

// One body being walked, with the calls its first pass queued.
struct BodyFrame {
  // Both pointers refer to definitions held by the type model, so they stay valid while the stack
  // of frames grows and moves.
  const TypeDefinition* type;
  const MethodDefinition* method;
  std::uint32_t depth;
  std::vector<PendingCall> calls;
  std::size_t next = 0;
};

// Walks bodies of one assembly and appends what they use to the caller's vector. The visited set
// and the output are borrowed, so several walks can share them. The call cache may be null, in
// which case targets are resolved afresh.
class BodyWalk {
 public:
  BodyWalk(const TypeIndex& index,
           std::span<const AssemblyDebugData> debug,
           std::uint64_t position,
           TokenSet& visited,
           std::vector<BodyReference>& out,
           CallTargetCache* calls)
      : index_(index),
        debug_(debug),
        position_(position),
        model_(index.models[position].get()),
        visited_(visited),
        out_(out),
        calls_(calls) {}

  // Descends depth first: a generated callee's frame goes on top and is worked off before its
  // caller's next call. A method without a body pushes no frame, and the loop then has nothing to
  // do.
  void run(const TypeDefinition& type, const MethodDefinition& method, std::uint32_t depth) {
    enter(type, method, depth);
    while (!stack_.empty()) {
      BodyFrame& f = stack_.back();
      if (f.next >= f.calls.size()) {
        stack_.pop_back();
        continue;
      }
      // The call is moved out and the position advanced before it is followed, because a pushed
      // frame may reallocate the stack. When that frame is popped, the caller resumes at the
      // following call.
      PendingCall call = std::move(f.calls[f.next++]);
      follow_call(f, call);  // may push a frame; `f` is not used afterwards
    }
  }

  // Hoisted types stand in for the locals and parameters of the source method. Like locals they
  // have no instruction offset, and they are placed through MoveNext's row.
  void add_hoisted(const StateMachine& machine) {
    for (const TypeUse& t : machine.hoisted_types) {
      add(*machine.move_next, t, std::nullopt, std::nullopt, "body-type");
    }
  }

 private:
  // Appends exactly one reference. follow_call relies on this when it notes the output size
  // beforehand and then fills in further fields of the new entry.
  void add(const MethodDefinition& method,
           TypeUse target,
           std::optional<std::string> member,
           std::optional<std::uint32_t> offset,
           std::optional<std::string_view> form,
           model::DependencyKind kind = model::DependencyKind::kBody) {
    // Placed as `locate_il_offset` places an edge, made in place.
    BodyReference& r = out_.emplace_back();
    r.target = std::move(target);
    r.member = std::move(member);
    // Without a sequence point the reference is still kept, but no document, line or column is set
    // for it.
    if (const SequencePoint* p = il_offset_point(debug_, position_, method.row, offset)) {
      if (const std::string* document = point_document(debug_, position_, *p)) {
        r.document = *document;
      }
      r.line = p->line;
      r.column = p->column;
    }
    r.form = form;
    r.kind = kind;
  }

  // Locals and the first pass of one body; its calls are left on a new frame.
  void enter(const TypeDefinition& type, const MethodDefinition& method, std::uint32_t depth) {
    if (!method.body) {
      return;
    }
    const MethodBody& body = *method.body;
    GenericContext context = method_context(type, method);
    for (const SignatureType& local : body.locals) {
      WalkBudget budget;
      if (auto use = resolve_signature_type(index_, position_, local, context, 0, budget)) {
        add(method, std::move(*use), std::nullopt, std::nullopt, "body-type");
      }
    }
    BodyFrame frame{&type, &method, depth, {}, 0};
    // Calls and fields are recorded once per body, at their first use. Type operands are not
    // filtered: two casts to the same type give two references, each at its own place.
    BodyTokens calls;
    BodyTokens fields;
    std::optional<std::string> literal;
    for (const IlReference& ins : body.instructions) {
      // A literal survives for one recorded instruction. In ldstr "A.B" followed by a call, the
      // call receives it, while any other recorded instruction in between drops it. The reset is
      // needed because a moved-from optional still counts as holding a value.
      std::optional<std::string> pending = std::move(literal);
      literal.reset();
      std::uint8_t table = token_table(ins.token);
      switch (ins.operand_kind) {
        case IlOperandKind::kString: {
          // Strings and instructions both come from read_method_body in ascending offset order, so
          // the ldstr is matched to its text by offset.
          auto it = std::lower_bound(
              body.strings.begin(), body.strings.end(), ins.offset,
              [](const BodyString& s, std::uint32_t offset) { return s.offset < offset; });
          if (it != body.strings.end() && it->offset == ins.offset) {
            literal = it->text;
          }
          break;
        }
        case IlOperandKind::kMethod:
        case IlOperandKind::kConstructor:
          queue_call(frame, calls, ins, std::move(pending));
          break;
        // ldtoken can name a type, a field or a method, so the token's table decides. What is
        // neither a type nor a field goes to the call queue, where resolve_call_target drops
        // anything that is no method.
        case IlOperandKind::kToken:
          if (is_type_table(table)) {
            add_type(method, context, ins);
          } else if (is_field_token(ins.token)) {
            add_field(method, context, fields, ins);
          } else {
            queue_call(frame, calls, ins, std::move(pending));
          }
          break;
        case IlOperandKind::kField:
          if (is_field_token(ins.token)) {
            add_field(method, context, fields, ins);
          }
          break;
        case IlOperandKind::kType:
          if (is_type_table(table)) {
            add_type(method, context, ins);
          }
          break;
      }
    }
    // A `catch (X)` names X only in the exception-handling table; it is placed at its handler.
    for (const CatchClause& c : body.catches) {
      std::uint8_t table = token_table(c.class_token);
      if (!is_type_table(table)) {
        continue;
      }
      if (auto use =
              resolve_type_token(index_, position_, {table, token_row(c.class_token)}, context)) {
        add(method, std::move(*use), std::nullopt, c.handler_offset, "body-type");
      }
    }
    // The frame is pushed even with no calls queued, and run then pops it at once. Pushing last
    // also means that all references of the first pass precede those of the calls.
    stack_.push_back(std::move(frame));
  }

  static void queue_call(BodyFrame& frame,
                         BodyTokens& calls,
                         const IlReference& ins,
                         std::optional<std::string> literal) {
    // A repeated token is dropped along with its literal, so the offset and string of the first
    // call stand for the token in this body.
    if (calls.insert(ins.token)) {
      frame.calls.push_back(PendingCall{ins.offset, ins.token, std::move(literal)});
    }
  }

  // A MemberRef row can describe a method or a field, and the kind of its signature tells which.
  // The row check here is what lets add_field index the member references without testing again.
  bool is_field_token(std::uint32_t token) const {
    std::uint8_t table = token_table(token);
    if (table == table::kField) {
      return true;
    }
    if (table != table::kMemberRef) {
      return false;
    }
    std::uint32_t row = token_row(token);
    return row >= 1 && row <= model_.member_references.size() &&
           std::holds_alternative<SignatureType>(model_.member_references[row - 1].signature);
  }

  void add_field(const MethodDefinition& method,
                 const GenericContext& context,
                 BodyTokens& fields,
                 const IlReference& ins) {
    if (!fields.insert(ins.token)) {
      return;
    }
    std::uint32_t row = token_row(ins.token);
    if (token_table(ins.token) == table::kField) {
      const MemberIndexEntry* entry = find_member(model_.field_index, row);
      if (!entry) {
        return;
      }
      const TypeDefinition& owner = model_.types[entry->type_index];
      const FieldDefinition& field = owner.fields[entry->member_index];
      // The reference goes to the class that declares the field, with the field's name as the
      // member. The field's own type is added separately, and just for captured variables.
      add(method, TypeUse{{}, LoadedType{position_, owner.row}}, field.name, ins.offset,
          std::nullopt);
      add_captured(method, owner, field, ins.offset);
      return;
    }
    const MemberReference& ref = model_.member_references[row - 1];
    const auto* parent = std::get_if<TypeHandle>(&ref.parent);
    if (!parent) {
      return;
    }
    if (auto use = resolve_type_token(index_, position_, *parent, context)) {
      // A closure of a generic method is a generic class, reached through its instance.
      const auto* loaded = std::get_if<LoadedType>(&use->reference);
      const TypeDefinition* owner = nullptr;
      // Fields can be looked up only when the parent is a type of this same assembly. The owner is
      // taken now because `loaded` points into `use`, which is moved away by the add below.
      if (loaded && loaded->position == position_ && loaded->row >= 1 &&
          loaded->row <= model_.types.size()) {
        owner = &model_.types[loaded->row - 1];
      }
      add(method, std::move(*use), ref.name, ins.offset, std::nullopt);
      if (owner) {
        for (const FieldDefinition& field : owner->fields) {
          if (field.name == ref.name) {
            add_captured(method, *owner, field, ins.offset);
            break;
          }
        }
      }
    }
  }

  // A local that a lambda or local function captures lives on as a field of a compiler-generated
  // closure class; the method that uses it uses the field's type, as it would the local's.
  void add_captured(const MethodDefinition& method,
                    const TypeDefinition& owner,
                    const FieldDefinition& field,
                    std::uint32_t offset) {
    // For a class named "<>c__DisplayClass0_0" with a field `order`, the method is credited with
    // the type of `order`. A field ending in "__this" holds the enclosing object and not a
    // captured local, so it is left out.
    if (!is_generated(owner.name) || field.name.ends_with("__this")) {
      return;
    }
    // A state machine's fields are credited once, as its hoisted types.
    if (std::any_of(owner.methods.begin(), owner.methods.end(),
                    [](const MethodDefinition& m) { return m.name == "MoveNext"; })) {
      return;
    }
    WalkBudget budget;
    // The field's type is written in terms of the closure class's generic parameters, so it needs
    // the owner's context and not that of the method being walked.
    if (auto use = resolve_signature_type(index_, position_, field.field_type, type_context(owner),
                                          0, budget)) {
      add(method, std::move(*use), std::nullopt, offset, "body-type");
    }
  }

  // Turns a type operand into a reference whose form tells how the type is used. A type that
  // cannot be resolved adds nothing.
  void add_type(const MethodDefinition& method,
                const GenericContext& context,
                const IlReference& ins) {
    std::optional<std::string_view> form;
    model::DependencyKind kind = model::DependencyKind::kBody;
    // The first group is ldobj, unbox, stobj, box, newarr, ldelema, ldelem, stelem, unbox.any and
    // initobj. 0x74 is castclass and 0x75 is isinst. ldtoken sets no form and is told apart by its
    // dependency kind.
    switch (ins.opcode) {
      case 0x71:
      case 0x79:
      case 0x81:
      case 0x8C:
      case 0x8D:
      case 0x8F:
      case 0xA3:
      case 0xA4:
      case 0xA5:
      case 0xFE15:
        form = "body-type";
        break;
      case 0x74:
        form = "cast";
        break;
      case 0x75:
        form = "type-check";
        break;
      case kLdToken:
        kind = model::DependencyKind::kTypeof;
        break;
      default:
        return;  // cpobj, refanyval, mkrefany, constrained., sizeof
    }
    TypeHandle handle{token_table(ins.token), token_row(ins.token)};
    if (auto use = resolve_type_token(index_, position_, handle, context)) {
      add(method, std::move(*use), std::nullopt, ins.offset, form, kind);
    }
  }

  // Resolves one queued call, credits its generic arguments, and then either enters a generated
  // callee or records the target as a reference. A string literal passed to a reflection method
  // adds a further reference of its own.
  void follow_call(const BodyFrame& frame, const PendingCall& call) {
    // Method and depth are copied out of the frame first, since enter below may push onto the
    // stack and invalidate `frame`. The method itself lives in the model.
    const MethodDefinition& method = *frame.method;
    std::uint32_t depth = frame.depth;
    // The set spans the whole collection, so a token called from several walked bodies is credited
    // once, at the call followed first. For generated methods this also ends recursion.
    if (!visited_.insert(call.token).second) {
      return;
    }
    std::optional<CallTarget> resolved;
    const CallTarget* target = nullptr;
    // Both branches leave a pointer. The cached target belongs to the cache, while the fresh one
    // lives in `resolved`, which is declared outside the branch so that it lasts to the end of the
    // function.
    if (calls_ != nullptr) {
      const std::optional<CallTarget>& known = calls_->resolve(index_, position_, call.token);
      target = known ? &*known : nullptr;
    } else {
      resolved = resolve_call_target(index_, position_, call.token);
      target = resolved ? &*resolved : nullptr;
    }
    if (target == nullptr) {
      return;
    }
    // Generic arguments are credited before the test for generated callees, so a type passed to a
    // generic local function is not lost when its body is walked in place.
    for (const TypeUse& argument : target->generic_arguments) {
      add(method, argument, std::nullopt, call.offset, std::nullopt);
    }
    std::string_view type_name = target->declaring_type_name;
    std::size_t after = type_name.size();  // past the last "." or "+" (a plain scan: short names)
    while (after > 0 && type_name[after - 1] != '.' && type_name[after - 1] != '+') {
      --after;
    }
    // "Ns.Outer+<>c" gives "<>c", and a name without a separator is kept whole. Testing the class
    // as well as the method catches members with ordinary names, such as the .ctor of a closure
    // class.
    std::string_view simple = type_name.substr(after);
    if (is_generated(target->method_name) || is_generated(simple)) {
      // A body at depth 31 may still enter one at depth 32, whose own generated calls are then not
      // entered. A callee without a definition row has no body in this assembly to walk.
      if (depth > kMaxDescentDepth || !target->definition_row) {
        return;
      }
      const MemberIndexEntry* entry = find_member(model_.method_index, *target->definition_row);
      if (!entry) {
        return;
      }
      const TypeDefinition& callee_type = model_.types[entry->type_index];
      const MethodDefinition& callee = callee_type.methods[entry->member_index];
      // A generic callee is called through its instance's token; its definition is walked once.
      if (!visited_.insert(kMethodToken | callee.row).second &&
          call.token != (kMethodToken | callee.row)) {
        return;
      }
      // An async or iterator lambda keeps its real code in MoveNext, so that body is entered in
      // place of the callee's own.
      if (auto machine = find_state_machine(index_, position_, callee, visited_)) {
        add_hoisted(*machine);
        enter(*machine->type, *machine->move_next, depth + 1);
      } else {
        enter(callee_type, callee, depth + 1);
      }
      return;
    }
    if (call.literal) {
      const std::string& type = target->declaring_type_name;
      const std::string& name = target->method_name;
      std::optional<TypeUse> named;
      if ((type == "System.Activator" &&
           (name == "CreateInstance" || name == "CreateInstanceFrom")) ||
          (type == "System.Type" && name == "GetType")) {
        named = TypeUse{{}, resolve_type_name_literal(index_, *call.literal)};
      } else if (type == "System.Reflection.Assembly" && (name == "Load" || name == "LoadFrom")) {
        // Only an assembly is named here, so the type part stays empty. "Lib, Culture=neutral" is
        // cut to "Lib".
        named = TypeUse{{}, UnloadedType{std::string(), first_part_trimmed(*call.literal)}};
      }
      if (named) {
        // The index of the new entry is noted before add, which puts the reference exactly there.
        std::size_t at = out_.size();
        add(method, std::move(*named), std::nullopt, call.offset, "call");
        out_[at].reflective = true;
      }
    }
    // This also runs after a reflective match, so Type.GetType("Ns.Foo") yields one reference to
    // the named type and another to System.Type itself.
    if (target->declaring_type) {
      std::size_t at = out_.size();
      add(method, *target->declaring_type, target->method_name, call.offset, std::nullopt);
      out_[at].display_text = target->display_text;
    }
  }

  const TypeIndex& index_;
  std::span<const AssemblyDebugData> debug_;
  std::uint64_t position_;
  // Fetched at construction without a range check, so walk_body_references and
  // collect_body_references test the position before they build a walk.
  const TypeModel& model_;
  TokenSet& visited_;
  std::vector<BodyReference>& out_;
  CallTargetCache* calls_;
  std::vector<BodyFrame> stack_;
};

// The target of a MethodDef row of `position`.
std::optional<CallTarget> method_definition_target(const TypeIndex& index,
                                                   std::uint64_t position,
                                                   std::uint32_t row) {
  const TypeModel& model = index.models[position].get();
  // The row is looked up among the model's indexed methods, and a row the index does not hold
  // gives no target.
  const MemberIndexEntry* entry = find_member(model.method_index, row);
  if (!entry) {
    return std::nullopt;
  }
  const TypeDefinition& type = model.types[entry->type_index];
  const MethodDefinition& method = type.methods[entry->member_index];
  CallTarget target;
  target.declaring_type_name = type.full_name;
  target.method_name = method.name;
  target.display_text = render_method_definition_text(index, position, type, method);
  target.declaring_type = TypeUse{{}, LoadedType{position, type.row}};
  target.definition_row = row;
  return target;
}

std::optional<CallTarget> member_reference_target(const TypeIndex& index,
                                                  std::uint64_t position,
                                                  std::uint32_t row) {
  const TypeModel& model = index.models[position].get();
  if (row < 1 || row > model.member_references.size()) {
    return std::nullopt;
  }
  const MemberReference& ref = model.member_references[row - 1];
  const auto* signature = std::get_if<MethodSignature>(&ref.signature);
  const auto* parent = std::get_if<TypeHandle>(&ref.parent);
  // A field reference has no method signature, and a parent that is not a type handle has no type
  // to credit. Neither gives a target.
  if (!signature || !parent) {
    return std::nullopt;
  }
  // The names are resolved without the caller's generic parameters, so the result depends on the
  // token and not on the calling method. That is what allows CallTargetCache to share it between
  // callers.
  GenericContext none;
  CallTarget target;
  target.method_name = ref.name;
  target.declaring_type = resolve_type_token(index, position, *parent, none);
  // If the parent cannot be resolved, the declaring type name stays empty but the display text is
  // still built. follow_call then records no reference to the declaring type.
  if (target.declaring_type) {
    target.declaring_type_name = resolved_type_name(index, target.declaring_type->reference);
  }
  auto render = [&](const SignatureType& t) {
    RenderBudget budget;
    return render_signature_type_name(index, position, t, none, NameForm::kDisplay, 0, budget);
  };
  std::string parameters;
  for (std::size_t i = 0; i < signature->parameters.size(); ++i) {
    if (i > 0) {
      parameters += ",";
    }
    parameters += render(signature->parameters[i]);
  }
  RenderBudget parent_budget;
  std::string parent_text = render_type_handle_name(index, position, parent->row, parent->table,
                                                    none, NameForm::kDisplay, 0, parent_budget);
  std::string returned = render(signature->return_type);
  std::string& text = target.display_text;  // "{return} {parent}::{name}({parameters})"
  // The 5 counts the separators: one space, two colons and two parentheses.
  text.reserve(returned.size() + parent_text.size() + ref.name.size() + parameters.size() + 5);
  text += returned;
  text += ' ';
  text += parent_text;
  text += "::";
  text += ref.name;
  text += '(';
  text += parameters;
  text += ')';
  // A method of a generic class is called through a member reference even inside its own assembly.
  // Finding the definition row here lets follow_call reach the body. The first method with the
  // same name and parameter count is taken, and parameter types are not compared.
  if (target.declaring_type) {
    const auto* loaded = std::get_if<LoadedType>(&target.declaring_type->reference);
    if (loaded && loaded->position == position && loaded->row >= 1 &&
        loaded->row <= model.types.size()) {
      for (const MethodDefinition& m : model.types[loaded->row - 1].methods) {
        if (m.name == ref.name && m.signature.parameters.size() == signature->parameters.size()) {
          target.definition_row = m.row;
          break;
        }
      }
    }
  }
  return target;
}

}  // namespace

// Finds the class that carries the real code of an async or iterator method. The attribute decides
// whether to look at all and which fields are bookkeeping. The type it names is tried first, then
// the types the method constructs. On success the machine's MoveNext is in `visited`, so the
// caller has to walk it itself.
std::optional<StateMachine> find_state_machine(const TypeIndex& index,
                                               std::uint64_t position,
                                               const MethodDefinition& method,
                                               TokenSet& visited) {
  if (position >= index.models.size()) {
    return std::nullopt;
  }
  const TypeModel& model = index.models[position].get();
  const CustomAttributeRecord* attribute = nullptr;
  std::span<const std::string_view> suffixes;
  // The first attribute of either kind settles the matter, and a method with neither is an
  // ordinary one.
  for (const CustomAttributeRecord& a : method.custom_attributes) {
    std::string name = attribute_type_full_name(index, position, a.attribute_type);
    if (name == kAsyncAttribute) {
      suffixes = kAsyncSuffixes;
    } else if (name == kIteratorAttribute) {
      suffixes = kIteratorSuffixes;
    } else {
      continue;
    }
    attribute = &a;
    break;
  }
  if (!attribute) {
    return std::nullopt;
  }
  // The argument is the type's name, possibly followed by its assembly: "Ns.Foo+<Run>d__3, Lib" is
  // cut at the comma to match the full names of the model.
  if (!attribute->arguments.empty()) {
    std::string name = first_part_trimmed(attribute->arguments.front());
    // Only a name the index holds can match; the first row of that name is the one tried.
    if (position < index.types_by_name.size() && index.types_by_name[position].contains(name)) {
      for (const TypeDefinition& t : model.types) {
        if (t.full_name == name) {
          if (auto machine = try_state_machine(index, position, t, suffixes, visited)) {
            return machine;
          }
          break;
        }
      }
    }
  }
  if (!method.body) {
    return std::nullopt;
  }
  // The fallback for an attribute whose type was not found: the method that starts a state machine
  // may create it with newobj, so the first constructed type of this assembly that has a MoveNext
  // is taken.
  for (const IlReference& ins : method.body->instructions) {
    if (ins.opcode != kNewObj) {
      continue;
    }
    std::optional<CallTarget> target = resolve_call_target(index, position, ins.token);
    if (!target || !target->declaring_type) {
      continue;
    }
    const auto* loaded = std::get_if<LoadedType>(&target->declaring_type->reference);
    // Types of another assembly are skipped, since their rows would index the wrong list. The row
    // is tested against 1 because it is reduced by one below.
    if (!loaded || loaded->position != position || loaded->row < 1 ||
        loaded->row > model.types.size()) {
      continue;
    }
    if (auto machine =
            try_state_machine(index, position, model.types[loaded->row - 1], suffixes, visited)) {
      return machine;
    }
  }
  return std::nullopt;
}

// Collects what one method uses, in walk order: hoisted types or locals first, then operands, then
// calls, and at the end the local functions no call led to. One visited set serves all of these
// walks.
std::vector<BodyReference> collect_body_references(const TypeIndex& index,
                                                   std::span<const AssemblyDebugData> debug,
                                                   std::uint64_t position,
                                                   const TypeDefinition& type,
                                                   const MethodDefinition& method,
                                                   CallTargetCache* calls) {
  std::vector<BodyReference> out;
  if (position >= index.models.size()) {
    return out;
  }
  if (method.body) {
    // About one reference per operand that names a type, field or method.
    out.reserve(method.body->locals.size() + method.body->instructions.size());
  }
  TokenSet visited;
  // The method's own token counts as visited from the start, so a direct recursive call adds no
  // reference to itself.
  visited.insert(kMethodToken | method.row);
  // A method's body, or its state machine's MoveNext for an iterator or async method.
  auto walk_method = [&](const MethodDefinition& m, std::uint32_t depth) {
    // When a state machine is found, its MoveNext replaces the method's own body, which just sets
    // the machine up and is not walked.
    if (auto machine = find_state_machine(index, position, m, visited)) {
      BodyWalk walk(index, debug, position, visited, out, calls);
      walk.add_hoisted(*machine);
      walk.run(*machine->type, *machine->move_next, depth);
    } else {
      walk_body_references(index, debug, position, type, m, visited, out, depth, calls);
    }
  };
  walk_method(method, 0);
  // A local function that nothing calls is compiled all the same, as a method of the type named
  // "<Outer>g__Name|…"; no call leads the walk there, so its uses are credited to its method
  // here. One that was called has been walked already.
  if (is_generated(method.name)) {
    return out;
  }
  // For a method named Run the prefix becomes "<Run>g__", eight characters, which is the name's
  // three plus the five reserved.
  std::string prefix;
  prefix.reserve(method.name.size() + 5);
  prefix += '<';
  prefix += method.name;
  prefix += ">g__";
  for (const MethodDefinition& m : type.methods) {
    // The test is repeated for each method because walking one local function may already have
    // entered another further down the list. The token is inserted before the walk so that a call
    // back to it adds nothing.
    if (m.name.starts_with(prefix) && !visited.contains(kMethodToken | m.row)) {
      visited.insert(kMethodToken | m.row);
      // Depth 1 places the function one level below its method, as if the method had called it.
      walk_method(m, 1);
    }
  }
  return out;
}

// Walks the given body as it stands, without looking for a state machine, and appends to `out`.
// The method's own token is not put into `visited`, so a caller that wants recursion ignored must
// insert it first, as collect_body_references does.
void walk_body_references(const TypeIndex& index,
                          std::span<const AssemblyDebugData> debug,
                          std::uint64_t position,
                          const TypeDefinition& type,
                          const MethodDefinition& method,
                          TokenSet& visited,
                          std::vector<BodyReference>& out,
                          std::uint32_t depth,
                          CallTargetCache* calls) {
  if (position >= index.models.size()) {
    return;
  }
  BodyWalk(index, debug, position, visited, out, calls).run(type, method, depth);
}

struct CallTargetCache::Shared {
  // By position, then token. Entries are never erased while the position is in use, so a
  // reference to one stays valid while other threads add theirs.
  std::vector<tbb::concurrent_unordered_map<std::uint32_t, std::optional<CallTarget>>> targets;
};

CallTargetCache::CallTargetCache(std::size_t positions) : shared_(std::make_unique<Shared>()) {
  // The vector is built at its full size, one empty map for each position, and keeps that size for
  // the life of the cache. Threads can therefore pick their map without a lock.
  shared_->targets = decltype(shared_->targets)(positions);
}

CallTargetCache::~CallTargetCache() {
  // Many thousands of rendered texts: freed on the pool.
  tbb::parallel_for(std::size_t{0}, shared_->targets.size(), [&](std::size_t p) { forget(p); });
}

// Ends the validity of every reference that resolve returned for this position. No other thread
// may be resolving there meanwhile, because clearing the map is not a concurrent operation.
void CallTargetCache::forget(std::uint64_t position) {
  if (position < shared_->targets.size()) {
    auto& targets = shared_->targets[position];
    // The costly part, freeing the texts inside the targets, runs in parallel. The clear that
    // follows is serial and has just the emptied entries left to remove.
    tbb::parallel_for(targets.range(), [](const auto& range) {
      for (auto& [token, target] : range) {
        target.reset();
      }
    });
    targets.clear();
  }
}

// Returns the remembered target, resolving it on first request. A token without a target is stored
// as an empty optional, so it is not tried again. The reference holds until forget is called for
// the position or the cache is destroyed.
const std::optional<CallTarget>& CallTargetCache::resolve(const TypeIndex& index,
                                                          std::uint64_t position,
                                                          std::uint32_t token) {
  if (position >= shared_->targets.size()) {
    // Not remembered: held for the thread until its next call.
    thread_local std::optional<CallTarget> outside;
    outside = resolve_call_target(index, position, token);
    return outside;
  }
  auto& targets = shared_->targets[position];
  auto it = targets.find(token);
  if (it != targets.end()) {
    return it->second;
  }
  // Two threads may resolve the same token at once: the target is a pure function of the
  // index, position and token, so whichever is kept is the same.
  return targets.emplace(token, resolve_call_target(index, position, token)).first->second;
}

// Turns a token into its method by table: a MethodDef row is a method of this assembly, a
// MemberRef names one through its parent type, and a MethodSpec is a generic instance of either.
// Other tables and rows out of range give none.
std::optional<CallTarget> resolve_call_target(const TypeIndex& index,
                                              std::uint64_t position,
                                              std::uint32_t token) {
  if (position >= index.models.size()) {
    return std::nullopt;
  }
  std::uint8_t table = token_table(token);
  std::uint32_t row = token_row(token);
  if (table == table::kMethodDef) {
    return method_definition_target(index, position, row);
  }
  if (table == table::kMemberRef) {
    return member_reference_target(index, position, row);
  }
  if (table != table::kMethodSpec) {
    return std::nullopt;
  }
  const TypeModel& model = index.models[position].get();
  if (row < 1 || row > model.method_specs.size()) {
    return std::nullopt;
  }
  const MethodSpecification& spec = model.method_specs[row - 1];
  std::vector<TypeUse> arguments;
  for (const SignatureType& a : spec.arguments) {
    WalkBudget budget;
    // An argument that cannot be resolved is left out, so the list may be shorter than the
    // instance's and its positions need not match the type parameters.
    if (auto use = resolve_signature_type(index, position, a, GenericContext{}, 0, budget)) {
      arguments.push_back(std::move(*use));
    }
  }
  // The instance takes name, text and definition row from the method it instantiates, so different
  // instances of one generic method lead to the same definition and differ in their arguments.
  std::optional<CallTarget> target =
      spec.method_is_member_reference ? member_reference_target(index, position, spec.method_row)
                                      : method_definition_target(index, position, spec.method_row);
  if (target) {
    target->generic_arguments = std::move(arguments);
  }
  return target;
}

}  // namespace aw::dotnet
