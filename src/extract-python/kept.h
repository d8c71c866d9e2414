// What a Python run keeps of each analysed file between runs: its code layer and the modules
// outside the collected files that its dependencies point to, as an in-memory JSON value, and
// the readers that turn such a value back into records. A value that does not read is never an
// error of the run: the caller analyses the file afresh.
#pragma once

#include <optional>
#include <vector>

#include "base/result.h"
#include "model/code_layer.h"
#include "model/json_value.h"
#include "model/module.h"

namespace aw::py {

struct PythonKept {
  model::CodeLayer code;
  std::vector<model::Module> targets;

  static constexpr std::string_view kName = "PythonKept";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("code", self.code);
    v.field("targets", self.targets);
  }
  friend bool operator==(const PythonKept&, const PythonKept&) = default;
};

// The kept value: {"code": {...}, "targets": [...]}, keys in the result document's order and
// with its omissions. Never fails.
model::JsonValue python_kept_to_value(const PythonKept& kept);

// The readers; each consumes its value and stops at the first fault with the document reader's
// message ("missing field `x`", "unknown field `x`, expected ...", "invalid type: ...").
Result<PythonKept> python_kept_from_value(model::JsonValue value);
// The same from a value left as it is, for a reader that does not own it.
Result<PythonKept> python_kept_from_value_of(const model::JsonValue& value);
// The records of a value that stands exactly as python_kept_to_value writes them, read without
// a copy; none for any other value, even one that reads. A kept value that passes can be
// carried into the next run as it is, since writing its records again gives the same value.
std::optional<PythonKept> python_kept_as_written(const model::JsonValue& value);
Result<model::CodeLayer> code_layer_from_value(model::JsonValue value);
Result<std::vector<model::Module>> module_list_from_value(model::JsonValue value);
Result<model::Module> python_module_from_value(model::JsonValue value);

}  // namespace aw::py
