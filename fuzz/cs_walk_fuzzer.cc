// Fuzzes the C# decode, parse and walk: arbitrary bytes never crash, and the facts keep their
// invariants (indexes inside their lists, positions from 1) and survive a kept record.
#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "extract-dotnet/source/mod.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TSParser* parser = std::get<TSParser*>(aw::dotnet::make_cs_parser());
  auto facts = aw::dotnet::facts_of_bytes(
      parser, std::string_view(reinterpret_cast<const char*>(data), size));
  auto* f = std::get_if<aw::dotnet::FileFacts>(&facts);
  if (f == nullptr) {
    return 0;
  }
  if (f->scopes.empty()) {
    std::abort();
  }
  for (const auto& r : f->references) {
    if (r.scope >= f->scopes.size() || (r.enclosing && *r.enclosing >= f->declarations.size()) ||
        r.line == 0 || r.column == 0 || r.segments.empty()) {
      std::abort();
    }
  }
  for (const auto& c : f->calls) {
    if (c.scope >= f->scopes.size() || (c.enclosing && *c.enclosing >= f->declarations.size()) ||
        c.name.empty()) {
      std::abort();
    }
  }
  aw::dotnet::Kept kept;
  kept.facts = *f;
  auto back = aw::dotnet::read_kept_text(aw::dotnet::write_kept_record(kept).value());
  if (!back || back->facts != *f) {
    std::abort();
  }
  return 0;
}
