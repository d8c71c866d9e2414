// Resolution of type handles, signatures and reflection names across the loaded assemblies.
//
// Signature types are flat node lists, so a walk is a loop over node indexes: wrappers and
// TypeSpec handles move to their element in place, and only a generic instance, which gathers its
// arguments, takes a frame on an explicit stack.
#include "extract-dotnet/codelayer/type_reference.h"

#include <string>

#include "base/text.h"
#include "base/utf8.h"

namespace aw::dotnet {

namespace {

// Turns metadata handles, signature nodes and reflection type names into resolved types, reading a
// TypeIndex that it does not change. A handle becomes a row of a loaded assembly directly, through
// the index's ready targets or by name, and the name functions then read the record behind it.
// SignatureWalker builds on that lookup, base_type_chain uses both to climb from base to base, and
// classify_type_kind reads its word off the chain. Reflection text is parsed first and then looked
// up by name, assembly by assembly.
constexpr std::uint32_t kMaxSignatureDepth = 128;
// A chain of bases that loops back on itself ends only because of this count.
constexpr std::size_t kMaxChainEntries = 65;
// The deepest level whose arguments are still opened; a name at depth 16 is resolved, but without
// its arguments.
constexpr std::uint32_t kMaxReflectionDepth = 15;

// Rows count from 1, so row 1 is types[0] and row 0 names nothing. resolve_type_handle passes
// TypeDef rows on unchecked, so a bad position or row is caught here and callers must handle the
// null.
const TypeDefinition* type_record(const TypeIndex& index, const LoadedType& loaded) {
  if (loaded.position >= index.models.size()) {
    return nullptr;
  }
  const auto& types = index.models[loaded.position].get().types;
  if (loaded.row < 1 || loaded.row > types.size()) {
    return nullptr;
  }
  return &types[loaded.row - 1];
}

// Parameter 0 of Ns.Box`1 with the names {T} gives Ns.Box`1+<T>. Parameter 1 is past the names and
// falls back to the mark and its number, !1.
PlaceholderType parameter_placeholder(std::uint32_t n,
                                      const std::optional<std::string>& owner,
                                      const std::vector<std::string>& names,
                                      std::string_view mark) {
  // Met at every use of a generic parameter: joined without a format string.
  std::string text;
  if (owner && n < names.size()) {
    text.reserve(owner->size() + names[n].size() + 3);
    text += *owner;
    text += "+<";
    text += names[n];
    text += '>';
  } else {
    text = mark;
    text += std::to_string(n);
  }
  return PlaceholderType{std::move(text)};
}

// Walks a signature without recursion: begin follows one line of nodes down to a result or a
// generic instance, and run keeps the stack of open instances and hands each finished child to its
// parent. Index, context and budget are held by reference and must outlive the walker.
class SignatureWalker {
 public:
  SignatureWalker(const TypeIndex& index,
                  std::uint64_t position,
                  const GenericContext& context,
                  WalkBudget& budget)
      : index_(index), position_(position), context_(context), budget_(budget) {}

  std::optional<TypeUse> run(const SignatureType& type, std::uint32_t depth) {
    std::optional<TypeUse> result;
    bool done = begin(&type, 0, depth, result);
    for (;;) {
      if (done) {
        if (stack_.empty()) {
          return result;
        }
        Frame& parent = stack_.back();
        // `next` was raised before the child was started, so 1 means that child 0, the generic
        // type itself, has just come back. Later children are arguments.
        if (parent.next == 1) {
          if (!result) {
            stack_.pop_back();  // no generic type: the instance gives nothing
            continue;
          }
          // Only the reference is taken; arguments that came with the generic type, through a
          // TypeSpec, are dropped.
          parent.use.reference = std::move(result->reference);
        } else if (result) {
          // An argument without a result is left out, not marked, so later ones move up and their
          // index may differ from the parameter number.
          parent.use.arguments.push_back(std::move(*result));
        }
        result.reset();
      }
      Frame& f = stack_.back();
      if (f.next < f.total) {
        // Everything needed from `f` is read before begin runs, because begin may push a frame,
        // move the stack's storage and leave `f` dangling.
        std::uint32_t k = f.next++;
        const SignatureType* sig = f.sig;
        done = begin(sig, sig->child(f.node, k), f.depth + 1, result);
        continue;
      }
      result = std::move(f.use);
      stack_.pop_back();
      done = true;
    }
  }

 private:
  struct Frame {
    // Kept per frame because the instance may sit inside a TypeSpec, whose node indexes mean
    // nothing in the signature the walk started from.
    const SignatureType* sig;
    std::size_t node;
    std::uint32_t depth;
    std::uint32_t total;
    std::uint32_t next = 0;
    TypeUse use;
  };

  // Emptying the budget makes every later begin fail at its first check, so one node that is too
  // deep ends the whole walk. Instances whose generic type is already known still return, with the
  // arguments gathered so far.
  bool give_up(std::optional<TypeUse>& result) {
    budget_.nodes = 0;
    result.reset();
    return true;
  }

  // Walks the node at `i` as far as it goes without children to gather: true with `result` set
  // (or empty for no result), or false with a frame pushed for a generic instance.
  bool begin(const SignatureType* sig,
             std::size_t i,
             std::uint32_t depth,
             std::optional<TypeUse>& result) {
    for (;;) {
      if (depth > kMaxSignatureDepth || budget_.nodes <= 0) {
        return give_up(result);
      }
      --budget_.nodes;
      const SignatureNode& n = sig->nodes[i];
      switch (n.kind) {
        case SignatureKind::kPrimitive:
          result = TypeUse{{}, UnloadedType{std::string(primitive_name(n.code)), std::nullopt}};
          return true;
        case SignatureKind::kNamed: {
          // Following a handle is a step of its own, so a named type at depth 128 is refused where
          // a primitive is still read.
          if (depth >= kMaxSignatureDepth || budget_.nodes <= 0) {
            return give_up(result);
          }
          --budget_.nodes;
          if (n.handle.table == table::kTypeSpec) {
            if (position_ >= index_.models.size()) {
              result.reset();
              return true;
            }
            const auto& specs = index_.models[position_].get().type_specs;
            if (n.handle.row < 1 || n.handle.row > specs.size()) {
              result.reset();
              return true;
            }
            // The TypeSpec belongs to the same assembly, so position_ stays. One that names itself
            // goes from depth 0 to 128 in 64 such jumps and then gives up.
            sig = &specs[n.handle.row - 1];
            i = 0;
            depth += 2;
            continue;
          }
          result =
              TypeUse{{}, resolve_type_handle(index_, position_, n.handle.row, n.handle.table)};
          return true;
        }
        case SignatureKind::kGenericInstance:
          if (n.children == 0) {
            result.reset();
            return true;
          }
          stack_.push_back(Frame{sig, i, depth, n.children, 0, {}});
          return false;
        case SignatureKind::kSzArray:
        case SignatureKind::kArray:
        case SignatureKind::kPointer:
        case SignatureKind::kByRef:
        case SignatureKind::kModified:
        case SignatureKind::kPinned:
          // The wrapper leaves no trace: an array of pointers to System.Int32 resolves to
          // System.Int32.
          i = sig->child(i, 0);
          depth += 1;
          continue;
        case SignatureKind::kTypeParameter:
          result = TypeUse{
              {},
              parameter_placeholder(n.number, context_.type_owner, context_.type_parameters, "!")};
          return true;
        case SignatureKind::kMethodParameter:
          result = TypeUse{{},
                           parameter_placeholder(n.number, context_.method_owner,
                                                 context_.method_parameters, "!!")};
          return true;
        case SignatureKind::kFunctionPointer:
          result.reset();
          return true;
      }
      result.reset();
      return true;
    }
  }

  const TypeIndex& index_;
  std::uint64_t position_;
  const GenericContext& context_;
  WalkBudget& budget_;
  std::vector<Frame> stack_;
};

// Without an assembly name the first position that has the type wins, so the order of the models
// decides between duplicates. With one, the search goes on past a matching assembly that lacks the
// type, since several may share a name.
ResolvedType resolve_parsed(const TypeIndex& index, const ReflectionTypeName& parsed) {
  std::size_t n = std::min(index.models.size(), index.types_by_name.size());
  for (std::size_t pos = 0; pos < n; ++pos) {
    if (parsed.assembly_name && !base::equals_ignoring_ascii_case(
                                    index.models[pos].get().identity.name, *parsed.assembly_name)) {
      continue;
    }
    const auto& types = index.types_by_name[pos];
    if (auto it = types.find(parsed.name); it != types.end()) {
      return LoadedType{pos, it->second};
    }
  }
  return UnloadedType{parsed.name, parsed.assembly_name};
}

}  // namespace

ResolvedType resolve_type_handle(const TypeIndex& index,
                                 std::uint64_t position,
                                 std::uint32_t row,
                                 std::uint8_t table) {
  // The row is not checked, so a LoadedType can point past the table; its name is then empty.
  if (table == table::kTypeDef) {
    return LoadedType{position, row};
  }
  // A TypeSpec ends here as a nameless type, so callers that may meet one must walk its signature
  // first, as base_type_chain does.
  if (table != table::kTypeRef || position >= index.reference_names.size() || row == 0 ||
      row > index.reference_names[position].size()) {
    return UnloadedType{};
  }
  const TypeReferenceName& name = index.reference_names[position][row - 1];
  if (position < index.reference_targets.size()) {
    // The row was checked against reference_names, so the targets of a position must have as many
    // entries. Target row 0 means that nothing loaded matches, and no lookup by name follows.
    const ReferenceTarget& target = index.reference_targets[position][row - 1];
    if (target.row != 0) {
      return LoadedType{target.position, target.row};
    }
    return UnloadedType{name.full_name, name.assembly_name};
  }
  std::uint64_t in = position;
  if (name.assembly_name) {
    auto found = find_loaded_assembly(index.assemblies_by_name, *name.assembly_name);
    if (!found) {
      return UnloadedType{name.full_name, name.assembly_name};
    }
    in = *found;
  }
  if (in < index.types_by_name.size()) {
    const auto& types = index.types_by_name[in];
    if (auto it = types.find(name.full_name); it != types.end()) {
      return LoadedType{in, it->second};
    }
  }
  return UnloadedType{name.full_name, name.assembly_name};
}

std::string resolved_type_name(const TypeIndex& index, const ResolvedType& type) {
  if (const auto* loaded = std::get_if<LoadedType>(&type)) {
    const TypeDefinition* record = type_record(index, *loaded);
    return record ? record->full_name : std::string();
  }
  if (const auto* unloaded = std::get_if<UnloadedType>(&type)) {
    return unloaded->full_name;
  }
  return std::get<PlaceholderType>(type).text;
}

// For an unloaded or placeholder type the view points into `type`, so passing a temporary leaves
// it dangling once the full expression ends.
std::string_view resolved_type_name_view(const TypeIndex& index, const ResolvedType& type) {
  if (const auto* loaded = std::get_if<LoadedType>(&type)) {
    const TypeDefinition* record = type_record(index, *loaded);
    return record ? std::string_view(record->full_name) : std::string_view();
  }
  if (const auto* unloaded = std::get_if<UnloadedType>(&type)) {
    return unloaded->full_name;
  }
  return std::get<PlaceholderType>(type).text;
}

std::string type_handle_full_name(const TypeIndex& index,
                                  std::uint64_t position,
                                  std::uint32_t row,
                                  std::uint8_t table) {
  return resolved_type_name(index, resolve_type_handle(index, position, row, table));
}

std::optional<TypeUse> resolve_signature_type(const TypeIndex& index,
                                              std::uint64_t position,
                                              const SignatureType& type,
                                              const GenericContext& context,
                                              std::uint32_t depth,
                                              WalkBudget& budget) {
  // The walk reads node 0 at once, so an empty list must be turned away first.
  if (type.nodes.empty()) {
    return std::nullopt;
  }
  return SignatureWalker(index, position, context, budget).run(type, depth);
}

// The chain ends at a type without a base, at one that is not loaded (still recorded), at a
// TypeSpec that gives no usable type (not recorded) or at the entry limit.
std::vector<BaseChainEntry> base_type_chain(const TypeIndex& index,
                                            std::uint64_t position,
                                            const std::optional<TypeHandle>& base) {
  std::vector<BaseChainEntry> chain;
  if (!base) {
    return chain;
  }
  std::uint64_t at = position;
  TypeHandle handle = *base;
  while (chain.size() < kMaxChainEntries) {
    ResolvedType reference;
    const std::vector<SignatureType>* specs =
        at < index.models.size() ? &index.models[at].get().type_specs : nullptr;
    if (handle.table == table::kTypeSpec && specs && handle.row >= 1 &&
        handle.row <= specs->size()) {
      // Each link gets a new budget, so a costly generic base does not shorten the rest of the
      // chain.
      WalkBudget budget;
      auto use =
          resolve_signature_type(index, at, (*specs)[handle.row - 1], GenericContext{}, 0, budget);
      if (!use || std::holds_alternative<PlaceholderType>(use->reference)) {
        break;
      }
      reference = std::move(use->reference);
    } else {
      reference = resolve_type_handle(index, at, handle.row, handle.table);
    }
    chain.push_back(BaseChainEntry{at, reference});
    const auto* loaded = std::get_if<LoadedType>(&reference);
    if (!loaded) {
      break;
    }
    const TypeDefinition* record = type_record(index, *loaded);
    if (!record || !record->base_type) {
      break;
    }
    // The next handle is a row of the assembly that defines this type, so position and handle must
    // change together.
    at = loaded->position;
    handle = *record->base_type;
  }
  return chain;
}

TypeKind classify_type_kind(const TypeIndex& index,
                            std::uint64_t position,
                            const TypeDefinition& type) {
  if ((type.flags & 0x20) != 0) {
    return {"interface", false};
  }
  std::vector<BaseChainEntry> chain = base_type_chain(index, position, type.base_type);
  if (chain.empty()) {
    return {"class", false};
  }
  std::vector<std::string> names;
  names.reserve(chain.size());
  for (const BaseChainEntry& e : chain) {
    names.push_back(std::holds_alternative<PlaceholderType>(e.reference)
                        ? std::string()
                        : resolved_type_name(index, e.reference));
  }
  // Enum and struct depend on the direct base alone, compared by full name whatever assembly it
  // comes from.
  if (names.front() == "System.Enum") {
    return {"enum", true};
  }
  // System.Enum itself derives from System.ValueType and yet is a class.
  if (names.front() == "System.ValueType" && type.full_name != "System.Enum") {
    return {"struct", true};
  }
  for (const std::string& n : names) {
    if (n == "System.Attribute") {
      return {"attribute", false};
    }
  }
  // The bases of an unloaded last link are unknown, so the ending of its name decides:
  // Acme.ValidationAttribute makes an attribute, Acme.Validator a class.
  const auto* last = std::get_if<UnloadedType>(&chain.back().reference);
  if (last && last->full_name.size() >= 9 && last->full_name.ends_with("Attribute")) {
    return {"attribute", false};
  }
  return {"class", false};
}

// One pass that tracks bracket depth. In P[[A, L1],[B, L2]], L0 the depth is 2 inside an argument,
// 1 between arguments and 0 outside, so only the comma before L0 starts the assembly.
ReflectionTypeName parse_reflection_type_name(std::string_view text) {
  // Brackets and commas are ASCII, so scanning the bytes of valid UTF-8 scans its characters.
  std::string valid = base::utf8_lossy(text);
  std::string_view s = valid;
  ReflectionTypeName out;
  std::size_t depth = 0;
  std::size_t name_end = std::string_view::npos;
  std::size_t comma = std::string_view::npos;
  bool in_list = false;
  bool had_list = false;
  std::size_t argument_start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '[') {
      // Only the first double bracket opens an argument list. A single one, as in Foo[] or Foo[,],
      // is an array suffix and stays in the name.
      if (depth == 0 && !had_list && i + 1 < s.size() && s[i + 1] == '[') {
        name_end = i;
        had_list = true;
        in_list = true;
        depth = 2;
        argument_start = i + 2;
        ++i;
        continue;
      }
      ++depth;
      if (in_list && depth == 2) {
        argument_start = i + 1;
      }
    } else if (c == ']') {
      // Counting a stray closing bracket would wrap the unsigned depth.
      if (depth == 0) {
        continue;
      }
      // An argument is stored when it closes, so G[[A, L yields none. Lists nested in an argument
      // lie deeper than 2 and stay inside its text.
      if (in_list && depth == 2) {
        out.arguments.emplace_back(
            base::trim_unicode_white_space(s.substr(argument_start, i - argument_start)));
      }
      --depth;
      if (depth == 0) {
        in_list = false;
      }
    } else if (c == ',' && depth == 0) {
      comma = i;
      break;
    }
  }
  // After a list the name ends where the list began, so G[[A]][] gives G without the array suffix.
  std::size_t end = had_list ? name_end : (comma == std::string_view::npos ? s.size() : comma);
  out.name = std::string(base::trim_unicode_white_space(s.substr(0, end)));
  if (comma != std::string_view::npos) {
    std::string_view rest = s.substr(comma + 1);
    rest = rest.substr(0, rest.find(','));
    rest = base::trim_unicode_white_space(rest);
    // An empty part counts as no assembly name, so "Ns.Foo," is searched for in all assemblies.
    if (!rest.empty()) {
      out.assembly_name = std::string(rest);
    }
  }
  return out;
}

ResolvedType resolve_reflection_type_name(const TypeIndex& index, std::string_view text) {
  return resolve_parsed(index, parse_reflection_type_name(text));
}

// Opens arguments depth first on an explicit stack. A text is parsed and resolved when its frame
// opens, and a frame passes its result to the one below when its arguments are used up.
TypeUse resolve_reflection_type(const TypeIndex& index,
                                std::string_view text,
                                std::uint32_t depth) {
  struct Frame {
    TypeUse use;
    std::vector<std::string> arguments;
    std::size_t next = 0;
    std::uint32_t depth = 0;
  };
  auto open = [&index](std::string_view t, std::uint32_t d) {
    ReflectionTypeName parsed = parse_reflection_type_name(t);
    Frame f;
    f.use.reference = resolve_parsed(index, parsed);
    f.depth = d;
    if (d <= kMaxReflectionDepth) {
      f.arguments = std::move(parsed.arguments);
    }
    return f;
  };
  std::vector<Frame> stack;
  stack.push_back(open(text, depth));
  for (;;) {
    Frame& top = stack.back();
    if (top.next < top.arguments.size()) {
      // Text and depth are taken out first because the push may move the frames and leave `top`
      // dangling.
      std::string argument = std::move(top.arguments[top.next++]);
      std::uint32_t d = top.depth + 1;
      stack.push_back(open(argument, d));
      continue;
    }
    TypeUse done = std::move(top.use);
    stack.pop_back();
    if (stack.empty()) {
      return done;
    }
    stack.back().use.arguments.push_back(std::move(done));
  }
}

ResolvedType resolve_type_name_literal(const TypeIndex& index, std::string_view text) {
  return resolve_reflection_type_name(index, text);
}

std::string attribute_type_full_name(const TypeIndex& index,
                                     std::uint64_t position,
                                     TypeHandle attribute_type) {
  // An attribute type given as a TypeSpec gets an empty name, since the handle lookup does not
  // walk signatures.
  return type_handle_full_name(index, position, attribute_type.row, attribute_type.table);
}

}  // namespace aw::dotnet
