// Fuzzes the assembly reader: any bytes give a type model and an outline, or a labelled fault,
// never a crash; the model's names render within their bounds.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "extract-dotnet/assembly/loader.h"
#include "extract-dotnet/assembly/outline.h"
#include "extract-dotnet/assembly/type_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::dotnet;
  Bytes bytes(data, size);
  auto model = load_type_model(bytes);
  auto outline = read_assembly_outline(bytes);
  if (!model) {
    return 0;
  }
  TypeIndex index = build_type_index({std::cref(*model)});
  GenericContext context;
  for (const TypeDefinition& t : model->types) {
    for (const MethodDefinition& m : t.methods) {
      RenderBudget budget;
      render_signature_type_name(index, 0, m.signature.return_type, context, NameForm::kDisplay, 0,
                                 budget);
    }
  }
  for (std::uint32_t row = 1; row <= model->type_specs.size(); ++row) {
    RenderBudget budget;
    render_type_handle_name(index, 0, row, 0x1B, context, NameForm::kMetadata, 0, budget);
  }
  TypeModel slim = slim_type_model(std::move(*model));
  return 0;
}
