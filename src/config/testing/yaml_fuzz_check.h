// The check the YAML fuzzer and its corpus replay share: any text either fails with a message
// or converts into a value whose JSON text, and whose YAML text, read back to the same value.
#pragma once

#include <string_view>

#include "config/yaml_value.h"
#include "config/yaml_writer.h"
#include "model/json_reader.h"
#include "model/json_writer.h"

namespace aw::config::testing {

template <class Check>
void check_yaml_input(std::string_view input, Check check) {
  Result<model::JsonValue> v = yaml_to_json_value(input);
  if (!v.has_value()) {
    check(!v.error().message.empty());
    return;
  }
  Result<std::string> text = model::write_json_value(*v, model::JsonStyle::kCompact);
  check(text.has_value());
  if (text.has_value()) {
    Result<model::JsonValue> back = model::parse_json(*text);
    check(back.has_value() && *back == *v);
  }
  Result<std::string> yaml = write_yaml_value(*v);
  check(yaml.has_value());
  if (yaml.has_value()) {
    Result<model::JsonValue> back = yaml_to_json_value(*yaml);
    check(back.has_value() && *back == *v);
  }
}

}  // namespace aw::config::testing
