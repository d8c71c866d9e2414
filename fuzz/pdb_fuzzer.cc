// Fuzzes the portable PDB reader: documents, sequence points of every method row and the type
// documents, from any bytes, never crash.
#include <cstddef>
#include <cstdint>

#include "extract-dotnet/assembly/pdb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::dotnet;
  auto md = read_metadata(Bytes(data, size), true);
  if (!md) {
    return 0;
  }
  auto names = read_document_names(*md);
  auto types = read_type_definition_documents(*md);
  std::uint32_t rows = md->tables.row_counts[table::kMethodDebugInformation];
  for (std::uint32_t r = 0; r <= rows + 1 && r < 4096; ++r) {
    auto points = read_sequence_points(*md, r);
    auto first = read_first_sequence_point(*md, r);
    if (points && first) {
      AW_CHECK(points->empty() == !first->has_value());
    }
  }
  return 0;
}
