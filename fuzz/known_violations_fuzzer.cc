// Fuzzes the reader of known-violations files: every text is refused with a message or read into
// entries that, written back as the baseline command writes them, read again the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/known_violations_file.h"
#include "config/parts_to_value.h"
#include "model/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entries = config::parse_known_violations("k.json", text);
  if (!entries.has_value()) {
    AW_CHECK(!entries.error().message.empty());
    return 0;
  }
  model::JsonArray written;
  for (const config::KnownViolation& entry : *entries) {
    config::KnownViolation plain = entry;
    plain.extra = {};
    written.push_back(config::cli_known_violation_to_value(plain));
  }
  Result<std::string> json =
      model::write_json_value(model::JsonValue(std::move(written)), model::JsonStyle::kPretty);
  if (!json.has_value()) {
    return 0;  // a text that is not valid UTF-8
  }
  auto again = config::parse_known_violations("k.json", *json);
  AW_CHECK(again.has_value());
  AW_CHECK(again->size() == entries->size());
  for (std::size_t i = 0; i < again->size(); ++i) {
    config::KnownViolation plain = (*entries)[i];
    plain.extra = {};
    AW_CHECK((*again)[i] == plain);
  }
  return 0;
}
