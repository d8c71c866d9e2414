// The C# expression reader. One work stack drives every reader: a frame names a syntax node,
// the slot its tree goes to and how deep it lies; reading a node fills its slot and pushes
// frames for its children into slots that are already in place (boxed children, or list
// elements sized before any child is pushed), so no slot moves while frames point at it.
#include "cli/commands/import/cs_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "cli/commands/import/cs_syntax.h"

namespace aw::cli {
namespace {

using K = CsExpr::Kind;

// Turns C# syntax nodes into CsExpr trees and reads type references, argument lists and attributes
// along the way. The free functions at the end are the entry points; those for expressions make a
// short-lived Reader over the source, place frames for their nodes and drain the stack before
// returning. Reader::step handles one node per turn, setting the kind of a compound form first and
// leaving its children to later turns. Syntax it does not model, or that lies beyond
// kCsReadDepthLimit, becomes a kOther leaf, so reading an expression has no failure result. Type
// references are stricter and yield nothing for an unknown form.
std::optional<TSNode> first_named(TSNode node) {
  if (ts_node_named_child_count(node) == 0) {
    return std::nullopt;
  }
  return ts_node_named_child(node, 0);
}

bool same_node(TSNode a, TSNode b) {
  return ts_node_eq(a, b);
}

// One pending read. The slot behind out belongs to the result tree and must stay at its address
// until the frame has been taken off the stack.
struct Frame {
  TSNode node;
  CsExpr* out;
  std::size_t depth;
};

// Holds the source view and the stack of pending frames. read drains by itself; arguments_into,
// argument_into and elements_into only place frames, so an outside caller must call drain before
// using the result. Within step that is not needed, since the running drain picks up the new
// frames.
class Reader {
 public:
  explicit Reader(std::string_view source) : source_(source) {}

  // Reads `node` into `out`, with everything below it.
  void read(TSNode node, CsExpr* out, std::size_t depth) {
    stack_.push_back(Frame{node, out, depth});
    drain();
  }

  // Reads every frame placed so far.
  void drain() {
    while (!stack_.empty()) {
      // Copied out before the pop: step pushes children, which may reallocate the stack and would
      // invalidate a reference into it.
      Frame frame = stack_.back();
      stack_.pop_back();
      step(frame);
    }
  }

  // Nodes of other kinds are dropped, so out ends up with one entry per argument node. The caller
  // must not resize out until the frames are drained.
  void arguments_into(const std::vector<TSNode>& nodes,
                      std::vector<CsArgument>& out,
                      std::size_t depth) {
    std::vector<TSNode> arguments;
    for (TSNode n : nodes) {
      if (cs_kind_is(n, "argument")) {
        arguments.push_back(n);
      }
    }
    // Sized in full before the first push, because growing the vector later would move values that
    // frames already point at.
    out.resize(arguments.size());
    // Pushed last first, so the values are read in source order.
    for (std::size_t i = arguments.size(); i-- > 0;) {
      argument_into(arguments[i], out[i], depth);
    }
  }

  // The value is the last named child that is not the name: for count: 5 the name is count and 5
  // is read as the value.
  void argument_into(TSNode argument, CsArgument& out, std::size_t depth) {
    std::optional<TSNode> name = cs_field(argument, "name");
    if (name) {
      out.name = text(*name);
    }
    std::vector<TSNode> children = collect_named_children(argument);
    for (std::size_t i = children.size(); i-- > 0;) {
      if (name && same_node(children[i], *name)) {
        continue;
      }
      push(children[i], &out.value, depth + 1);
      return;
    }
    // Reached when the argument has no child besides its name; the value is then an empty kOther
    // leaf.
    out.value = CsExpr::leaf(K::kOther, {});
  }

  // Appends the elements of every root, in order; `out` is resized once, before any frame
  // points into it.
  void elements_into(const std::vector<TSNode>& roots,
                     std::vector<CsExpr>& out,
                     std::size_t depth) {
    // Nested initialisers are flattened: gather the element nodes in order first.
    struct Item {
      TSNode node;
      std::size_t depth;
      bool spread;
      bool too_deep;
    };
    // Elements in source order with the containers already opened up: an initialiser { {1, 2}, {3}
    // } gives the items 1, 2 and 3.
    std::vector<Item> items;
    // work and pending grow and shrink together; the back of each describes the innermost open
    // container. Popping one without the other would give children the wrong depth.
    std::vector<std::pair<TSNode, std::size_t>> work;  // containers being opened
    std::vector<std::vector<TSNode>> pending;          // their unread children, reversed
    // Roots go on in reverse so that the first one lies on top and its elements come out first.
    for (std::size_t r = roots.size(); r-- > 0;) {
      pending.push_back(collect_named_children(roots[r]));
      std::reverse(pending.back().begin(), pending.back().end());
      work.emplace_back(roots[r], depth);
    }
    while (!pending.empty()) {
      if (pending.back().empty()) {
        pending.pop_back();
        work.pop_back();
        continue;
      }
      TSNode child = pending.back().back();
      pending.back().pop_back();
      const std::size_t child_depth = work.back().second + 1;
      if (cs_kind_is(child, "initializer_expression") || cs_kind_is(child, "collection_element") ||
          cs_kind_is(child, "expression_element")) {
        // A container past the limit is not opened; it stays in the list as a single element. This
        // bounds how far nested initialisers can grow the two stacks.
        if (child_depth > kCsReadDepthLimit) {
          items.push_back(Item{child, child_depth, false, true});
          continue;
        }
        pending.push_back(collect_named_children(child));
        std::reverse(pending.back().begin(), pending.back().end());
        work.emplace_back(child, child_depth);
        continue;
      }
      // A spread element stands for an unknown number of values, so it is kept as one item and
      // becomes a kOther leaf with its source text.
      items.push_back(Item{child, child_depth, cs_kind_is(child, "spread_element"), false});
    }
    // New elements go behind those already in out, so slot i of this call is base + i.
    const std::size_t base = out.size();
    out.resize(base + items.size());
    // Pushed from the back, so the stack hands the elements out in source order.
    for (std::size_t i = items.size(); i-- > 0;) {
      if (items[i].spread || items[i].too_deep) {
        out[base + i] = CsExpr::leaf(K::kOther, text(items[i].node));
      } else {
        push(items[i].node, &out[base + i], items[i].depth);
      }
    }
  }

  std::string text(TSNode node) const { return cs_node_text(source_, node); }

 private:
  void push(TSNode node, CsExpr* out, std::size_t depth) {
    stack_.push_back(Frame{node, out, depth});
  }

  // The child is allocated before its frame is pushed, so the frame points at a heap object that
  // stays put even if the parent is moved.
  void boxed(std::unique_ptr<CsExpr>& slot, TSNode node, std::size_t depth) {
    slot = std::make_unique<CsExpr>();
    push(node, slot.get(), depth);
  }

  // Keeps the source text of the node, so syntax that is not modelled can still be shown or
  // compared as written.
  void fallback(const Frame& f) { *f.out = CsExpr::leaf(K::kOther, text(f.node)); }

  void step(const Frame& f);
  void invocation_target(std::optional<TSNode> function, CsExpr& target, std::size_t depth);
  std::string string_literal(TSNode node) const;
  std::string verbatim_literal(TSNode node) const;
  std::string raw_literal(TSNode node) const;
  void interpolated(const Frame& f);

  std::string_view source_;
  std::vector<Frame> stack_;
};

// Reads one node into its slot. Each branch assigns the whole slot before it boxes or pushes
// children; assigning afterwards would destroy child slots that frames already point at.
void Reader::step(const Frame& f) {
  CsExpr& out = *f.out;
  // Tested before the kind, so nesting of every sort ends here with the remaining subtree kept as
  // text.
  if (f.depth > kCsReadDepthLimit) {
    fallback(f);
    return;
  }
  const std::string_view kind = ts_node_type(f.node);
  const std::size_t next = f.depth + 1;
  if (kind == "null_literal") {
    out = CsExpr::leaf(K::kNull, {});
  } else if (kind == "boolean_literal") {
    out = CsExpr::leaf(K::kBool, {});
    out.boolean = text(f.node) == "true";
  } else if (kind == "integer_literal" || kind == "real_literal") {
    out = CsExpr::leaf(K::kNumber, text(f.node));
  } else if (kind == "string_literal") {
    out = CsExpr::leaf(K::kStr, string_literal(f.node));
  } else if (kind == "verbatim_string_literal") {
    out = CsExpr::leaf(K::kStr, verbatim_literal(f.node));
  } else if (kind == "raw_string_literal") {
    out = CsExpr::leaf(K::kStr, raw_literal(f.node));
  } else if (kind == "interpolated_string_expression") {
    interpolated(f);
  } else if (kind == "identifier" || kind == "predefined_type") {
    out = CsExpr::leaf(K::kName, text(f.node));
  } else if (kind == "this") {
    out = CsExpr::leaf(K::kName, "this");
  } else if (kind == "generic_name") {
    std::optional<TSNode> name = first_named(f.node);
    if (!name) {
      fallback(f);
      return;
    }
    // Only the bare name survives here; type arguments are kept solely for a generic name that is
    // called directly, in invocation_target.
    out = CsExpr::leaf(K::kName, text(*name));
  } else if (kind == "qualified_name") {
    if (ts_node_named_child_count(f.node) != 2) {
      fallback(f);
      return;
    }
    out = CsExpr::leaf(K::kMemberAccess, text(ts_node_named_child(f.node, 1)));
    boxed(out.first, ts_node_named_child(f.node, 0), next);
  } else if (kind == "member_access_expression") {
    // Type arguments on the member are dropped: the name of a generic member As is stored as plain
    // As.
    out =
        CsExpr::leaf(K::kMemberAccess, read_cs_simple_type_name(source_, cs_field(f.node, "name")));
    if (std::optional<TSNode> target = cs_field(f.node, "expression")) {
      boxed(out.first, *target, next);
    } else {
      out.first = std::make_unique<CsExpr>(CsExpr::leaf(K::kOther, {}));
    }
  } else if (kind == "invocation_expression") {
    out = CsExpr::leaf(K::kInvocation, {});
    out.first = std::make_unique<CsExpr>();
    if (std::optional<TSNode> arguments = cs_field(f.node, "arguments")) {
      arguments_into(collect_named_children(*arguments), out.arguments, next);
    }
    // Pushed after the arguments, so the called expression is read before them.
    invocation_target(cs_field(f.node, "function"), *out.first, next);
  } else if (kind == "typeof_expression") {
    std::optional<TSNode> type = cs_field(f.node, "type");
    std::optional<CsTypeRef> ref = type ? read_cs_type_reference(source_, *type) : std::nullopt;
    // A type that cannot be read turns the whole typeof into text, whereas an object creation
    // stays kNew and merely lacks its type.
    if (!ref) {
      fallback(f);
      return;
    }
    out = CsExpr::leaf(K::kTypeOf, {});
    out.type = std::move(ref);
  } else if (kind == "object_creation_expression") {
    out = CsExpr::leaf(K::kNew, {});
    if (std::optional<TSNode> type = cs_field(f.node, "type")) {
      out.type = read_cs_type_reference(source_, *type);
    }
    if (std::optional<TSNode> initializer = cs_field(f.node, "initializer")) {
      // elements_into adds one level itself, so it is given the depth of this node and not next.
      elements_into({*initializer}, out.elements, f.depth);
    }
    if (std::optional<TSNode> arguments = cs_field(f.node, "arguments")) {
      arguments_into(collect_named_children(*arguments), out.arguments, next);
    }
  } else if (kind == "implicit_object_creation_expression") {
    out = CsExpr::leaf(K::kNew, {});
    if (std::optional<TSNode> arguments = find_argument_list_node(collect_named_children(f.node))) {
      arguments_into(collect_named_children(*arguments), out.arguments, next);
    }
  } else if (kind == "array_creation_expression" || kind == "implicit_array_creation_expression" ||
             kind == "stackalloc_expression" || kind == "implicit_stackalloc_expression") {
    out = CsExpr::leaf(K::kArray, {});
    std::vector<TSNode> initializers;
    // Only the initialiser is looked at: element type and sizes are ignored, so new int[3] gives a
    // kArray without elements.
    for (TSNode child : collect_named_children(f.node)) {
      if (cs_kind_is(child, "initializer_expression")) {
        initializers.push_back(child);
      }
    }
    elements_into(initializers, out.elements, next);
  } else if (kind == "initializer_expression" || kind == "collection_expression") {
    out = CsExpr::leaf(K::kArray, {});
    elements_into({f.node}, out.elements, f.depth);
  } else if (kind == "tuple_expression") {
    out = CsExpr::leaf(K::kTuple, {});
    // Tuple members are read as arguments, which keeps their names where they have them.
    arguments_into(collect_named_children(f.node), out.arguments, next);
  } else if (kind == "parenthesized_expression" || kind == "ref_expression" ||
             kind == "await_expression" || kind == "checked_expression") {
    std::optional<TSNode> inner = first_named(f.node);
    if (!inner) {
      fallback(f);
      return;
    }
    // The wrapper leaves no trace: the inner expression goes into the same slot. The depth still
    // rises, so a long run of parentheses meets the limit too; in ((x)) the x is read two levels
    // down.
    push(*inner, f.out, next);
  } else if (kind == "cast_expression") {
    std::optional<TSNode> value = cs_field(f.node, "value");
    if (!value) {
      fallback(f);
      return;
    }
    // The target type is dropped, so (object)5 reads the same as 5.
    push(*value, f.out, next);
  } else if (kind == "binary_expression") {
    std::optional<TSNode> left = cs_field(f.node, "left");
    std::optional<TSNode> op = cs_field(f.node, "operator");
    std::optional<TSNode> right = cs_field(f.node, "right");
    if (!left || !op || !right) {
      fallback(f);
      return;
    }
    out = CsExpr::leaf(K::kBinary, text(*op));
    // Right goes on the stack before left, so left is read first.
    boxed(out.second, *right, next);
    boxed(out.first, *left, next);
  } else if (kind == "is_pattern_expression") {
    if (ts_node_named_child_count(f.node) < 2) {
      fallback(f);
      return;
    }
    // The pattern on the right is kept as source text; only the tested expression is read as a
    // tree.
    out = CsExpr::leaf(K::kIs, text(ts_node_named_child(f.node, 1)));
    boxed(out.first, ts_node_named_child(f.node, 0), next);
  } else if (kind == "prefix_unary_expression") {
    std::optional<TSNode> operand = first_named(f.node);
    // Only logical negation is modelled. Other prefix operators fall back to text, so -1 becomes a
    // kOther leaf and not a kNumber.
    if (ts_node_child_count(f.node) == 0 || text(ts_node_child(f.node, 0)) != "!" || !operand) {
      fallback(f);
      return;
    }
    out = CsExpr::leaf(K::kNot, {});
    boxed(out.first, *operand, next);
  } else if (kind == "postfix_unary_expression") {
    const std::uint32_t count = ts_node_child_count(f.node);
    std::optional<TSNode> operand = first_named(f.node);
    // The null-forgiving x! reads as x, since the mark does not change the value. Other postfix
    // operators, such as i++, fall back to text.
    if (count == 0 || text(ts_node_child(f.node, count - 1)) != "!" || !operand) {
      fallback(f);
      return;
    }
    push(*operand, f.out, next);
  } else if (kind == "lambda_expression") {
    std::optional<TSNode> body = cs_field(f.node, "body");
    // Only lambdas whose body is a single expression are read as trees; one with a statement block
    // is kept whole as text.
    if (!body || cs_kind_is(*body, "block")) {
      fallback(f);
      return;
    }
    std::optional<TSNode> parameters = cs_field(f.node, "parameters");
    out = CsExpr::leaf(K::kLambda, parameters ? text(*parameters) : std::string());
    boxed(out.first, *body, next);
  } else {
    fallback(f);
  }
}

// Reads what is being called. A generic name such as a call to Create with one type argument
// becomes kGeneric with that argument; everything else goes through step as usual.
void Reader::invocation_target(std::optional<TSNode> function, CsExpr& target, std::size_t depth) {
  if (!function) {
    target = CsExpr::leaf(K::kOther, {});
    return;
  }
  // A generic name past the limit is pushed like any other node, so step turns it into text.
  if (!cs_kind_is(*function, "generic_name") || depth > kCsReadDepthLimit) {
    push(*function, &target, depth);
    return;
  }
  std::optional<TSNode> name = first_named(*function);
  if (!name) {
    target = CsExpr::leaf(K::kOther, text(*function));
    return;
  }
  // Set before the type arguments are looked at, so every early return below leaves a valid plain
  // name.
  target = CsExpr::leaf(K::kName, text(*name));
  for (TSNode child : collect_named_children(*function)) {
    if (!cs_kind_is(child, "type_argument_list")) {
      continue;
    }
    std::vector<CsTypeRef> arguments;
    for (TSNode argument : collect_named_children(child)) {
      std::optional<CsTypeRef> ref = read_cs_type_reference(source_, argument);
      if (!ref) {
        // All or nothing: one unreadable type argument discards those already read, so a kGeneric
        // target never carries a partial list.
        return;
      }
      arguments.push_back(std::move(*ref));
    }
    if (!arguments.empty()) {
      target.kind = K::kGeneric;
      target.type_arguments = std::move(arguments);
    }
    return;
  }
}

// Joins the content and the decoded escapes in source order. Children of other kinds are passed
// over.
std::string Reader::string_literal(TSNode node) const {
  std::string out;
  for (TSNode child : collect_named_children(node)) {
    if (cs_kind_is(child, "escape_sequence")) {
      out += unescape_cs_escape_sequence(text(child));
    } else if (cs_kind_is(child, "string_literal_content")) {
      out += text(child);
    }
  }
  return out;
}

// Strips the leading @ and both quotes, then turns each doubled quote into one. For @"a""b", seven
// characters, the inner part is the four characters a""b and the result is a"b.
std::string Reader::verbatim_literal(TSNode node) const {
  std::string whole = text(node);
  std::string_view inner = whole;
  // The size test keeps the subtraction from wrapping: the shortest match, @"", has three
  // characters and leaves an empty text. A literal of another shape keeps its delimiters.
  if (inner.size() >= 3 && inner[0] == '@' && inner[1] == '"' && inner.back() == '"') {
    inner = inner.substr(2, inner.size() - 3);
  }
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    // Skips the second quote of a pair, the first having just been added. The bound is tested
    // before looking ahead.
    if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') {
      ++i;
    }
  }
  return out;
}

// Backslashes are ordinary characters in a raw string, so the content is joined as it stands with
// no escape decoding.
std::string Reader::raw_literal(TSNode node) const {
  std::string out;
  for (TSNode child : collect_named_children(node)) {
    if (cs_kind_is(child, "raw_string_content")) {
      out += text(child);
    }
  }
  return out;
}

// Splits the string into literal pieces and holes: $"a{x}b" gives the literal a, a hole for x and
// the literal b. An optional width or format after the expression in a hole is not read.
void Reader::interpolated(const Frame& f) {
  CsExpr& out = *f.out;
  out = CsExpr::leaf(K::kInterpolated, {});
  std::vector<TSNode> holes;
  // Index in out.pieces of each hole. Pointers cannot be taken in the loop, because later pieces
  // may reallocate the vector.
  std::vector<std::size_t> hole_piece;
  for (TSNode child : collect_named_children(f.node)) {
    if (cs_kind_is(child, "escape_sequence")) {
      out.pieces.push_back(CsStringPiece{true, unescape_cs_escape_sequence(text(child)), {}});
    } else if (cs_kind_is(child, "string_content")) {
      out.pieces.push_back(CsStringPiece{true, text(child), {}});
    } else if (cs_kind_is(child, "interpolation")) {
      std::optional<TSNode> expression;
      // The first child that is not a brace is the expression; whatever follows it is ignored.
      for (TSNode part : collect_named_children(child)) {
        if (!cs_kind_is(part, "interpolation_brace")) {
          expression = part;
          break;
        }
      }
      if (!expression) {
        // A hole without an expression becomes an empty literal, so pieces marked as holes always
        // get an expression read into them.
        out.pieces.push_back(CsStringPiece{true, {}, {}});
        continue;
      }
      out.pieces.push_back(CsStringPiece{false, {}, {}});
      holes.push_back(*expression);
      hole_piece.push_back(out.pieces.size() - 1);
    }
  }
  // The pieces are complete by now, so their addresses hold. For the example above hole_piece is
  // just 1, and x is read into the second piece.
  for (std::size_t i = holes.size(); i-- > 0;) {
    push(holes[i], &out.pieces[hole_piece[i]].expr, f.depth + 1);
  }
}

}  // namespace

// The root lies at depth 0. read drains before it returns, so no frame outlives the pointer to the
// local result.
CsExpr parse_cs_expression(std::string_view source, TSNode node) {
  CsExpr out;
  Reader(source).read(node, &out, 0);
  return out;
}

// The fallback is used only when there is no node; a node that cannot be modelled still gives its
// own kOther leaf.
CsExpr parse_cs_expression_or_default(std::string_view source,
                                      std::optional<TSNode> node,
                                      CsExpr fallback) {
  return node ? parse_cs_expression(source, *node) : std::move(fallback);
}

std::string read_cs_node_text(std::string_view source, TSNode node) {
  return cs_node_text(source, node);
}

// A generic name loses its type arguments, any other node gives its full text, and an absent node
// gives an empty string.
std::string read_cs_simple_type_name(std::string_view source, std::optional<TSNode> node) {
  if (!node) {
    return {};
  }
  if (cs_kind_is(*node, "generic_name")) {
    std::optional<TSNode> name = first_named(*node);
    return name ? cs_node_text(source, *name) : std::string();
  }
  return cs_node_text(source, *node);
}

// Flattens a type into its dotted segments, each with its number of type arguments.
// System.Collections.Generic.List of int gives four segments with counts 0, 0, 0 and 1. The
// arguments are counted, not read. Arrays, tuples and other forms give none, as does a single
// unreadable part.
std::optional<CsTypeRef> read_cs_type_reference(std::string_view source, TSNode node) {
  CsTypeRef ref;
  // Taken from the outermost node, so it still shows what the segments leave out, such as a
  // nullable mark or the type arguments.
  ref.text = cs_node_text(source, node);
  struct Item {
    TSNode node;
    std::size_t depth;
  };
  std::vector<Item> work = {{node, 0}};
  while (!work.empty()) {
    const Item item = work.back();
    work.pop_back();
    if (item.depth > kCsReadDepthLimit) {
      return std::nullopt;
    }
    const std::string_view kind = ts_node_type(item.node);
    if (kind == "identifier" || kind == "predefined_type") {
      ref.segments.push_back(CsTypeSegment{cs_node_text(source, item.node), 0});
    } else if (kind == "generic_name") {
      std::optional<TSNode> name = first_named(item.node);
      if (!name) {
        return std::nullopt;
      }
      std::uint64_t arity = 0;
      for (TSNode child : collect_named_children(item.node)) {
        if (!cs_kind_is(child, "type_argument_list")) {
          continue;
        }
        arity = ts_node_named_child_count(child);
        // An unbound generic has no named arguments, so the commas are counted: Dictionary with a
        // single bare comma in its brackets gives 1 + 1 = 2.
        if (arity == 0) {
          arity = 1;
          for (TSNode token : collect_all_children(child)) {
            arity += cs_kind_is(token, ",") ? 1 : 0;
          }
        }
        break;
      }
      ref.segments.push_back(CsTypeSegment{cs_node_text(source, *name), arity});
    } else if (kind == "nullable_type") {
      std::optional<TSNode> inner = first_named(item.node);
      if (!inner) {
        return std::nullopt;
      }
      work.push_back(Item{*inner, item.depth + 1});
    } else if (kind == "qualified_name") {
      std::vector<TSNode> children = collect_named_children(item.node);
      // Pushed from the back so that segments are appended from left to right.
      for (std::size_t i = children.size(); i-- > 0;) {
        work.push_back(Item{children[i], item.depth + 1});
      }
    } else if (kind == "alias_qualified_name") {
      std::vector<TSNode> children = collect_named_children(item.node);
      // Only the global alias can be placed without knowing the file's extern aliases, so any
      // other alias gives none.
      if (children.empty() || cs_node_text(source, children[0]) != "global") {
        return std::nullopt;
      }
      ref.global = true;
      // Stops before index 0, since the word global is recorded as a flag and must not become a
      // segment.
      for (std::size_t i = children.size(); i-- > 1;) {
        work.push_back(Item{children[i], item.depth + 1});
      }
    } else {
      return std::nullopt;
    }
  }
  return ref;
}

std::vector<CsArgument> read_cs_arguments(std::string_view source, TSNode argument_list) {
  return read_argument_list(source, collect_named_children(argument_list));
}

// The vector is sized inside arguments_into and not touched again before drain, as the frames
// point into it. Nodes that are not arguments are ignored.
std::vector<CsArgument> read_argument_list(std::string_view source,
                                           const std::vector<TSNode>& nodes) {
  std::vector<CsArgument> out;
  Reader reader(source);
  reader.arguments_into(nodes, out, 0);
  reader.drain();
  return out;
}

CsArgument read_cs_argument(std::string_view source, TSNode argument) {
  CsArgument out;
  Reader reader(source);
  reader.argument_into(argument, out, 0);
  reader.drain();
  return out;
}

// The node is the container itself; its elements are returned flattened, without an array
// expression around them.
std::vector<CsExpr> read_cs_collection_elements(std::string_view source, TSNode node) {
  std::vector<CsExpr> out;
  Reader reader(source);
  reader.elements_into({node}, out, 0);
  reader.drain();
  return out;
}

std::optional<TSNode> find_argument_list_node(const std::vector<TSNode>& nodes) {
  for (TSNode n : nodes) {
    if (cs_kind_is(n, "argument_list")) {
      return n;
    }
  }
  return std::nullopt;
}

// Returns the first matching attribute in node order. The name is reduced before the comparison:
// A.B.TestCaseAttribute loses its qualifier and then its suffix, leaving TestCase. The comparison
// is case-sensitive.
std::optional<TSNode> find_test_data_attribute(std::string_view source,
                                               const std::vector<TSNode>& nodes) {
  for (TSNode n : nodes) {
    if (!cs_kind_is(n, "attribute")) {
      continue;
    }
    std::optional<TSNode> name = cs_field(n, "name");
    if (!name) {
      continue;
    }
    std::string text = cs_node_text(source, *name);
    std::string_view shortened = text;
    if (std::size_t dot = shortened.find_last_of('.'); dot != std::string_view::npos) {
      shortened = shortened.substr(dot + 1);
    }
    static constexpr std::string_view kSuffix = "Attribute";
    // Runs until no suffix is left; the size test keeps the subtraction from wrapping on short
    // names.
    while (shortened.size() >= kSuffix.size() &&
           shortened.substr(shortened.size() - kSuffix.size()) == kSuffix) {
      shortened.remove_suffix(kSuffix.size());
    }
    if (shortened == "DataRow" || shortened == "TestCase" || shortened == "InlineData") {
      return n;
    }
  }
  return std::nullopt;
}

// next is a cursor owned by the caller: start it at 0 and pass the same nodes, and each call gives
// the following argument's value until none is left.
std::optional<CsExpr> find_attribute_argument_value(std::string_view source,
                                                    const std::vector<TSNode>& nodes,
                                                    std::size_t& next) {
  while (next < nodes.size()) {
    // Advanced before the node is judged, so skipped nodes are not seen again and a later call
    // cannot return the same argument.
    TSNode n = nodes[next++];
    const std::uint32_t count = ts_node_named_child_count(n);
    if (cs_kind_is(n, "attribute_argument") && count > 0) {
      // The value is the last named child, so for DisplayName = "x" the string is read and the
      // name is passed over.
      return parse_cs_expression(source, ts_node_named_child(n, count - 1));
    }
  }
  return std::nullopt;
}

bool is_equals_token(std::string_view source, TSNode node) {
  return cs_node_text(source, node) == "=";
}

}  // namespace aw::cli
