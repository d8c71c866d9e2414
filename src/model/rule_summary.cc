// Readers of the rule summary and size statistics records.
#include "model/rule_summary.h"

namespace aw::model {

bool read_rule_summary(JsonReader& in, RuleSummary& out) {
  return read_json(in, out);
}

bool read_optional_experimental_stats(JsonReader& in, std::optional<ExperimentalStats>& out) {
  return read_json(in, out);
}

}  // namespace aw::model
