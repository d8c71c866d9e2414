// Reading the known-violations file.
#include "config/known_violations_file.h"

#include <fmt/format.h>

#include "base/confined_write.h"
#include "base/file_io.h"
#include "base/utf8.h"
#include "config/configuration_error.h"
#include "model/json_reader.h"

namespace aw::config {

// Loads known violations in stages, each with its own message: the confined read, the UTF-8 check,
// then parse_known_violations for the JSON syntax, the array shape and the entries. The first
// stage that fails ends the load, so a caller gets the whole list or one error.
Result<std::vector<KnownViolation>> read_known_violations_file(const std::string& path,
                                                               const std::string& cwd) {
  Result<std::string> text = base::read_confined_file(cwd, path);
  if (!text) {
    return unreadable_error(path,
                            fmt::format("{}; write one with `archwarden baseline`", text.error().message));
  }
  if (!base::is_valid_utf8(*text)) {
    return unreadable_error(
        path, "stream did not contain valid UTF-8; write one with `archwarden baseline`");
  }
  return parse_known_violations(path, *text);
}

Result<std::vector<KnownViolation>> parse_known_violations(std::string_view path,
                                                           std::string_view text) {
  Result<model::JsonValue> value = model::parse_json(text);
  if (!value) {
    return unparsable_error(path, value.error().message);
  }
  if (!value->is_array()) {
    return invalid_configuration(
        fmt::format("{}: a known-violations file is a JSON array of entries (write one with "
                    "`archwarden baseline`)",
                    path));
  }
  // The list reader consumes the value, hence the move. Its message does not name the file, so the
  // path is put in front here: `[{"rule":{}}]` ends in "an entry is malformed: missing field
  // `name`".
  Result<std::vector<KnownViolation>> entries = known_violations_from_value(std::move(*value));
  if (!entries) {
    return invalid_configuration(
        fmt::format("{}: an entry is malformed: {}", path, entries.error().message));
  }
  return std::move(*entries);
}

}  // namespace aw::config
