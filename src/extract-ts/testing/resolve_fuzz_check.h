// The checks that the fuzz target of the tsconfig reader and the package.json reader makes on
// one input; the corpus replay test makes the same.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "extract-ts/package_json.h"
#include "extract-ts/resolve_module.h"
#include "model/json_reader.h"

namespace aw::ts::testing {

template <class Expect>
void check_config_text(std::string_view text, Expect&& expect) {
  // Comment stripping keeps every byte's place and every line end, and leaves text that already
  // is plain JSON as it is.
  const std::string stripped = strip_json_comments(text);
  expect(stripped.size() == text.size());
  for (std::size_t i = 0; i < text.size() && i < stripped.size(); ++i) {
    if (text[i] == '\n') {
      expect(stripped[i] == '\n');
    }
  }
  auto plain = model::parse_json(text, model::JsonInput::kBytes);
  if (plain.has_value()) {
    expect(stripped == text);
  }
  // A stripped text that reads as JSON is final. (One that does not may change again: of two
  // commas before a bracket only the last goes, and the text stays invalid either way.)
  if (model::parse_json(stripped, model::JsonInput::kBytes).has_value()) {
    expect(strip_json_comments(stripped) == stripped);
  }
  // The manifest reader accepts only what the JSON reader accepts, with each key once.
  auto manifest = parse_package_manifest(text);
  if (manifest.has_value()) {
    expect(manifest->is_object());
    expect(plain.has_value() && plain->is_object());
    std::set<std::string> keys;
    for (const auto& m : manifest->as_object()) {
      expect(keys.insert(std::string(m.key())).second);
    }
    if (plain.has_value() && plain->is_object()) {
      std::set<std::string> plain_keys;
      for (const auto& m : plain->as_object()) {
        plain_keys.insert(std::string(m.key()));
      }
      expect(plain_keys == keys);
    }
  }
}

}  // namespace aw::ts::testing
