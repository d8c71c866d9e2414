// Member elements, attribute elements and their edges for one declared type.
#include "extract-dotnet/codelayer/members.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/result.h"
#include "extract-dotnet/assembly/body_references.h"
#include "extract-dotnet/assembly/tables.h"
#include "extract-dotnet/codelayer/identity.h"

namespace aw::dotnet {

namespace {

constexpr std::string_view kIsExternalInit = "System.Runtime.CompilerServices.IsExternalInit";

// Names the C# compiler makes up, such as <Clone>$ or <M>b__0, start with an angle bracket, which
// no C# identifier can. Fields, properties and methods named so give no member, no edges and no
// attribute elements.
bool starts_generated(std::string_view name) {
  return !name.empty() && (name.front() == '!' || name.front() == '<');
}

// Attributes the compiler adds by itself. They get no attribute element and no attribute edge, but
// the types their arguments name are still recorded, because the caller tests this only after that
// step.
bool is_compiler_support_attribute(std::string_view full_name) {
  return full_name == "Microsoft.CodeAnalysis.EmbeddedAttribute" ||
         full_name == "System.Runtime.CompilerServices.NullableAttribute" ||
         full_name == "System.Runtime.CompilerServices.NullableContextAttribute";
}

// Three-way order of two optional texts, the absent one first.
template <class Text>
int compare_optional_text(const std::optional<Text>& a, const std::optional<Text>& b) {
  if (!a || !b) {
    return a ? 1 : (b ? -1 : 0);
  }
  return std::string_view(*a).compare(std::string_view(*b));
}

// The same order for shared texts, which the template cannot deduce. Both overloads must agree, or
// lists sorted from edges and lists sorted from finished entries would come out in different
// orders.
int compare_optional_text(const model::SharedText& a, const model::SharedText& b) {
  if (!a || !b) {
    return a ? 1 : (b ? -1 : 0);
  }
  return (*a).compare(*b);
}

// A text of the type with a fresh budget.
std::string render(const TypeScope& scope,
                   const SignatureType& type,
                   const GenericContext& context,
                   NameForm form) {
  // A budget shared between calls would let one large type use up the room of the next, and its
  // text would then depend on what was rendered before it.
  RenderBudget budget;
  return render_signature_type_name(scope.index, scope.position, type, context, form, 0, budget);
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      out += ',';
    }
    out += parts[i];
  }
  return out;
}

// A member-level walk: depth 0 and a fresh budget.
std::optional<TypeUse> walk(const TypeScope& scope,
                            const SignatureType& type,
                            const GenericContext& context) {
  WalkBudget budget;
  return resolve_signature_type(scope.index, scope.position, type, context, 0, budget);
}

// Only target, kind and place are filled in; the fields that describe a body use, such as member
// and call, keep their defaults. A location without a file gives a fileless edge, which
// finish_member may leave out of the output.
PendingEdge edge_at(TypeUse target, model::DependencyKind kind, const model::Location& at) {
  PendingEdge edge;
  edge.target = std::move(target);
  edge.kind = kind;
  edge.file = at.file.to_optional();
  edge.line = at.line;
  edge.column = at.column;
  return edge;
}

// Two uses equal in reference and, level by level, in arguments; walked with a stack.
bool same_use(const TypeUse& a, const TypeUse& b) {
  std::vector<std::pair<const TypeUse*, const TypeUse*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    // The argument counts are compared before the arguments are pushed, so the index below is
    // valid in both lists. List<int> and List<string> agree here and differ one level down.
    if (!(x->reference == y->reference) || x->arguments.size() != y->arguments.size()) {
      return false;
    }
    for (std::size_t i = 0; i < x->arguments.size(); ++i) {
      stack.emplace_back(&x->arguments[i], &y->arguments[i]);
    }
  }
  return true;
}

// The setter of an init-only property returns void behind a required IsExternalInit modifier.
bool is_init_only(const TypeScope& scope, const MethodDefinition& setter) {
  const SignatureType& type = setter.signature.return_type;
  // Modifiers stand in front of the type they modify, so the loop ends at the first node of
  // another kind. An unrelated modifier ahead of IsExternalInit is stepped over rather than ending
  // the search.
  for (std::size_t i = 0; i < type.nodes.size() && type.nodes[i].kind == SignatureKind::kModified;
       ++i) {
    const SignatureNode& n = type.nodes[i];
    if (n.flag && type_handle_full_name(scope.index, scope.position, n.handle.row,
                                        n.handle.table) == kIsExternalInit) {
      return true;
    }
  }
  return false;
}

const std::vector<std::string>* documents_of(const TypeScope& scope) {
  return scope.position < scope.inputs.size() ? scope.inputs[scope.position].documents : nullptr;
}

// Null stands for every way of having no points: no input at this position, no map, no entry for
// the row, or an empty list. Callers rely on the last one when they take front() of a non-null
// result.
const std::vector<SequencePoint>* points_of(const TypeScope& scope, std::uint32_t row) {
  if (scope.position >= scope.inputs.size() ||
      scope.inputs[scope.position].sequence_points == nullptr) {
    return nullptr;
  }
  const SequencePointMap& map = *scope.inputs[scope.position].sequence_points;
  auto it = map.find(row);
  return it == map.end() || it->second.empty() ? nullptr : &it->second;
}

std::optional<std::string> document_name(const TypeScope& scope, std::uint32_t document) {
  const std::vector<std::string>* documents = documents_of(scope);
  // Document numbers count from 1 and 0 means none, so with two documents the numbers 1 and 2 are
  // valid and 2 reads element 1.
  if (documents == nullptr || document == 0 || document > documents->size()) {
    return std::nullopt;
  }
  return (*documents)[document - 1];
}

// Shared last step of fields, properties and methods. The element must already have its full name,
// because its attributes are recorded under that text. Takes over the element and its edges;
// type_edges receives the typeof uses of the attributes, which count for the declaring type and
// not for the member.
void finish_member(const TypeScope& scope,
                   model::MemberElement&& element,
                   std::vector<PendingEdge> edges,
                   const std::vector<CustomAttributeRecord>& attributes,
                   const model::Location& attribute_location,
                   std::vector<PendingEdge>& type_edges,
                   MemberPhaseOutput& out) {
  add_custom_attributes(scope.index, scope.position,
                        element.full_name() ? (*element.full_name()).str() : std::string(),
                        attributes, attribute_location, edges, type_edges, out.attributes);
  // Must come after the attributes, whose edges belong to the member's dependencies, and before
  // the loop below, which moves the edges away. Fileless edges are counted here even when the loop
  // then drops them.
  element.dependencies = ordered_element_dependencies(scope.index, edges);
  for (PendingEdge& e : edges) {
    if (e.file || !scope.fileless_edges_unused) {
      out.edges.push_back(std::move(e));
    }
  }
  out.members.push_back(std::move(element));
}

void add_field(const TypeScope& scope,
               const FieldDefinition& field,
               std::vector<PendingEdge>& type_edges,
               MemberPhaseOutput& out) {
  // An auto-property's storage is named like <Size>k__BackingField. The property itself gives the
  // member, so its storage would only repeat it.
  if (field.name.find("k__BackingField") != std::string::npos || starts_generated(field.name)) {
    return;
  }
  model::MemberElement element =
      init_member_element(scope.type.full_name, field.name, "field", scope.location);
  element.set_visibility(member_visibility(field.flags));
  // In the field flags 0x10 is static and 0x20 is init-only, the readonly of C#.
  element.is_static = (field.flags & 0x10) != 0;
  element.is_readonly = (field.flags & 0x20) != 0;
  // The type is rendered twice because the two texts use different forms: the metadata form for
  // return_type, the display form inside the full name.
  element.return_type = render(scope, field.field_type, scope.context, NameForm::kMetadata);
  std::string full_name = render(scope, field.field_type, scope.context, NameForm::kDisplay);
  // The 3 is the room for the space and the two colons. The result reads like "System.Int32
  // Ns.Outer/Inner::count".
  full_name.reserve(full_name.size() + scope.declaring.size() + field.name.size() + 3);
  full_name += ' ';
  full_name += scope.declaring;
  full_name += "::";
  full_name += field.name;
  element.set_full_name(full_name);
  std::vector<PendingEdge> edges;
  // A type that cannot be walked costs the field its edge only; the member itself is still added.
  if (auto use = walk(scope, field.field_type, scope.context)) {
    add_element_edge(scope.index, edges,
                     edge_at(std::move(*use), model::DependencyKind::kField, scope.location));
  }
  finish_member(scope, std::move(element), std::move(edges), field.custom_attributes,
                scope.location, type_edges, out);
}

void add_property(const TypeScope& scope,
                  const PropertyDefinition& property,
                  const std::map<std::uint32_t, const MethodDefinition*>& methods_by_row,
                  std::vector<PendingEdge>& type_edges,
                  MemberPhaseOutput& out) {
  if (starts_generated(property.name)) {
    return;
  }
  model::MemberElement element =
      init_member_element(scope.type.full_name, property.name, "property", scope.location);
  std::vector<std::string> indexes;
  // Only an indexer has parameters here. An ordinary property still gets its empty brackets, as in
  // "System.Int32 Ns.A::Size()".
  for (const SignatureType& p : property.signature.parameters) {
    indexes.push_back(render(scope, p, scope.context, NameForm::kDisplay));
  }
  const SignatureType& type = property.signature.return_type;
  std::string full_name = render(scope, type, scope.context, NameForm::kDisplay);
  full_name += ' ';
  full_name += scope.declaring;
  full_name += "::";
  full_name += property.name;
  full_name += '(';
  full_name += join(indexes);
  full_name += ')';
  element.set_full_name(full_name);
  element.return_type = render(scope, type, scope.context, NameForm::kMetadata);

  // The property names its accessors by method row. A row that is not among this type's methods is
  // treated like an absent accessor.
  auto accessor = [&](const std::optional<std::uint32_t>& row) -> const MethodDefinition* {
    if (!row) {
      return nullptr;
    }
    auto it = methods_by_row.find(*row);
    return it == methods_by_row.end() ? nullptr : it->second;
  };
  const MethodDefinition* getter = accessor(property.getter);
  const MethodDefinition* setter = accessor(property.setter);
  if (getter != nullptr) {
    element.set_getter(model::Accessor{std::string(member_visibility(getter->flags))});
  }
  if (setter != nullptr) {
    model::Accessor a{std::string(member_visibility(setter->flags))};
    // An init accessor is stored apart from a set accessor, so at most one of the two is present.
    // Either one makes the property not readonly, since that depends on the setter method alone.
    if (is_init_only(scope, *setter)) {
      element.set_init_setter(std::move(a));
    } else {
      element.set_setter(std::move(a));
    }
  }
  element.is_readonly = setter == nullptr;
  element.is_static = getter != nullptr && (getter->flags & 0x10) != 0;
  element.is_virtual = getter != nullptr && (getter->flags & 0x40) != 0;
  // The property is as visible as its wider accessor: a public getter (rank 5) with a private
  // setter (rank 0) gives "public". On equal ranks the setter is taken, which has the same word.
  // With no accessor found, visibility stays unset.
  if (getter != nullptr && setter != nullptr) {
    const MethodDefinition* wider =
        member_visibility_rank(getter->flags) > member_visibility_rank(setter->flags) ? getter
                                                                                      : setter;
    element.set_visibility(member_visibility(wider->flags));
  } else if (getter != nullptr || setter != nullptr) {
    element.set_visibility(member_visibility((getter != nullptr ? getter : setter)->flags));
  }

  std::vector<PendingEdge> edges;
  if (auto use = walk(scope, type, scope.context)) {
    add_element_edge(scope.index, edges,
                     edge_at(std::move(*use), model::DependencyKind::kSignature, scope.location));
  }
  finish_member(scope, std::move(element), std::move(edges), property.custom_attributes,
                scope.location, type_edges, out);
}

// The edge of one use by a body, its texts taken from the use.
PendingEdge body_edge(BodyReference&& r) {
  PendingEdge e;
  e.target = std::move(r.target);
  e.member = std::move(r.member);
  e.file = std::move(r.document);
  e.call = std::move(r.display_text);
  e.line = r.line;
  e.column = r.column;
  e.form = r.form;
  e.dynamic = r.reflective;
  e.kind = r.kind;
  return e;
}

}  // namespace

// Unlike add_method, which moves the display text into the call list, this keeps it in the edge's
// call field. It adds neither the signature edges nor any deduplication.
std::vector<PendingEdge> body_edges(const TypeScope& scope, const MethodDefinition& method) {
  std::vector<BodyReference> references = collect_body_references(
      scope.index, scope.debug, scope.position, scope.type, method, scope.calls);
  std::vector<PendingEdge> edges;
  edges.reserve(references.size());
  for (BodyReference& r : references) {
    edges.push_back(body_edge(std::move(r)));
  }
  return edges;
}

namespace {

// Builds the member of one method in this order: texts, place, signature edges, body edges and
// calls. The caller must have reserved one place in calls.callers per method, because the calls
// recorded here point into that vector.
void add_method(const TypeScope& scope,
                const MethodDefinition& method,
                std::vector<PendingEdge>& type_edges,
                TypeCalls& calls,
                MemberPhaseOutput& out) {
  if (starts_generated(method.name)) {
    return;
  }
  // A copy, so that the method's own parameters do not leak into the next member. With them in the
  // context !!0 is rendered by name, for example as T, and a walk can tie it to this method.
  GenericContext context = scope.context;
  context.method_owner = method.name;
  for (const GenericParameter& g : method.generic_parameters) {
    context.method_parameters.push_back(g.name);
  }
  std::vector<std::string> shown;
  std::vector<std::string> parameter_types;
  shown.reserve(method.signature.parameters.size());
  parameter_types.reserve(method.signature.parameters.size());
  // Both lists follow signature order. The display texts go into the full name and the member
  // name, the metadata texts into parameter_types.
  for (const SignatureType& p : method.signature.parameters) {
    shown.push_back(render(scope, p, context, NameForm::kDisplay));
    parameter_types.push_back(render(scope, p, context, NameForm::kMetadata));
  }
  // `method_display_name`, from the parameters rendered above in the same context.
  std::string full_name = join_method_display_name(
      render(scope, method.signature.return_type, context, NameForm::kDisplay), scope.declaring,
      method, shown);

  // Where the method stands: its own first sequence point, else its state machine's.
  const std::vector<SequencePoint>* own = points_of(scope, method.row);
  const std::vector<SequencePoint>* placed = own;
  if (placed == nullptr) {
    // The compiler moves the body of an async or iterator method into the MoveNext of a generated
    // type, leaving the method itself without points. Its place is then read from that MoveNext.
    TokenSet visited;
    if (auto machine = find_state_machine(scope.index, scope.position, method, visited);
        machine && machine->move_next != nullptr) {
      placed = points_of(scope, machine->move_next->row);
    }
  }
  // Starts from the type's file without a line. When the point's document has no name, the line
  // and column are still taken and the type's file stays.
  model::Location location{model::Language::kDotnet, scope.location.file, std::nullopt,
                           std::nullopt};
  if (placed != nullptr) {
    const SequencePoint& first = placed->front();
    location.line = first.line;
    location.column = first.column;
    if (auto file = document_name(scope, first.document)) {
      location.file = std::move(file);
    }
  }
  // Collects files other than the type's own, each once, as with a partial class spread over
  // several files. The scan covers what earlier members added to the same output.
  if (location.file && location.file != scope.location.file) {
    bool known = false;
    for (const std::string& f : out.method_files) {
      if (f == *location.file) {
        known = true;
        break;
      }
    }
    if (!known) {
      out.method_files.emplace_back(*location.file);
    }
  }
  // Edges use only the method's own points, never those of the state machine. A method placed
  // through MoveNext therefore has a line in its element but fileless signature edges.
  model::Location edge_location{model::Language::kDotnet, std::nullopt, std::nullopt, std::nullopt};
  if (own != nullptr) {
    const SequencePoint& first = own->front();
    edge_location.file = document_name(scope, first.document);
    edge_location.line = first.line;
    edge_location.column = first.column;
  }

  // Instance and static constructors carry these fixed names in metadata. The test uses the bare
  // name, before the parameter list is appended to it.
  bool constructor = method.name == ".ctor" || method.name == ".cctor";
  std::string name;
  name.reserve(method.name.size() + 2);
  name += method.name;
  name += '(';
  // The parameter types are part of the name, so overloads stay distinct: M(System.Int32) and
  // M(System.String).
  name += join(shown);
  name += ')';
  model::MemberElement element = init_member_element(
      scope.type.full_name, std::move(name), constructor ? "constructor" : "method", location);
  element.set_visibility(member_visibility(method.flags));
  element.is_static = (method.flags & 0x10) != 0;
  // 0x40 is virtual and 0x20 is final. A method that merely implements an interface is emitted
  // with both bits and cannot be overridden, so it does not count as virtual.
  element.is_virtual = (method.flags & 0x40) != 0 && (method.flags & 0x20) == 0;
  element.is_abstract = (method.flags & 0x400) != 0;
  element.return_type = render(scope, method.signature.return_type, context, NameForm::kMetadata);
  element.parameter_types = model::TextList(parameter_types.begin(), parameter_types.end());

  std::vector<PendingEdge> edges;
  std::vector<TypeUse> taken;
  // Adds one edge per distinct type of the signature: M(Foo, Foo) returning Foo gives a single
  // one. The use is copied into the list of taken ones first, since the next statement moves it
  // away.
  auto signature_use = [&](const SignatureType& type) {
    auto use = walk(scope, type, context);
    if (!use) {
      return;
    }
    for (const TypeUse& t : taken) {
      if (same_use(t, *use)) {
        return;
      }
    }
    taken.push_back(*use);
    add_element_edge(scope.index, edges,
                     edge_at(std::move(*use), model::DependencyKind::kSignature, edge_location));
  };
  const SignatureType& returned = method.signature.return_type;
  // The emptiness test comes first because root() needs a node. Void is no dependency and gets no
  // edge.
  bool is_void = !returned.nodes.empty() && returned.kind() == SignatureKind::kPrimitive &&
                 primitive_name(returned.root().code) == "System.Void";
  if (!is_void) {
    signature_use(returned);
  }
  for (const SignatureType& p : method.signature.parameters) {
    signature_use(p);
  }
  for (const GenericParameter& g : method.generic_parameters) {
    // Each generic parameter becomes a target like M+<T>. ReferencedTypeNames recognises this
    // shape and leaves it out, so no element is built for it.
    TypeUse placeholder{{}, PlaceholderType{fmt::format("{}+<{}>", method.name, g.name)}};
    add_element_edge(
        scope.index, edges,
        edge_at(std::move(placeholder), model::DependencyKind::kSignature, edge_location));
  }
  for (const TypeHandle& h : method.generic_constraints) {
    // The method's context is passed because a constraint can mention the method's own parameters,
    // as in where T : IComparable<T>.
    if (auto use = handle_type_use(scope.index, scope.position, h, context)) {
      add_element_edge(scope.index, edges,
                       edge_at(std::move(*use), model::DependencyKind::kSignature, edge_location));
    }
  }

  // Each use becomes its edge in place, as `body_edges` would make it: the edges are the
  // largest records of a build, and most of its moves.
  std::vector<BodyReference> body = collect_body_references(
      scope.index, scope.debug, scope.position, scope.type, method, scope.calls);
  edges.reserve(edges.size() + body.size());
  const TypeCalls::Caller* caller = nullptr;
  for (BodyReference& r : body) {
    if (r.display_text) {
      // The caller is added at the first call only, so a method that calls nothing leaves no
      // record. Later calls of the same body reuse the pointer.
      if (caller == nullptr) {
        // Every method adds at most one caller, and the room for all was reserved.
        AW_CHECK(calls.callers.size() < calls.callers.capacity());
        caller =
            &calls.callers.emplace_back(TypeCalls::Caller{full_name, location.file.to_optional()});
      }
      TypeCalls::Call& call = calls.calls.emplace_back();
      call.from = &caller->from;
      // The edge's dependency and module edge read no call text.
      call.to = std::move(*r.display_text);
      // A moved-from optional still holds a value. Without the reset the edge built below would
      // carry a leftover text in its call field.
      r.display_text.reset();
      if (r.document) {
        // Only the last document is compared, which is enough for a run of calls in one file. The
        // name is copied, not moved, because body_edge still needs it for the edge.
        if (calls.documents.empty() || calls.documents.back() != *r.document) {
          calls.documents.push_back(*r.document);
        }
        // Borrowed from calls.documents, as call.from is from calls.callers: a call is readable
        // only while the TypeCalls that holds it lives.
        call.file = &calls.documents.back();
      } else if (caller->file) {
        call.file = &*caller->file;
      }
      call.line = r.line;
      call.column = r.column;
    }
    add_element_edge(scope.index, edges, body_edge(std::move(r)));
  }
  // The text is needed by the calls until here. It has to be set before finish_member, which reads
  // it as the target of the attributes.
  element.set_full_name(full_name);
  finish_member(scope, std::move(element), std::move(edges), method.custom_attributes, location,
                type_edges, out);
}

// The text before the first comma outside square brackets.
std::string_view without_assembly(std::string_view text) {
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') {
      ++depth;
    } else if (text[i] == ']') {
      depth -= depth > 0 ? 1 : 0;
    } else if (text[i] == ',' && depth == 0) {
      return text.substr(0, i);
    }
  }
  return text;
}

// The place of each kind's word among all kind words in byte order, by kind.
std::uint8_t kind_word_rank(model::DependencyKind kind) {
  // Filled once, on first use. A word's rank is the number of words that sort before it, so the
  // smallest gets 0, and comparing two ranks gives the same result as comparing the words.
  static const std::array<std::uint8_t, 256> kRanks = [] {
    std::array<std::uint8_t, 256> ranks{};
    const auto& words = model::Vocabulary<model::DependencyKind>::kWords;
    for (const auto& w : words) {
      std::uint8_t below = 0;
      for (const auto& other : words) {
        below += other.word < w.word ? 1 : 0;
      }
      ranks[static_cast<std::uint8_t>(w.value)] = below;
    }
    return ranks;
  }();
  return kRanks[static_cast<std::uint8_t>(kind)];
}

// The base class constructor wants a table of enums. A static one outlives every resolver,
// whatever the base keeps of it.
const EnumUnderlyingTypes& no_enums() {
  static const EnumUnderlyingTypes kNone;
  return kNone;
}

}  // namespace

// Sorts and removes repeats. Column, call text and the dynamic mark are not part of an entry, so
// two uses of one member on the same line become one dependency. An edge whose target has no name
// is left out.
model::ElementDependencies ordered_element_dependencies(const TypeIndex& index,
                                                        const std::vector<PendingEdge>& edges) {
  // What `edges_to_element_dependencies` makes of an edge, held as views into the edge until
  // the order is known, so that an entry repeated many times is made only once.
  struct Key {
    std::string_view target;
    std::string_view kind;
    const std::optional<std::string>* member;
    std::optional<std::uint32_t> line;
    std::optional<std::string_view> form;
    // The place of `kind` among the kind words in byte order: compared instead of the word.
    std::uint8_t kind_rank = 0;
  };
  auto entry = [](model::ElementDependencies& out, const Key& k) {
    model::ElementDependency& d = out.emplace_back();
    d.target = std::string(k.target);
    d.kind = std::string(k.kind);
    d.member = *k.member;
    d.line = k.line;
    if (k.form) {
      d.form = std::string(*k.form);
    }
  };
  model::ElementDependencies out;
  if (edges.size() == 1) {
    // A field or property has one edge: nothing to order.
    const PendingEdge& e = edges.front();
    std::string_view target = resolved_type_name_view(index, e.target.reference);
    if (!target.empty()) {
      out.reserve(1);
      // The rank is left at 0, since a lone key is never compared.
      entry(out, Key{target, model::word_of(e.kind), &e.member, e.line, e.form});
    }
    return out;
  }
  std::vector<Key> keys;
  keys.reserve(edges.size());
  for (const PendingEdge& e : edges) {
    std::string_view target = resolved_type_name_view(index, e.target.reference);
    if (!target.empty()) {
      keys.push_back(
          Key{target, model::word_of(e.kind), &e.member, e.line, e.form, kind_word_rank(e.kind)});
    }
  }
  // The order of (target, kind, member, line, form), absent before present. The targets of one
  // type mostly view the same name in the index, which is then known equal without a look.
  auto compare = [](const Key& a, const Key& b) {
    // Equal pointer and length prove equal text, so the byte comparison runs only for names stored
    // in different places.
    if (a.target.data() != b.target.data() || a.target.size() != b.target.size()) {
      if (int c = a.target.compare(b.target); c != 0) {
        return c;
      }
    }
    if (a.kind_rank != b.kind_rank) {
      return a.kind_rank < b.kind_rank ? -1 : 1;
    }
    if (int c = compare_optional_text(*a.member, *b.member); c != 0) {
      return c;
    }
    if (a.line != b.line) {
      return a.line < b.line ? -1 : 1;
    }
    return compare_optional_text(a.form, b.form);
  };
  // The key is every field of the entry, so entries the order cannot tell apart are equal and
  // only one of them stays: the order among them does not matter, and an unstable sort of the
  // places gives what the stable sort of the entries would.
  std::vector<std::uint32_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return compare(keys[a], keys[b]) < 0; });
  // The places in the order that start a new entry.
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Sorting put equal keys side by side, so looking at the last kept one is enough. Writing into
    // the same array loses nothing, as distinct never gets ahead of i.
    if (i == 0 || compare(keys[order[i]], keys[order[distinct - 1]]) != 0) {
      order[distinct++] = order[i];
    }
  }
  out.reserve(distinct);  // the element keeps the list: no room beyond its entries
  for (std::size_t i = 0; i < distinct; ++i) {
    entry(out, keys[order[i]]);
  }
  return out;
}

// Unites dependency lists that are each already sorted and free of repeats. A non-null spare marks
// a list whose entries may be moved out instead of copied, so its content must not be used
// afterwards. With all lists empty the result is empty.
model::ElementDependencies merge_element_dependencies(
    std::span<const model::ElementDependencies* const> lists, model::ElementDependencies* spare) {
  using Entry = const model::ElementDependency*;
  const model::ElementDependencies* only = nullptr;
  std::size_t total = 0;
  for (const model::ElementDependencies* list : lists) {
    if (!list->empty()) {
      only = list;
      total += list->size();
    }
  }
  // Only the last non-empty list is remembered, and its size equals the total exactly when no
  // other list had entries.
  if (only != nullptr && only->size() == total) {
    // One list, in order and without repeats already.
    return only == spare ? std::move(*spare) : *only;
  }
  // The members of a type name the same few targets with the same kinds over and over: most
  // entries are repeats of another list's. They are dropped first, by hash, and only the
  // distinct entries are put in order (distinct entries never tie, so any sort gives the order).
  std::size_t slots = 16;
  // The size stays a power of two so that a mask can replace the modulo, and at least twice the
  // entries so that a free slot ends every probe. For 20 entries it grows from 16 over 32 to 64.
  while (slots < 2 * total) {
    slots *= 2;
  }
  std::vector<Entry> table(slots, nullptr);
  std::vector<Entry> distinct;
  distinct.reserve(total);
  // Each text is hashed by its length and a few of its bytes: the names of one type's targets
  // are long and mostly tell apart at their ends, and entries that meet in a slot are compared
  // whole anyway. Hashing every byte of every repeat cost more than the rest of the merge.
  auto sample = [](std::string_view t) -> std::uint64_t {
    std::uint64_t v = t.size();
    if (t.size() < 8) {
      for (char c : t) {
        v = (v << 8) | static_cast<unsigned char>(c);
      }
      return v;
    }
    std::uint64_t tail = 0;
    std::uint64_t middle = 0;
    // memcpy reads the eight bytes without demanding alignment. Both reads lie inside the text,
    // which has at least eight bytes here; at exactly eight they read the same ones.
    std::memcpy(&tail, t.data() + t.size() - 8, 8);
    std::memcpy(&middle, t.data() + (t.size() - 8) / 2, 8);
    return v ^ tail ^ (middle * 0x9e3779b97f4a7c15ULL);
  };
  auto hash_of = [&](const model::ElementDependency& d) {
    std::uint64_t h = sample(d.target);
    auto mix = [&h](std::uint64_t v) {
      h = (h ^ v) * 0xff51afd7ed558ccdULL;
      h ^= h >> 32;
    };
    mix(sample(d.kind));
    mix(d.member ? sample(*d.member) + 1 : 0);
    mix(d.line ? std::uint64_t{*d.line} + 1 : 0);
    mix(d.form ? sample(*d.form) + 1 : 0);
    return static_cast<std::size_t>(h);
  };
  for (const model::ElementDependencies* list : lists) {
    for (const model::ElementDependency& d : *list) {
      std::size_t at = hash_of(d) & (slots - 1);
      // Linear probing: stops at an equal entry, which makes this one a repeat, or at a free slot,
      // which makes it new. The first of several equal entries is the one kept.
      while (table[at] != nullptr && !(*table[at] == d)) {
        at = (at + 1) & (slots - 1);
      }
      if (table[at] == nullptr) {
        table[at] = &d;
        distinct.push_back(&d);
      }
    }
  }
  // The order of `ordered_element_dependencies`, each text compared once.
  std::sort(distinct.begin(), distinct.end(), [](Entry a, Entry b) {
    if (int c = a->target.compare(b->target); c != 0) {
      return c < 0;
    }
    if (int c = a->kind.compare(b->kind); c != 0) {
      return c < 0;
    }
    if (int c = compare_optional_text(a->member, b->member); c != 0) {
      return c < 0;
    }
    if (a->line != b->line) {
      return a->line < b->line;
    }
    return compare_optional_text(a->form, b->form) < 0;
  });
  model::ElementDependencies out;
  out.reserve(distinct.size());  // the element keeps the list: no room beyond its entries
  const model::ElementDependency* spare_begin = spare != nullptr ? spare->data() : nullptr;
  const std::size_t spare_size = spare != nullptr ? spare->size() : 0;
  for (Entry d : distinct) {
    // Tells whether the entry lives in spare. std::less is used because it orders unrelated
    // pointers, which the built-in operator does not promise.
    if (spare_size != 0 && !std::less<Entry>()(d, spare_begin) &&
        std::less<Entry>()(d, spare_begin + spare_size)) {
      // Moving is possible only now: sorting and comparing are over, and every pointer occurs once
      // in distinct, so no entry is moved twice.
      out.push_back(std::move((*spare)[static_cast<std::size_t>(d - spare_begin)]));
    } else {
      out.push_back(*d);
    }
  }
  return out;
}

std::string_view member_visibility(std::uint16_t flags) {
  // Fields and methods keep their access in the same three low bits, so one function serves both:
  // 0x96 & 7 is 6, public. Value 3, assembly access, takes the default branch together with 0 and
  // 7.
  switch (flags & 7) {
    case 1:
      return "private";
    case 2:
      return "private-protected";
    case 4:
      return "protected";
    case 5:
      return "protected-internal";
    case 6:
      return "public";
    default:
      return "internal";
  }
}

// Orders the words of member_visibility from narrowest to widest, with internal at 3 between
// protected and protected-internal. The cases must stay in step with that function, as the flag
// values alone do not give this order.
int member_visibility_rank(std::uint16_t flags) {
  switch (flags & 7) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 4:
      return 2;
    case 5:
      return 4;
    case 6:
      return 5;
    default:
      return 3;
  }
}

model::MemberElement init_member_element(std::string declaring_type,
                                         std::string name,
                                         std::string kind,
                                         model::Location location) {
  model::MemberElement element;
  element.declaring_type = std::move(declaring_type);
  element.name = std::move(name);
  element.set_kind(kind);
  element.location = std::move(location);
  return element;
}

std::optional<TypeUse> handle_type_use(const TypeIndex& index,
                                       std::uint64_t position,
                                       TypeHandle handle,
                                       const GenericContext& context) {
  // A TypeSpec row holds a whole signature, such as a constructed generic, and has to be walked
  // for its arguments. A handle of another table names a type directly and gives a use without
  // arguments.
  if (handle.table == table::kTypeSpec) {
    if (position >= index.models.size()) {
      return std::nullopt;
    }
    const std::vector<SignatureType>& specs = index.models[position].get().type_specs;
    // Rows count from 1: row 1 reads specs[0], and 0 refers to no row.
    if (handle.row == 0 || handle.row > specs.size()) {
      return std::nullopt;
    }
    WalkBudget budget;
    budget.nodes = 16383;  // the handle itself took the first step
    return resolve_signature_type(index, position, specs[handle.row - 1], context, 1, budget);
  }
  return TypeUse{{}, resolve_type_handle(index, position, handle.row, handle.table)};
}

model::CallElement call_element(const TypeCalls::Call& call) {
  model::CallElement element;
  // The borrowed texts are copied here, so the element no longer depends on the TypeCalls. from is
  // set for every call that add_method records, whereas file may be null.
  element.from = *call.from;
  element.to = call.to;
  element.location.language = model::Language::kDotnet;
  if (call.file != nullptr) {
    element.location.file = *call.file;
  }
  element.location.line = call.line;
  element.location.column = call.column;
  return element;
}

// Appends the type's members as fields, then properties, then methods, each in declaration order.
// The TypeCalls must come in without callers; out may already hold the members of other types.
void run_member_phase(const TypeScope& scope,
                      std::vector<PendingEdge>& type_edges,
                      TypeCalls& calls,
                      MemberPhaseOutput& out) {
  // A caller's name is borrowed by its calls: the callers' room is never moved.
  AW_CHECK(calls.callers.empty());
  calls.callers.reserve(scope.type.methods.size());
  // Each field, property and method gives at most one member; the records are large.
  out.members.reserve(out.members.size() + scope.type.fields.size() + scope.type.properties.size() +
                      scope.type.methods.size());
  // Taken before anything is added, so the last loop touches this type's members and not earlier
  // ones.
  const std::size_t first = out.members.size();
  for (const FieldDefinition& f : scope.type.fields) {
    add_field(scope, f, type_edges, out);
  }
  // Built before the properties, which look up their accessors here. It points into
  // scope.type.methods, which must not change meanwhile.
  std::map<std::uint32_t, const MethodDefinition*> methods_by_row;
  for (const MethodDefinition& m : scope.type.methods) {
    methods_by_row.emplace(m.row, &m);
  }
  for (const PropertyDefinition& p : scope.type.properties) {
    add_property(scope, p, methods_by_row, type_edges, out);
  }
  for (const MethodDefinition& m : scope.type.methods) {
    add_method(scope, m, type_edges, calls, out);
  }
  // An event is no member of its own; its attributes are uses of the type that declares it.
  for (const EventDefinition& e : scope.type.events) {
    if (e.custom_attributes.empty()) {
      continue;
    }
    std::string target;
    target.reserve(scope.declaring.size() + e.name.size() + 2);
    target += scope.declaring;
    target += "::";
    target += e.name;
    // type_edges is passed for both edge lists, because no member exists that could hold the
    // attribute edges.
    add_custom_attributes(scope.index, scope.position, target, e.custom_attributes, scope.location,
                          type_edges, type_edges, out.attributes);
  }
  // The type's members hold its name once.
  for (std::size_t i = first + 1; i < out.members.size(); ++i) {
    if (out.members[i].declaring_type == out.members[first].declaring_type) {
      out.members[i].declaring_type = out.members[first].declaring_type;
    }
  }
}

void add_custom_attributes(const TypeIndex& index,
                           std::uint64_t position,
                           std::string_view target,
                           const std::vector<CustomAttributeRecord>& attributes,
                           const model::Location& location,
                           std::vector<PendingEdge>& attribute_edges,
                           std::vector<PendingEdge>& typeof_edges,
                           std::vector<model::AttributeElement>& elements) {
  // For each record: decode again if needed, note the types it names, skip compiler support
  // attributes, then add the edge and the element. Both edge lists may be the same vector, since
  // the code only appends to them.
  for (const CustomAttributeRecord& original : attributes) {
    std::optional<CustomAttributeRecord> redecoded;
    // The size of an enum argument in the blob depends on the enum's underlying type, which can be
    // defined in another assembly. This resolver searches all indexed assemblies, so a second
    // attempt can succeed. If it fails as well, the original record stays.
    if (original.undecoded) {
      CodeLayerEnumResolver resolver(index, position);
      CustomAttributeRecord again =
          decode_attribute_record(original.attribute_type, Bytes(original.undecoded->blob),
                                  original.undecoded->parameter_types, resolver);
      if (!again.undecoded) {
        redecoded = std::move(again);
      }
    }
    const CustomAttributeRecord& a = redecoded ? *redecoded : original;
    // Runs before the skip below, so the types named by a compiler support attribute still count.
    for (const std::string& name : a.type_names) {
      add_element_edge(index, typeof_edges,
                       edge_at(resolve_reflection_type(index, name, 0),
                               model::DependencyKind::kTypeof, location));
    }
    std::string type_name =
        type_handle_full_name(index, position, a.attribute_type.row, a.attribute_type.table);
    if (is_compiler_support_attribute(type_name)) {
      continue;
    }
    // An attribute type that gives no use loses its edge, but its element is still added.
    if (auto use = handle_type_use(index, position, a.attribute_type, GenericContext{})) {
      add_element_edge(index, attribute_edges,
                       edge_at(std::move(*use), model::DependencyKind::kAttribute, location));
    }
    model::AttributeElement element;
    element.target = std::string(target);
    element.attribute_type = std::move(type_name);
    element.arguments = a.arguments;
    for (const auto& [name, value] : a.named) {
      element.named_arguments.push_back(model::NamedArgument{name, value});
    }
    // True only when the second attempt failed too; an empty argument list then means unknown, not
    // none.
    element.arguments_unknown = a.undecoded.has_value();
    element.location = location;
    elements.push_back(std::move(element));
  }
}

CodeLayerEnumResolver::CodeLayerEnumResolver(const TypeIndex& index, std::uint64_t position)
    : EnumResolver(no_enums(), {}), index_(index), position_(position) {}

std::optional<std::uint8_t> CodeLayerEnumResolver::by_name(std::string_view serialized) const {
  // The assembly part is dropped, so the name is looked up in all assemblies and not only in the
  // one it mentions.
  return search(without_assembly(serialized));
}

std::optional<std::uint8_t> CodeLayerEnumResolver::by_handle(TypeHandle handle) const {
  ResolvedType type = resolve_type_handle(index_, position_, handle.row, handle.table);
  // A loaded type is read directly by position and row, both checked first. If it turns out to
  // have no enum value field, the answer is none, without a search by name.
  if (const auto* loaded = std::get_if<LoadedType>(&type)) {
    if (loaded->position >= index_.models.size()) {
      return std::nullopt;
    }
    const std::vector<TypeDefinition>& types = index_.models[loaded->position].get().types;
    if (loaded->row == 0 || loaded->row > types.size()) {
      return std::nullopt;
    }
    return enum_value_field_code(types[loaded->row - 1]);
  }
  if (const auto* unloaded = std::get_if<UnloadedType>(&type)) {
    // The defining assembly could not be pinned down, so the full name is the only thing left to
    // go by.
    return search(unloaded->full_name);
  }
  return std::nullopt;
}

std::optional<std::uint8_t> CodeLayerEnumResolver::search(std::string_view full_name) const {
  // Goes through the assemblies in index order. The first one with a usable row for the name
  // decides; an entry whose row is out of range is passed over.
  for (std::size_t p = 0; p < index_.types_by_name.size() && p < index_.models.size(); ++p) {
    const auto& names = index_.types_by_name[p];
    auto it = names.find(full_name);
    if (it == names.end()) {
      continue;
    }
    const std::vector<TypeDefinition>& types = index_.models[p].get().types;
    if (it->second == 0 || it->second > types.size()) {
      continue;
    }
    if (auto code = enum_value_field_code(types[it->second - 1])) {
      return code;
    }
    // The name belongs to a type without an enum value field. Later assemblies are not asked, and
    // only the table of well-known enums is left.
    break;
  }
  return well_known_enum_underlying_type(full_name);
}

std::optional<std::uint8_t> enum_value_field_code(const TypeDefinition& type) {
  for (const FieldDefinition& f : type.fields) {
    // The runtime requires an enum to keep its value in an instance field of this name, and that
    // field's type is the underlying type. A type without it yields no code.
    if (f.name != "value__") {
      continue;
    }
    const SignatureType& t = f.field_type;
    std::size_t i = 0;
    // Modifiers and pinned marks stand in front of the real type and do not change it. If nothing
    // follows them, the index reaches the end and the check below returns none.
    while (i < t.nodes.size() && (t.nodes[i].kind == SignatureKind::kModified ||
                                  t.nodes[i].kind == SignatureKind::kPinned)) {
      ++i;
    }
    if (i >= t.nodes.size() || t.nodes[i].kind != SignatureKind::kPrimitive) {
      return std::nullopt;
    }
    return underlying_type_of_primitive(primitive_name(t.nodes[i].code));
  }
  return std::nullopt;
}

}  // namespace aw::dotnet
