// The merge of the per-file code records of one extraction into its code layer: names resolved
// across files through imports and exports, base chains, the declaring types of calls, member
// dependencies gathered onto their types, canonical order.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "extract-ts/file_code.h"
#include "model/code_layer.h"

namespace aw::ts {

// The code layer of `records` (in extraction order; a later record of the same file serves
// name resolution). Each element is built once, in its place, taking its record's shared
// texts. Every name is resolved first; each record's types, references and exports are then
// freed before the room of the members is touched, and its members as soon as they are placed.
// The per-file and per-call steps run on the shared pool; the result does not depend on the
// number of threads. Never fails.
model::CodeLayer merge_packed_code_layer(std::vector<PackedFileCode> records);

// The records of a merge, each where its owner holds it: the merge consumes them in place, so
// that they are not moved into a list of their own first.
class FileCodes {
 public:
  explicit FileCodes(std::vector<PackedFileCode*> records) : records_(std::move(records)) {}
  std::size_t size() const { return records_.size(); }
  PackedFileCode& operator[](std::size_t i) const { return *records_[i]; }

 private:
  std::vector<PackedFileCode*> records_;
};

// The same over records held elsewhere, which it leaves empty.
model::CodeLayer merge_file_codes(const FileCodes& records);
// The same over records as the walk gives them.
model::CodeLayer merge_js_code_layer(std::vector<FileCode> records);

// Drops from a record what only a record kept for a later run reads, never the merge: the
// pending dependencies on names the file does not bind (they never resolve) and the specifiers
// (their resolutions stay in `resolved`). Frees the room they took.
void drop_unmerged_parts(FileCode& code);

}  // namespace aw::ts
