// Reading a kept FileCode back from its JSON value. Every record is taken in its object form
// or positionally as an array in key order; a value that does not read gives one error and no
// record. Nothing here is ever shown to the user: a kept record that does not read only means
// that the file is processed afresh.
#pragma once

#include <string_view>
#include <variant>

#include "base/result.h"
#include "extract-ts/file_code.h"
#include "model/json_value.h"

namespace aw::ts {

// Borrowing form: the value stays with its owner.
Result<FileCode> file_code_from_value_ref(const model::JsonValue& value);
// Consuming form: same results and errors; the value is released whatever the outcome.
Result<FileCode> file_code_from_value(model::JsonValue value);
// From a record's kept JSON text, read straight into the record when the text has the form the
// writer gives it; the same results as parsing the text and reading the value.
Result<FileCode> file_code_from_text(std::string_view bytes);
Result<NameReference> name_reference_from_value_ref(const model::JsonValue& value);

// The three outcomes of reading one file's kept entry.
struct NoKeptRecord {};
struct UnreadableKeptRecord {};
using KeptFileCode = std::variant<NoKeptRecord, UnreadableKeptRecord, FileCode>;

// `entry` is the kept entry of the file (none without one; an entry may hold no value). The
// reader's error is discarded; the run goes on.
KeptFileCode read_kept_file_code(const std::optional<std::optional<model::JsonValue>>& entry);

}  // namespace aw::ts
