// Type-name rendering on an explicit stack: a frame per open node collects its children's texts
// and assembles its own when the last child is done. TypeSpec handles continue in the decoded
// type of the TypeSpec, which may only name earlier TypeSpecs, so every chain ends.
#include "extract-dotnet/assembly/type_name.h"

#include <fmt/format.h>

#include "extract-dotnet/codelayer/type_reference.h"

namespace aw::dotnet {

namespace {

// The checks use depth > kMaxDepth, so level 128 still gives text and level 129 gives "?".
constexpr std::uint32_t kMaxDepth = 128;

// One open node. The signature is borrowed from the caller or from a TypeSpec list of the index;
// parts keeps child order, which assemble relies on.
struct Frame {
  const SignatureType* sig;
  std::size_t node;
  std::uint32_t depth;
  std::uint32_t total;  // children to render (a Modified type's modifier counts as one)
  std::uint32_t next = 0;
  std::vector<std::string> parts;
};

// The begin functions either return finished text or push a frame and return nullopt; run hands
// finished text to the top frame and starts its next child. Index, context and budget are held by
// reference, so a Renderer must not outlive the call that made it.
class Renderer {
 public:
  Renderer(const TypeIndex& index, std::uint64_t position, const GenericContext& context,
           NameForm form, RenderBudget& budget)
      : index_(index), position_(position), context_(context), form_(form), budget_(budget) {}

  std::string run_type(const SignatureType& sig, std::uint32_t depth) {
    return run(begin_type(&sig, 0, depth));
  }
  std::string run_handle(std::uint32_t row, std::uint8_t table, std::uint32_t depth) {
    return run(begin_handle(row, table, depth));
  }

 private:
  // Zeroing the node budget makes every later begin call stop too: the remaining parts become "?",
  // while frames already open still add their brackets.
  std::string stop() {
    budget_.nodes = 0;
    return "?";
  }

  std::optional<std::string> begin_type(const SignatureType* sig, std::size_t i,
                                        std::uint32_t depth) {
    if (depth > kMaxDepth || budget_.nodes <= 0) {
      return stop();
    }
    while (sig->nodes[i].kind == SignatureKind::kPinned) {
      // The wrapped node is charged after the loop without another check, so one node and one
      // level must be left for it here.
      if (depth >= kMaxDepth || budget_.nodes <= 1) {
        return stop();
      }
      --budget_.nodes;
      ++depth;
      // The element of a pinned node is the next entry in nodes.
      i = i + 1;
    }
    --budget_.nodes;
    const SignatureNode& n = sig->nodes[i];
    switch (n.kind) {
      case SignatureKind::kPrimitive:
        return std::string(primitive_name(n.code));
      case SignatureKind::kTypeParameter:
        return parameter(n.number, context_.type_owner, context_.type_parameters, "!");
      case SignatureKind::kMethodParameter:
        return parameter(n.number, context_.method_owner, context_.method_parameters, "!!");
      case SignatureKind::kNamed:
        return begin_handle(n.handle.row, n.handle.table, depth + 1);
      case SignatureKind::kModified:
        stack_.push_back(Frame{sig, i, depth, 2, 0, {}});
        return std::nullopt;
      default:
        stack_.push_back(Frame{sig, i, depth, n.children, 0, {}});
        return std::nullopt;
    }
  }

  std::optional<std::string> begin_handle(std::uint32_t row, std::uint8_t table,
                                          std::uint32_t depth) {
    if (depth > kMaxDepth || budget_.nodes <= 0) {
      return stop();
    }
    --budget_.nodes;
    // TypeSpec rows count from 1. A row outside the list, or a position without a model, falls
    // through to the plain name lookup. Parameters inside the TypeSpec are still named from the
    // same context.
    if (table == table::kTypeSpec && position_ < index_.models.size()) {
      const auto& specs = index_.models[position_].get().type_specs;
      if (row >= 1 && row <= specs.size()) {
        // This call nests on the native stack, but each round raises depth, so the limit also
        // holds for TypeSpecs that name one another directly.
        return begin_type(&specs[row - 1], 0, depth + 1);
      }
    }
    std::string name = type_handle_full_name(index_, position_, row, table);
    // Only names from this lookup are charged, not primitives, parameters or punctuation. A name
    // that uses up the budget exactly still passes.
    if (budget_.characters < static_cast<std::int64_t>(name.size())) {
      budget_.characters = 0;
      return stop();
    }
    budget_.characters -= static_cast<std::int64_t>(name.size());
    if (form_ == NameForm::kDisplay) {
      for (char& ch : name) {
        if (ch == '+') {
          ch = '/';
        }
      }
    }
    return name;
  }

  std::string parameter(std::uint32_t n, const std::optional<std::string>& owner,
                        const std::vector<std::string>& names, std::string_view mark) const {
    // Without an owner, or with a number past the names, the raw mark stays, as in "!!2".
    // Otherwise the metadata form of T owned by Ns.Box is "Ns.Box+<T>".
    if (owner && n < names.size()) {
      if (form_ == NameForm::kDisplay) {
        return names[n];
      }
      std::string out;
      out.reserve(owner->size() + names[n].size() + 3);
      out += *owner;
      out += "+<";
      out += names[n];
      out += '>';
      return out;
    }
    std::string out(mark);
    out += std::to_string(n);
    return out;
  }

  static std::string joined(const std::vector<std::string>& parts, std::size_t from) {
    std::string out;
    for (std::size_t k = from; k < parts.size(); ++k) {
      if (k > from) {
        out += ",";
      }
      out += parts[k];
    }
    return out;
  }

  std::string assemble(const Frame& f) const {
    const SignatureNode& n = f.sig->nodes[f.node];
    const std::vector<std::string>& p = f.parts;
    switch (n.kind) {
      case SignatureKind::kGenericInstance: {
        std::string out = p[0];
        out += '<';
        for (std::size_t k = 1; k < p.size(); ++k) {
          if (k > 1) {
            out += ',';
          }
          out += p[k];
        }
        out += '>';
        return out;
      }
      case SignatureKind::kSzArray:
        return p[0] + "[]";
      case SignatureKind::kArray:
        // Rank 3 needs two commas, "[,,]"; rank 1 gives "[]", the same text as a vector. The
        // comparison keeps rank 0 from turning into a huge count.
        return fmt::format("{}[{}]", p[0], std::string(n.code >= 2 ? n.code - 1 : 0, ','));
      case SignatureKind::kPointer:
        return p[0] + "*";
      case SignatureKind::kByRef:
        return p[0] + "&";
      case SignatureKind::kFunctionPointer:
        return fmt::format("method {} *({})", p[0], joined(p, 1));
      case SignatureKind::kModified:
        return fmt::format("{} {}({})", p[0], n.flag ? "modreq" : "modopt", p[1]);
      default:
        return "?";
    }
  }

  std::string run(std::optional<std::string> result) {
    for (;;) {
      if (result) {
        if (stack_.empty()) {
          return *result;
        }
        stack_.back().parts.push_back(std::move(*result));
        result.reset();
      }
      // The stack is not empty here: a missing result means that a begin call has just pushed a
      // frame.
      Frame& f = stack_.back();
      if (f.next < f.total) {
        std::uint32_t k = f.next++;
        // The signature and depth are copied out first, since a push in the begin call may
        // reallocate stack_ and leave f dangling.
        const SignatureType* sig = f.sig;
        const SignatureNode& n = sig->nodes[f.node];
        std::uint32_t depth = f.depth + 1;
        // The modifier is a handle stored in the node itself, so part 1 has no child node to look
        // up.
        if (n.kind == SignatureKind::kModified && k == 1) {
          result = begin_handle(n.handle.row, n.handle.table, depth);
        } else {
          result = begin_type(sig, sig->child(f.node, k), depth);
        }
        continue;
      }
      result = assemble(f);
      stack_.pop_back();
    }
  }

  const TypeIndex& index_;
  std::uint64_t position_;
  const GenericContext& context_;
  NameForm form_;
  RenderBudget& budget_;
  std::vector<Frame> stack_;
};

}  // namespace

// The budget is reduced in place, so calls that share one also share its limits, and a stop in one
// leaves "?" for the rest.
std::string render_signature_type_name(const TypeIndex& index, std::uint64_t position,
                                       const SignatureType& type, const GenericContext& context,
                                       NameForm form, std::uint32_t depth, RenderBudget& budget) {
  return Renderer(index, position, context, form, budget).run_type(type, depth);
}

std::string render_type_handle_name(const TypeIndex& index, std::uint64_t position,
                                    std::uint32_t row, std::uint8_t table,
                                    const GenericContext& context, NameForm form,
                                    std::uint32_t depth, RenderBudget& budget) {
  return Renderer(index, position, context, form, budget).run_handle(row, table, depth);
}

}  // namespace aw::dotnet
