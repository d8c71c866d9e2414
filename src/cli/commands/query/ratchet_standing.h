// Where one ratchet stands: its count in the graph against the ceiling of its budget file.
#pragma once

#include "cli/run_context.h"
#include "config/ratchet.h"
#include "model/graph_document.h"
#include "model/json_value.h"

namespace aw::cli {

// {name, count, ceiling, headroom} when the budget was read (headroom negative above the
// ceiling), else {name, count, ceiling: null, error}. Never fails.
model::JsonValue ratchet_standing_to_value(const RunContext& context,
                                           const config::Ratchet& ratchet,
                                           const model::GraphDocument& document);

// ceiling - count as a JSON integer, exact over the whole unsigned range of both.
model::JsonValue headroom_value(std::uint64_t ceiling, std::uint64_t count);

}  // namespace aw::cli
