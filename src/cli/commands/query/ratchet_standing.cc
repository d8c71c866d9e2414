// The ratchet standing that `summary` and `impact` show.
#include "cli/commands/query/ratchet_standing.h"

#include <cstdint>
#include <limits>

#include "cli/run/ratchets.h"

namespace aw::cli {

// Reports one ratchet as a JSON object: the edges counted in the graph, the ceiling read from its
// budget file, and the headroom, ceiling minus count, which turns negative once the count passes
// the ceiling.
model::JsonValue headroom_value(std::uint64_t ceiling, std::uint64_t count) {
  if (ceiling >= count) {
    return model::JsonValue(ceiling - count);
  }
  // Subtracting the smaller from the larger keeps the unsigned result from wrapping: ceiling 5 and
  // count 8 give excess 3, returned as -3.
  const std::uint64_t excess = count - ceiling;
  constexpr std::uint64_t kLargestNegated =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  // At 2^63 the negation below would overflow, so that excess must leave here.
  if (excess >= kLargestNegated) {
    // Below the signed range: the smallest integer the document can hold.
    return model::JsonValue(std::numeric_limits<std::int64_t>::min());
  }
  return model::JsonValue(-static_cast<std::int64_t>(excess));
}

model::JsonValue ratchet_standing_to_value(const RunContext& context,
                                           const config::Ratchet& ratchet,
                                           const model::GraphDocument& document) {
  const std::uint64_t count = run::count_ratchet_edges(document, ratchet);
  Result<std::uint64_t> ceiling = run::read_budget_file(context, ratchet.budget);
  model::JsonObject standing;
  standing.append_new("name", model::JsonValue(ratchet.name));
  standing.append_new("count", model::JsonValue(count));
  if (ceiling.has_value()) {
    standing.append_new("ceiling", model::JsonValue(*ceiling));
    standing.append_new("headroom", headroom_value(*ceiling, count));
  } else {
    // An unreadable budget doesn't fail the call: count stays, ceiling is null, and error replaces
    // headroom.
    standing.append_new("ceiling", model::JsonValue(nullptr));
    standing.append_new("error", model::JsonValue(ceiling.error().message));
  }
  return model::JsonValue(std::move(standing));
}

}  // namespace aw::cli
