// Reading a kept evaluation's body with its long lists on the data-parallel pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "cli/run/reporting.h"

namespace aw::cli::cache {

// Whether the code layer's types and members of a kept body are read: a run whose readers take
// nothing of them (its report reads no code layer and no server takes the document) leaves
// them empty, since they are nine tenths of the body.
enum class CodeLists : std::uint8_t { kRead, kLeftUnread };

// Reads the compact JSON text of a verdict as model::read_json_bytes<run::Verdict> does, with
// the elements of the document's modules and of its code layer's types and members read on the
// pool. Whenever the text is not the plain layout this program writes (keys given twice or
// holding an escape, nesting near the reader's bound, an element that does not read alone) the
// whole text is read on the calling thread instead, so the outcome and any error are exactly
// the whole reader's.
// With kLeftUnread and the plain layout, the code layer's types and members are not read and
// stay empty; the rest is read as with kRead. Any other layout is read whole, lists and all.
Result<run::Verdict> read_verdict_body(std::string_view bytes, CodeLists code = CodeLists::kRead);

// The reading on the pool alone: none whenever read_verdict_body reads the whole text instead.
std::optional<run::Verdict> read_verdict_body_in_parallel(std::string_view bytes,
                                                          CodeLists code = CodeLists::kRead);

}  // namespace aw::cli::cache
