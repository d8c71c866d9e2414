// Fuzzes the eslint importer's text stages: the sandbox script builder on any text, and the
// entries walk and translation on any JSON value (the loaded YAML text must load back).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "cli/commands/import/eslint.h"
#include "config/yaml_value.h"
#include "model/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::cli;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)build_eslint_sandbox_script(text, aw::config::js::ModuleKind::kEsModule, "f");
  (void)build_eslint_sandbox_script(text, aw::config::js::ModuleKind::kCommonJs, "f");
  aw::Result<aw::model::JsonValue> value = aw::model::parse_json(text);
  if (!value.has_value()) {
    return 0;
  }
  EslintImportContext context{"f", "/repo", "web", 0};
  const std::string yaml =
      write_yaml_document(translate_eslint_entries(eslint_entries(*value), context));
  AW_CHECK(aw::config::yaml_to_json_value(yaml).has_value());
  return 0;
}
