// Fuzzes the JSON literals init writes into YAML: every text, written as a literal, reads back
// through the YAML reader as the same text (or as the text with bytes that are not UTF-8
// replaced), and a known-violation entry holding it does too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/utf8.h"
#include "cli/commands/author/init_text.h"
#include "config/yaml_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string want = aw::base::utf8_lossy(text);
  aw::Result<aw::model::JsonValue> read =
      aw::config::yaml_to_json_value("k: " + aw::cli::yaml_json_literal(text) + "\n");
  if (!read.has_value()) {
    std::fprintf(stderr, "%s\n", read.error().message.c_str());
  }
  AW_CHECK(read.has_value());
  AW_CHECK(read->find("k") != nullptr && read->find("k")->as_string() == want);

  aw::model::JsonObject entry;
  entry.append_new("from", aw::model::JsonValue(want));
  const std::string line =
      "- " + aw::cli::yaml_compact_json(aw::model::JsonValue(std::move(entry))) + "\n";
  aw::Result<aw::model::JsonValue> list = aw::config::yaml_to_json_value(line);
  AW_CHECK(list.has_value() && list->is_array());
  AW_CHECK(list->as_array().at(0).find("from")->as_string() == want);
  return 0;
}
