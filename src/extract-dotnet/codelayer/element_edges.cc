// Element edges: the compiler-generated filter, generic arguments as edges of their own, source
// positions from sequence points, and the conversion into element dependencies.
#include "extract-dotnet/codelayer/element_edges.h"

#include <algorithm>

#include "model/vocabulary.h"

namespace aw::dotnet {

namespace {

// The names that `add_element_edge` looks at on a loaded type: its own and its enclosing ones.
constexpr int kMaxNames = 65;

// Matches names such as "<>c" and "<Run>d__1" as well as parameter texts such as "!0". An empty
// name does not count as generated; edges_to_element_dependencies drops targets without a name
// later.
bool is_generated_name(std::string_view simple_name) {
  return simple_name.starts_with('!') || simple_name.starts_with('<');
}

// Decides whether a target may have an edge. A loaded type is refused if its own name or one of
// its enclosing names is generated, or if its position or row does not exist. An unloaded type is
// judged by its name text, and a placeholder is kept.
bool keeps_target(const TypeIndex& index, const ResolvedType& reference) {
  if (const auto* loaded = std::get_if<LoadedType>(&reference)) {
    if (loaded->position >= index.models.size()) {
      return false;
    }
    const auto& types = index.models[loaded->position].get().types;
    std::uint32_t row = loaded->row;
    // Climbs from the type to its enclosing types by 1-based row. For Inside nested in "<>c", the
    // first name passes and the second refuses the target. The bound ends the walk even if
    // enclosing rows form a cycle; a chain that reaches it without a generated name is kept.
    for (int k = 0; k < kMaxNames; ++k) {
      if (row < 1 || row > types.size()) {
        return false;
      }
      const TypeDefinition& t = types[row - 1];
      if (is_generated_name(t.name)) {
        return false;
      }
      if (!t.enclosing) {
        break;
      }
      row = *t.enclosing;
    }
    return true;
  }
  if (const auto* unloaded = std::get_if<UnloadedType>(&reference)) {
    std::string_view name = unloaded->full_name;
    // Only the part after the last '.' or '+' is tested: "Ns.Outer+<X>e__1" gives "<X>e__1" and is
    // refused. A name without either separator is tested whole.
    std::size_t last = name.find_last_of(".+");
    return !is_generated_name(last == std::string_view::npos ? name : name.substr(last + 1));
  }
  return true;
}

}  // namespace

void add_element_edge(const TypeIndex& index, std::vector<PendingEdge>& edges, PendingEdge edge) {
  // Most edges have no arguments: they need no walk.
  if (edge.target.arguments.empty()) {
    if (keeps_target(index, edge.target.reference)) {
      edges.push_back(std::move(edge));
    }
    return;
  }
  // Pre-order over the argument tree: an edge, then each argument's edge before the next one's.
  std::vector<PendingEdge> stack;
  // An explicit stack replaces recursion, so deeply nested arguments do not use up the call stack.
  stack.push_back(std::move(edge));
  std::vector<PendingEdge> children;
  while (!stack.empty()) {
    PendingEdge e = std::move(stack.back());
    stack.pop_back();
    bool keep = keeps_target(index, e.target.reference);
    children.clear();
    for (TypeUse& argument : e.target.arguments) {
      // A placeholder is left out only as an argument; as the target of the edge passed in it
      // passes keeps_target.
      if (std::holds_alternative<PlaceholderType>(argument.reference)) {
        continue;
      }
      PendingEdge child;
      // A kept edge must still hold its whole target when it is appended, so its arguments are
      // copied. A refused edge is thrown away, so they can be moved out of it.
      if (keep) {
        child.target = argument;
      } else {
        child.target = std::move(argument);
      }
      // An argument's edge takes over only the source position. Member, call text, form and the
      // dynamic flag describe the outer use and stay at their defaults.
      child.kind = model::DependencyKind::kGenericArgument;
      child.file = e.file;
      child.line = e.line;
      child.column = e.column;
      children.push_back(std::move(child));
    }
    // Pushed in reverse so that the first argument is popped first. Dictionary<String,
    // List<Order>> thus gives Dictionary, String, List, Order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back(std::move(*it));
    }
    // This has to come after the children are made, because moving the edge away takes its
    // arguments with it.
    if (keep) {
      edges.push_back(std::move(e));
    }
  }
}

std::vector<model::ElementDependency> edges_to_element_dependencies(
    const TypeIndex& index, const std::vector<PendingEdge>& edges) {
  std::vector<model::ElementDependency> out;
  out.reserve(edges.size());
  for (const PendingEdge& e : edges) {
    std::string target = resolved_type_name(index, e.target.reference);
    // A loaded row that does not exist resolves to an empty name, so the result can be shorter
    // than `edges` and indexes into the two need not match.
    if (target.empty()) {
      continue;
    }
    model::ElementDependency d;
    d.target = std::move(target);
    d.kind = std::string(model::word_of(e.kind));
    d.member = e.member;
    d.line = e.line;
    if (e.form) {
      d.form = std::string(*e.form);
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Entry i belongs to assembly i. The pointers go into the assemblies themselves, so these must
// outlive the result and must not be moved or reallocated meanwhile.
std::vector<AssemblyDebugData> debug_data_of(std::span<const LoadedAssembly> assemblies) {
  std::vector<AssemblyDebugData> out;
  out.reserve(assemblies.size());
  for (const LoadedAssembly& a : assemblies) {
    out.push_back(AssemblyDebugData{&a.documents, &a.sequence_points});
  }
  return out;
}

const SequencePoint* il_offset_point(std::span<const AssemblyDebugData> debug,
                                     std::uint64_t position,
                                     std::uint32_t method_row,
                                     std::optional<std::uint32_t> il_offset) {
  if (position >= debug.size() || !debug[position].sequence_points) {
    return nullptr;
  }
  const AssemblyDebugData& data = debug[position];
  auto it = data.sequence_points->find(method_row);
  // A method listed with no points is treated like one not listed, which guarantees that index 0
  // exists below.
  if (it == data.sequence_points->end() || it->second.empty()) {
    return nullptr;
  }
  const std::vector<SequencePoint>& points = it->second;
  std::size_t chosen = 0;
  if (il_offset) {
    // Finds the first point past the offset and steps back one. With points at 0, 8, 8 and 20,
    // offset 8 gives index 3 and so chooses 2, the later of the two equal ones. An offset before
    // the first point keeps index 0. The points must be in ascending order.
    auto after = std::upper_bound(
        points.begin(), points.end(), *il_offset,
        [](std::uint32_t offset, const SequencePoint& p) { return offset < p.offset; });
    if (after != points.begin()) {
      chosen = static_cast<std::size_t>(after - points.begin()) - 1;
    }
  }
  return &points[chosen];
}

const std::string* point_document(std::span<const AssemblyDebugData> debug,
                                  std::uint64_t position,
                                  const SequencePoint& point) {
  if (position >= debug.size()) {
    return nullptr;
  }
  const std::vector<std::string>* documents = debug[position].documents;
  // Document numbers start at 1, so 0 and numbers past the list have no path.
  if (documents && point.document >= 1 && point.document <= documents->size()) {
    return &(*documents)[point.document - 1];
  }
  return nullptr;
}

PendingEdge locate_il_offset(std::span<const AssemblyDebugData> debug,
                             std::uint64_t position,
                             std::uint32_t method_row,
                             TypeUse target,
                             model::DependencyKind kind,
                             std::optional<std::string> member,
                             std::optional<std::uint32_t> il_offset) {
  PendingEdge edge;
  edge.target = std::move(target);
  edge.kind = kind;
  edge.member = std::move(member);
  // The file depends on the document, line and column only on the point, so an edge can have a
  // line but no file.
  if (const SequencePoint* p = il_offset_point(debug, position, method_row, il_offset)) {
    if (const std::string* document = point_document(debug, position, *p)) {
      edge.file = *document;
    }
    edge.line = p->line;
    edge.column = p->column;
  }
  return edge;
}

}  // namespace aw::dotnet
