// Fuzzes the code layer builder: any bytes that load as a type model give a code layer and module
// edges, never a crash, whatever the handles, rows and signatures of the model say.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "extract-dotnet/assembly/loader.h"
#include "extract-dotnet/codelayer/builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::dotnet;
  auto model = load_type_model(Bytes(data, size));
  if (!model) {
    return 0;
  }
  TypeIndex index = build_type_index({std::cref(*model)});
  AssemblyCodeInput input;
  input.model = &*model;
  std::vector<AssemblyCodeInput> inputs{input};
  CodeLayerBuild build = build_code_layer(index, inputs);
  // The same model once more under a namespace filter, selecting a part of it.
  inputs[0].namespaces = std::vector<std::string>{"A"};
  build = build_code_layer(index, inputs);
  return 0;
}
