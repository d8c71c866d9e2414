// Fuzzes the signature decoders and the type-name renderer on any blob.
#include <cstddef>
#include <cstdint>

#include "extract-dotnet/assembly/type_name.h"

// The same bytes are tried as each kind of signature in turn; a failed decode skips only its own
// rendering, and the later decoders still run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::dotnet;
  Bytes blob(data, size);
  TypeModel model;
  // The index is built over a reference to the model, so the model is declared first and outlives
  // it.
  TypeIndex index = build_type_index({std::cref(model)});
  GenericContext context{"Owner", {"T"}, "M", {"A"}};
  auto render = [&](const SignatureType& t) {
    // A new budget for each type, so one rendering leaves the next unaffected.
    RenderBudget budget;
    render_signature_type_name(index, 0, t, context, NameForm::kMetadata, 0, budget);
    std::vector<TypeHandle> handles;
    collect_type_handles(t, handles);
  };
  if (auto t = decode_field_signature(blob)) {
    render(*t);
  }
  ByteCursor c{blob, "method signature", 0};
  if (auto m = decode_method_signature(c, 0)) {
    render(m->return_type);
    for (const auto& p : m->parameters) {
      render(p);
    }
  }
  (void)decode_property_signature(blob);
  (void)decode_local_variable_signature(blob);
  (void)decode_method_spec_blob(blob);
  // A separate cursor starts at 0 again, wherever the method decoder stopped.
  ByteCursor spec{blob, "type spec", 0};
  if (auto t = decode_signature_type(spec, 0)) {
    render(*t);
  }
  return 0;
}
