// The command layer's root readers and the graph assembly's read-back of filtered modules.
#include "cli/read/result_readers.h"

#include <fmt/format.h>

#include <utility>

#include "cli/read/cache_documents.h"
#include "model/record.h"

namespace aw::cli {

// Binds each named reader to the framework call for its kind of input, so text, bytes and parsed
// values share one record description and errors travel back unchanged in the Result. The
// exception is the read-back of filtered modules, which loops over cli_module_from_value and
// rewords the first failure.
Result<model::GraphDocument> cli_read_graph_document_from_str(std::string_view text) {
  return model::read_graph_document_from_str(text);
}

Result<model::GraphDocument> cli_read_graph_document_from_slice(std::string_view bytes) {
  return model::read_graph_document_from_bytes(bytes);
}

Result<LightGraph> cli_read_light_graph_from_str(std::string_view text) {
  return model::read_json_text<LightGraph>(text);
}

Result<model::Dependency> cli_dependency_from_value(model::JsonValue value) {
  return model::read_json_value<model::Dependency>(std::move(value));
}

Result<model::Module> cli_read_module_from_str(std::string_view text) {
  return model::read_json_text<model::Module>(text);
}

Result<model::Module> cli_read_module_from_slice(std::string_view bytes) {
  return model::read_json_bytes<model::Module>(bytes);
}

Result<model::Dependency> cli_read_dependency_from_str(std::string_view text) {
  return model::read_json_text<model::Dependency>(text);
}

Result<model::Dependency> cli_read_dependency_from_slice(std::string_view bytes) {
  return model::read_json_bytes<model::Dependency>(bytes);
}

Result<std::vector<model::Module>> cli_read_back_filtered_modules(
    std::vector<model::JsonValue> values) {
  std::vector<model::Module> modules;
  modules.reserve(values.size());
  for (model::JsonValue& value : values) {
    // Each value is moved from, so whether the loop finishes or stops early, the elements visited
    // so far must not be used again.
    Result<model::Module> module = cli_module_from_value(std::move(value));
    if (!module.has_value()) {
      // The modules already read are discarded with the local vector. fmt::runtime turns off the
      // compile-time check of the text, so kModuleReadBackText must keep exactly one placeholder
      // for this one argument.
      return fail(ErrorKind::kInternal,
                  fmt::format(fmt::runtime(kModuleReadBackText), module.error().message));
    }
    modules.push_back(std::move(*module));
  }
  return modules;
}

Result<Pointer> cli_read_pointer_from_slice(std::string_view bytes) {
  return model::read_json_bytes<Pointer>(bytes);
}

Result<RenderedEntry> cli_read_rendered_entry_from_slice(std::string_view bytes) {
  return model::read_json_bytes<RenderedEntry>(bytes);
}

// The optional is the root type itself, so a document that is just `null` reads as an empty
// optional and not as an error.
Result<std::optional<model::Extraction>> cli_read_optional_extraction_from_slice(
    std::string_view bytes) {
  return model::read_json_bytes<std::optional<model::Extraction>>(bytes);
}

}  // namespace aw::cli
