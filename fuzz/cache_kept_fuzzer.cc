// Fuzzes the readers of the kept extraction file: the first value as Parts, the rest as the
// per-file states joined to it. No input crashes them, and parts that read are written to text
// that reads back as the same parts with the same states (a TypeScript code layer kept in the
// states aside).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/cache/kept.h"
#include "cli/cache/testing/cache_bytes.h"
#include "model/json_reader.h"
#include "model/record_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace aw::cli::cache;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  aw::model::JsonReader in(bytes, aw::model::JsonInput::kBytes);
  KeptExtractions kept;
  if (!aw::model::read_json(in, kept.parts)) {
    return 0;
  }
  // The input outlives every use of the states read from it.
  kept.rest = bytes.substr(in.offset());
  StatesRead states = read_kept_states(std::move(kept));
  if (!states.parts) {
    return 0;
  }
  Parts parts = std::move(*states.parts);
  auto text = kept_extraction_text(parts);
  if (!text) {
    return 0;  // a text that is not UTF-8 in a warning path, refused by the writer
  }
  aw::model::JsonReader again(*text, aw::model::JsonInput::kBytes);
  KeptExtractions back;
  if (!aw::model::read_json(again, back.parts)) {
    std::abort();
  }
  back.rest = std::string_view(*text).substr(again.offset());
  StatesRead back_states = read_kept_states(std::move(back));
  if (!back_states.parts) {
    std::abort();
  }
  // A TypeScript code layer that the states can give back is written into them, not into the
  // parts: the parts read back without it and say so.
  Parts expected = parts;
  expected.typescript_code_in_states = false;
  if (back_states.parts->typescript_code_in_states && expected.typescript) {
    expected.typescript->code.reset();
    expected.typescript_code_in_states = true;
  }
  if (!(*back_states.parts == expected)) {
    std::abort();
  }
  return 0;
}
