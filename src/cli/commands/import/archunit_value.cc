// Values of the chain evaluator: release, deep copy and the words messages use for them. A value
// nests as deep as the expression it came from (lists of lists, chains given to `And`), so
// release and copy walk explicit stacks.
#include "cli/commands/import/archunit_value.h"

#include <fmt/format.h>

#include <utility>

#include "base/utf8.h"

namespace aw::cli {
namespace {

// Calls `visit` with every value directly held by `v` (list and tuple items, call and selection
// arguments that are values).
template <class Value, class Visit>
void for_each_child(Value& v, Visit visit) {
  auto results = [&visit](auto& list) {
    for (auto& r : list) {
      // A failed argument holds a message and no value, so it is skipped. `copy_shallow` keeps
      // failures as failures, which keeps positions in step: for the arguments (ok, failed, ok)
      // both walks visit two values.
      if (r.ok()) {
        visit(r.value());
      }
    }
  };
  auto chain = [&](auto& c) {
    for (auto& call : c.calls) {
      results(call.arguments);
    }
    // Of the selection forms only this one carries argument results. They are visited after the
    // arguments of the calls, although the entry method comes first in the source.
    if (auto* types = std::get_if<ChainSelection::NetArchTestTypes>(&c.selection.form)) {
      results(types->arguments);
    }
  };
  if (auto* list = v.template get<ListValue>()) {
    for (auto& item : list->items) {
      visit(item);
    }
  } else if (auto* tuple = v.template get<TupleValue>()) {
    for (auto& item : tuple->items) {
      visit(item);
    }
  } else if (auto* c = v.template get<ChainValue>()) {
    chain(*c);
  } else if (auto* names = v.template get<ChainTypeNamesValue>()) {
    chain(*names);
  }
}

// Must name the same alternatives as `for_each_child`. One missing here would make the destructor
// return early and leave that value's children to nested destructor calls, one stack level per
// level of nesting. The test goes by type alone, so an empty list also answers true.
bool may_have_children(const CsValue& v) {
  return v.is<ListValue>() || v.is<TupleValue>() || v.is<ChainValue>() ||
         v.is<ChainTypeNamesValue>();
}

void append_string_words(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const base::Utf8Step step = base::decode_utf8_step(text, i);
    // A step of length 0 still advances by one byte, else the loop would never end.
    const std::size_t length = step.length == 0 ? 1 : step.length;
    // For bytes that do not decode, the replacement character only picks the switch branch: no
    // case matches it, and as `step.valid` is false the default branch appends the original bytes
    // unchanged.
    const char32_t c = step.valid ? step.scalar : 0xFFFD;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (step.valid && (c < 0x20 || (c >= 0x7f && c <= 0x9f))) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out.append(text.substr(i, length));
        }
    }
    i += length;
  }
  out += '"';
}

ChainSelection copy_selection_shallow(const ChainSelection& s) {
  ChainSelection out;
  if (const auto* e = std::get_if<ChainSelection::Entry>(&s.form)) {
    out.form = ChainSelection::Entry{e->kind, e->include_referenced};
  } else if (std::holds_alternative<ChainSelection::Slices>(s.form)) {
    out.form = ChainSelection::Slices{};
  } else if (const auto* t = std::get_if<ChainSelection::NetArchTestTypes>(&s.form)) {
    // Only the method is carried over. Both callers add the arguments themselves: `copy_shallow`
    // as placeholders, `clone_chain_value` as finished copies.
    ChainSelection::NetArchTestTypes types;
    types.method = t->method;
    out.form = std::move(types);
  } else {
    out.form = ChainSelection::ArchLoader{};
  }
  return out;
}

// Copies everything but the nested values; every value slot of `to` is left as a NullValue
// placeholder, in the order `for_each_child` visits them, for the caller to fill.
CsValue copy_shallow(const CsValue& from) {
  auto results = [](const std::vector<EvalResult>& list) {
    std::vector<EvalResult> out;
    out.reserve(list.size());
    for (const EvalResult& r : list) {
      out.push_back(r.ok() ? EvalResult(CsValue()) : EvalResult::failure(r.message()));
    }
    return out;
  };
  // `out` comes in as an empty ChainValue or ChainTypeNamesValue. Both have the same three fields,
  // so one lambda builds either; a field added to them must be copied here too, or clones lose it.
  auto chain = [&](const auto& c, auto out) {
    out.text = c.text;
    out.selection = copy_selection_shallow(c.selection);
    if (const auto* t = std::get_if<ChainSelection::NetArchTestTypes>(&c.selection.form)) {
      std::get<ChainSelection::NetArchTestTypes>(out.selection.form).arguments =
          results(t->arguments);
    }
    out.calls.reserve(c.calls.size());
    for (const ChainCall& call : c.calls) {
      out.calls.push_back(ChainCall{call.name, results(call.arguments)});
    }
    return out;
  };
  return std::visit(
      [&](const auto& node) -> CsValue {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ListValue> || std::is_same_v<T, TupleValue>) {
          T out;
          // The list gets its full length at once, so that pointers to its items can be taken and
          // stay valid while they are filled.
          out.items.resize(node.items.size());
          return CsValue(std::move(out));
        } else if constexpr (std::is_same_v<T, ChainValue> ||
                             std::is_same_v<T, ChainTypeNamesValue>) {
          return CsValue(chain(node, T{}));
        } else {
          // The other alternatives have no slot that `for_each_child` visits, so their own copy
          // constructor does the whole job.
          return CsValue(T(node));
        }
      },
      from.node);
}

}  // namespace

CsValue::CsValue() : node(NullValue{}) {}
CsValue::CsValue(StringValue v) : node(std::move(v)) {}
CsValue::CsValue(BoolValue v) : node(v) {}
CsValue::CsValue(NumberValue v) : node(std::move(v)) {}
CsValue::CsValue(NullValue v) : node(v) {}
CsValue::CsValue(TypeValue v) : node(std::move(v)) {}
CsValue::CsValue(AssemblyValue v) : node(std::move(v)) {}
CsValue::CsValue(ListValue v) : node(std::move(v)) {}
CsValue::CsValue(TupleValue v) : node(std::move(v)) {}
CsValue::CsValue(ChainValue v) : node(std::move(v)) {}
CsValue::CsValue(InstanceValue v) : node(std::move(v)) {}
CsValue::CsValue(QualifiedNameValue v) : node(std::move(v)) {}
CsValue::CsValue(ChainTypeNamesValue v) : node(std::move(v)) {}
CsValue::CsValue(SelectionTypeNamesValue v) : node(std::move(v)) {}
CsValue::CsValue(CsValue&&) noexcept = default;
CsValue& CsValue::operator=(CsValue&&) noexcept = default;

CsValue::~CsValue() {
  if (!may_have_children(*this)) {
    return;
  }
  // Move every nested value out before this one goes, so each release below is shallow.
  std::vector<CsValue> work;
  auto detach = [&work](CsValue& v) {
    for_each_child(v, [&work](CsValue& child) {
      // Leaves stay where they are, since destroying them in place adds no depth. For the list [1,
      // [2, [3]]] the first round takes out [2, [3]] and leaves an emptied list in its slot; the
      // next takes out [3].
      if (may_have_children(child)) {
        work.push_back(std::move(child));
      }
    });
  };
  detach(*this);
  while (!work.empty()) {
    // The value is moved out before `detach` runs, because `detach` pushes onto `work` and may
    // reallocate it. `v` dies at the end of the round with only emptied children, so its own
    // destructor goes no deeper however deep the original was.
    CsValue v = std::move(work.back());
    work.pop_back();
    detach(v);
  }
}

// The alternative is chosen by position because `ok()` tests for index 0; the order inside
// `state_` must stay as it is.
EvalResult::EvalResult(CsValue value) : state_(std::in_place_index<0>, std::move(value)) {}
EvalResult EvalResult::failure(std::string message) {
  EvalResult r;
  // `r` starts out as a successful null value; this replaces it with the message and so turns
  // `ok()` false.
  r.state_.emplace<1>(std::move(message));
  return r;
}
EvalResult::EvalResult(EvalResult&&) noexcept = default;
EvalResult& EvalResult::operator=(EvalResult&&) noexcept = default;
EvalResult::~EvalResult() = default;

CsValue clone_cs_value(const CsValue& value) {
  CsValue root = copy_shallow(value);
  std::vector<std::pair<const CsValue*, CsValue*>> stack;
  auto pair_children = [&stack](const CsValue& from, CsValue& to) {
    std::vector<const CsValue*> sources;
    for_each_child(from, [&sources](const CsValue& c) { sources.push_back(&c); });
    std::size_t i = 0;
    // Indexing `sources` is sound only because the copy has as many children as the original, in
    // the same order. The stored slot addresses hold because every vector of the copy already has
    // its final size.
    for_each_child(to, [&](CsValue& c) { stack.emplace_back(sources[i++], &c); });
  };
  pair_children(value, root);
  while (!stack.empty()) {
    auto [from, to] = stack.back();
    stack.pop_back();
    *to = copy_shallow(*from);
    // The order matters: the assignment above replaces the whole placeholder, and only after it do
    // the child slots exist whose addresses go on the stack.
    pair_children(*from, *to);
  }
  return root;
}

EvalResult clone_eval_result(const EvalResult& result) {
  if (!result.ok()) {
    return EvalResult::failure(result.message());
  }
  return EvalResult(clone_cs_value(result.value()));
}

ChainValue clone_chain_value(const ChainValue& chain) {
  // Cloning through a value keeps the one walk; the chain is copied shallowly first.
  ChainValue shallow;
  shallow.text = chain.text;
  shallow.selection = copy_selection_shallow(chain.selection);
  CsValue wrapped(std::move(shallow));
  ChainValue& target = *wrapped.get<ChainValue>();
  if (const auto* t = std::get_if<ChainSelection::NetArchTestTypes>(&chain.selection.form)) {
    auto& args = std::get<ChainSelection::NetArchTestTypes>(target.selection.form).arguments;
    for (const EvalResult& r : t->arguments) {
      args.push_back(clone_eval_result(r));
    }
  }
  for (const ChainCall& call : chain.calls) {
    ChainCall copy{call.name, {}};
    copy.arguments.reserve(call.arguments.size());
    // Each argument gets its own `clone_cs_value` walk, so nesting inside an argument still uses
    // the explicit stack.
    for (const EvalResult& r : call.arguments) {
      copy.arguments.push_back(clone_eval_result(r));
    }
    target.calls.push_back(std::move(copy));
  }
  // `target` refers into `wrapped` and holds move-only results, so it has to be moved out
  // explicitly; `wrapped` then releases an emptied chain.
  return std::move(target);
}

CsTypeName clone_cs_type_name(const CsTypeName& type) {
  return type;
}

std::string describe_cs_value(const CsValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, StringValue>) {
          std::string out = "the string ";
          append_string_words(out, v.text);
          return out;
        } else if constexpr (std::is_same_v<T, BoolValue>) {
          return v.value ? "`true`" : "`false`";
        } else if constexpr (std::is_same_v<T, NumberValue>) {
          return "the number " + v.text;
        } else if constexpr (std::is_same_v<T, NullValue>) {
          return "`null`";
        } else if constexpr (std::is_same_v<T, TypeValue>) {
          return "the type `" + v.type.full_name + "`";
        } else if constexpr (std::is_same_v<T, AssemblyValue>) {
          return "the assembly `" + v.name + "`";
        } else if constexpr (std::is_same_v<T, ListValue>) {
          // Lists and tuples are named without their items, so the message stays short and no
          // nested value has to be walked.
          return "a list";
        } else if constexpr (std::is_same_v<T, TupleValue>) {
          return "a tuple";
        } else if constexpr (std::is_same_v<T, ChainValue>) {
          return "the chain `" + v.text + "`";
        } else if constexpr (std::is_same_v<T, InstanceValue>) {
          return "an instance of `" + v.type + "`";
        } else if constexpr (std::is_same_v<T, QualifiedNameValue>) {
          return "`" + v.text + "`";
        } else if constexpr (std::is_same_v<T, ChainTypeNamesValue>) {
          return "the names of the types `" + v.text + "` selects";
        } else {
          return "the names of the types of a selection";
        }
      },
      value.node);
}

}  // namespace aw::cli
