// Writers of the summary's parts that documents other than the result document share.
#include "model/summary.h"

namespace aw::model {

// `out` is appended to and not cleared, so a caller can build a larger text around the value, or
// must clear the string between calls; the returned Status has to be checked before the text is
// used.
Status cli_write_receipt_json(std::string& out, const Receipt& receipt) {
  return append_json(out, receipt, JsonStyle::kCompact);
}

Status cli_write_sidecar_receipt_json(std::string& out, const SidecarReceipt& sidecar) {
  return append_json(out, sidecar, JsonStyle::kCompact);
}

Status cli_write_vacuous_rule_list_json(std::string& out, const std::vector<VacuousRule>& rules) {
  return append_json(out, rules, JsonStyle::kCompact);
}

Status cli_write_ratchet_result_list_json(std::string& out,
                                          const std::vector<RatchetResult>& results) {
  return append_json(out, results, JsonStyle::kCompact);
}

// Style and nesting depth come from the caller's `w`, so the summary can sit inside a larger
// document; there is no Status to check here.
void cli_write_summary_json_pretty(JsonTextWriter& w, const Summary& summary) {
  JsonCodec<Summary>::write(w, summary);
}

JsonValue cli_summary_to_value(const Summary& summary) {
  return to_json_value(summary);
}

JsonValue cli_receipt_map_to_value(const ReceiptMap& inspected) {
  return to_json_value(inspected);
}

JsonValue cli_vacuous_rule_list_to_value(const std::vector<VacuousRule>& rules) {
  return to_json_value(rules);
}

}  // namespace aw::model
