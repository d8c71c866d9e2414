// The JSON value in which a module's FileCode is kept between runs. Pending records write every
// key (empty lists as [], an absent base or member as null); the element records inside them
// keep the keys and omission rules of the result document's code layer.
#pragma once

#include "base/result.h"
#include "extract-ts/file_code.h"
#include "model/json_value.h"

namespace aw::ts {

model::JsonValue name_reference_to_value(const NameReference& reference);
model::JsonValue imported_name_to_value(const ImportedName& imported);
model::JsonValue export_entry_to_value(const ExportEntry& entry);

// Never fails for records the walk builds.
Result<model::JsonValue> file_code_to_value(const FileCode& code);
// The same value as for the record it was packed from.
Result<model::JsonValue> file_code_to_value(const PackedFileCode& code);

}  // namespace aw::ts
