// Fuzzes the assembly reader: any bytes give a type model and an outline, or a labelled fault,
// never a crash; the model's names render within their bounds, and its types' kinds, elements,
// method texts and body references are worked out.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "extract-dotnet/assembly/body_references.h"
#include "extract-dotnet/assembly/loader.h"
#include "extract-dotnet/assembly/outline.h"
#include "extract-dotnet/assembly/type_name.h"
#include "extract-dotnet/codelayer/element_edges.h"
#include "extract-dotnet/codelayer/identity.h"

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
  std::vector<AssemblyDebugData> debug(1);  // no PDB data
  for (const TypeDefinition& t : model->types) {
    (void)classify_type_kind(index, 0, t);
    (void)referenced_type_element(index, 0, t.full_name);
    for (const MethodDefinition& m : t.methods) {
      (void)method_display_name(index, 0, t, m);
      (void)collect_body_references(index, debug, 0, t, m);
    }
  }
  TypeModel slim = slim_type_model(std::move(*model));
  return 0;
}
