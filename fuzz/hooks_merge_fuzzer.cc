// Fuzzes the merges of `hooks install`: any JSON value is merged or refused without a crash; a
// merged value keeps every key it had, in order, and merging it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/commands/hooks_merge.h"
#include "model/json_reader.h"

namespace {

void check_merge(const aw::model::JsonValue& input,
                 std::optional<aw::cli::MergeRefusal> (*merge)(aw::model::JsonValue&)) {
  aw::model::JsonValue once = input;
  if (merge(once)) {
    if (!(once == input)) {
      std::abort();  // a refused value is left as it was
    }
    return;
  }
  const aw::model::JsonObject& before = input.as_object();
  const aw::model::JsonObject& after = once.as_object();
  if (after.size() < before.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before.at(i).key() != after.at(i).key()) {
      std::abort();
    }
  }
  aw::model::JsonValue twice = once;
  if (merge(twice) || !(twice == once)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto value = aw::model::parse_json(bytes);
  if (!value) {
    return 0;
  }
  check_merge(*value, &aw::cli::merge_claude_hooks);
  check_merge(*value, &aw::cli::merge_mcp_server);
  return 0;
}
