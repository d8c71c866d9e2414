// The architecture diff's JSON writer.
#include "report/read/diff_json.h"

namespace aw::report {

Result<std::string> write_architecture_diff_json(const ArchitectureDiff& diff) {
  std::string out;
  AW_TRY(model::append_json(out, diff, model::JsonStyle::kPretty));
  out += '\n';
  return out;
}

}  // namespace aw::report
