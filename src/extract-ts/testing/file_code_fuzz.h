// The kept-record checks shared by the fuzz target and the replay of its corpus. The first byte
// picks what the rest is: a kept value (JSON text) that the readers must read alike in both
// forms and, when it reads, write back into a value that reads to the same record; or a source
// whose walked record must read back equal after it is written.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/utf8.h"
#include "extract-ts/code_layer_walk.h"
#include "extract-ts/file_code_json.h"
#include "extract-ts/file_code_read.h"
#include "extract-ts/pipeline.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::ts::testing {

inline void kept_check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// The record must survive writing and reading back, and packing and unpacking.
inline void kept_round_trip(const FileCode& code) {
  auto value = file_code_to_value(code);
  kept_check(value.has_value());
  auto again = file_code_from_value_ref(*value);
  kept_check(again.has_value() && file_code_equal(*again, code));
  auto text = model::write_json_value(*value, model::JsonStyle::kCompact);
  kept_check(text.has_value());
  auto straight = file_code_from_text(*text);
  kept_check(straight.has_value() && file_code_equal(*straight, code));
  kept_check(file_code_equal(unpack_file_code(pack_file_code(code)), code));
}

inline void file_code_fuzz_one(std::string_view input) {
  if (input.empty()) {
    return;
  }
  const unsigned char pick = static_cast<unsigned char>(input[0]);
  std::string_view text = input.substr(1);
  if ((pick & 1) == 0) {
    auto value = model::parse_json(text, model::JsonInput::kBytes);
    auto straight = file_code_from_text(text);
    if (!value) {
      kept_check(!straight.has_value());
      return;
    }
    auto borrowed = file_code_from_value_ref(*value);
    kept_check(straight.has_value() == borrowed.has_value());
    kept_check(!straight || file_code_equal(*straight, *borrowed));
    auto consumed = file_code_from_value(*value);
    kept_check(borrowed.has_value() == consumed.has_value());
    KeptFileCode kept = read_kept_file_code(std::optional<std::optional<model::JsonValue>>(*value));
    if (!borrowed) {
      kept_check(borrowed.error().message == consumed.error().message);
      kept_check(std::holds_alternative<UnreadableKeptRecord>(kept));
      return;
    }
    kept_check(file_code_equal(*borrowed, *consumed));
    kept_check(std::holds_alternative<FileCode>(kept) &&
               file_code_equal(std::get<FileCode>(kept), *borrowed));
    kept_round_trip(*borrowed);
    return;
  }
  SourceType type;
  type.language = static_cast<SourceLanguage>((pick >> 1) % 3);
  type.jsx = (pick & 8) != 0 ? Jsx::kOn : Jsx::kOff;
  // Sources are read as UTF-8, with any other bytes replaced, before they are parsed.
  const std::string source = base::is_valid_utf8(text) ? std::string(text) : base::utf8_lossy(text);
  ParseTree tree = parse_source(source, type);
  auto code = build_file_code(tree, type, "src/fuzz.ts");
  kept_check(code.has_value());
  kept_round_trip(*code);
}

}  // namespace aw::ts::testing
