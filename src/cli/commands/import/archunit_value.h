// The values of the C# chain evaluator: what an expression of an architecture test evaluates to
// (a string, a type, an assembly, an ArchUnitNET or NetArchTest chain with its recorded calls,
// ...), the words that messages use for a value, and deep copies. Values are move-only; release
// and copy run over explicit stacks, so values nested arbitrarily deep are safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/commands/import/dotnet_names.h"
#include "model/json_value.h"

namespace aw::cli {

class CsValue;
class EvalResult;

struct StringValue {
  std::string text;
};
struct BoolValue {
  bool value = false;
};
// A number literal, kept as its source text.
struct NumberValue {
  std::string text;
};
struct NullValue {};
struct TypeValue {
  CsTypeName type;
};
struct AssemblyValue {
  std::optional<std::string> folder;  // the folder of the project that builds it, when known
  std::string name;
};
struct ListValue {
  std::vector<CsValue> items;
};
struct TupleValue {
  std::vector<CsValue> items;
};

// An ArchUnitNET entry point: `Classes()` gives the kind "class".
struct ChainEntrySelection {
  std::string kind;
  bool include_referenced = false;
};
// `Slices()` of `SliceRuleDefinition`.
struct ChainSlicesSelection {};
// A NetArchTest entry method on `Types`, with the result of each argument.
struct ChainNetArchTestSelection {
  std::string method;
  std::vector<EvalResult> arguments;
};
// `new ArchLoader()`.
struct ChainArchLoaderSelection {};

// How a chain starts.
struct ChainSelection {
  using Entry = ChainEntrySelection;
  using Slices = ChainSlicesSelection;
  using NetArchTestTypes = ChainNetArchTestSelection;
  using ArchLoader = ChainArchLoaderSelection;
  std::variant<Entry, Slices, NetArchTestTypes, ArchLoader> form;
};

// One fluent call after the entry point: its name and the result of each argument in source
// order (an argument that cannot be evaluated keeps its message; argument labels are dropped).
struct ChainCall {
  std::string name;
  std::vector<EvalResult> arguments;
};

// An evaluated chain: its calls in source order, its C# text so far, and how it starts.
struct ChainValue {
  std::vector<ChainCall> calls;
  std::string text;
  ChainSelection selection;
};
// An instance of a class the sources declare, by its full name.
struct InstanceValue {
  std::string type;
};
// "Name.Member" of a type the sources do not declare (an enumeration member, a constant).
struct QualifiedNameValue {
  std::string text;
};
// The full names of the types a NetArchTest chain selects (`...GetTypes().Select(t =>
// t.FullName)`): the chain without its `GetTypes` call.
struct ChainTypeNamesValue {
  std::vector<ChainCall> calls;
  std::string text;
  ChainSelection selection;
};
// The names of the types of a translated selection: the selection mapping itself.
struct SelectionTypeNamesValue {
  model::JsonValue selection;
};

// One value of the evaluator; the alternatives stand in this order.
class CsValue {
 public:
  using Node = std::variant<StringValue,
                            BoolValue,
                            NumberValue,
                            NullValue,
                            TypeValue,
                            AssemblyValue,
                            ListValue,
                            TupleValue,
                            ChainValue,
                            InstanceValue,
                            QualifiedNameValue,
                            ChainTypeNamesValue,
                            SelectionTypeNamesValue>;

  CsValue();                           // a NullValue
  CsValue(StringValue v);              // NOLINT(implicit)
  CsValue(BoolValue v);                // NOLINT(implicit)
  CsValue(NumberValue v);              // NOLINT(implicit)
  CsValue(NullValue v);                // NOLINT(implicit)
  CsValue(TypeValue v);                // NOLINT(implicit)
  CsValue(AssemblyValue v);            // NOLINT(implicit)
  CsValue(ListValue v);                // NOLINT(implicit)
  CsValue(TupleValue v);               // NOLINT(implicit)
  CsValue(ChainValue v);               // NOLINT(implicit)
  CsValue(InstanceValue v);            // NOLINT(implicit)
  CsValue(QualifiedNameValue v);       // NOLINT(implicit)
  CsValue(ChainTypeNamesValue v);      // NOLINT(implicit)
  CsValue(SelectionTypeNamesValue v);  // NOLINT(implicit)
  CsValue(CsValue&&) noexcept;
  CsValue& operator=(CsValue&&) noexcept;
  CsValue(const CsValue&) = delete;
  CsValue& operator=(const CsValue&) = delete;
  ~CsValue();

  Node node;

  // The alternative when the value holds it, else null.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&node);
  }
  template <class T>
  T* get() {
    return std::get_if<T>(&node);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(node);
  }
};

// What an evaluation gives: a value, or a one-sentence message (no final full stop) saying why
// the expression cannot be read.
class EvalResult {
 public:
  EvalResult(CsValue value);  // NOLINT(implicit)
  static EvalResult failure(std::string message);
  EvalResult(EvalResult&&) noexcept;
  EvalResult& operator=(EvalResult&&) noexcept;
  EvalResult(const EvalResult&) = delete;
  EvalResult& operator=(const EvalResult&) = delete;
  ~EvalResult();

  bool ok() const { return state_.index() == 0; }
  CsValue& value() { return std::get<0>(state_); }
  const CsValue& value() const { return std::get<0>(state_); }
  const std::string& message() const { return std::get<1>(state_); }
  // The value when there is one, else null.
  const CsValue* value_if() const { return std::get_if<0>(&state_); }

 private:
  EvalResult() = default;
  std::variant<CsValue, std::string> state_;
};

// The words for a value inside messages: "the string \"a\"", "`true`", "the number 1",
// "`null`", "the type `Ns.T`", "the assembly `A`", "a list", "a tuple", "the chain `...`",
// "an instance of `Ns.T`", "`Name.Member`", "the names of the types `...` selects", "the names
// of the types of a selection".
std::string describe_cs_value(const CsValue& value);

// Deep copies that share nothing with the original.
CsValue clone_cs_value(const CsValue& value);
EvalResult clone_eval_result(const EvalResult& result);
ChainValue clone_chain_value(const ChainValue& chain);
CsTypeName clone_cs_type_name(const CsTypeName& type);

}  // namespace aw::cli
