// Readers and writers of violations outside a whole document.
#include "model/violation.h"

namespace aw::model {

bool read_violation(JsonReader& in, Violation& out) {
  return read_json(in, out);
}

Status cli_write_violation_list_json(std::string& out, const std::vector<Violation>& violations) {
  return append_json(out, violations, JsonStyle::kCompact);
}

Result<std::string> cli_violation_list_to_json_bytes(const std::vector<Violation>& violations) {
  return write_json(violations, JsonStyle::kCompact);
}

}  // namespace aw::model
