// The failure sentences of the value readers.
#include "rules/value_errors.h"

#include <array>

namespace aw::rules {

namespace {
Error text_error(std::string message) {
  return Error{ErrorKind::kInvalidInput, std::move(message), {}};
}
}  // namespace

std::string_view date_fault_text(DateFault fault) {
  switch (fault) {
    case DateFault::kOutOfRange:
      return "input is out of range";
    case DateFault::kImpossible:
      return "no possible date and time matching input";
    case DateFault::kNotEnough:
      return "input is not enough for unique date and time";
    case DateFault::kInvalid:
      return "input contains invalid characters";
    case DateFault::kTooShort:
      return "premature end of input";
    case DateFault::kTooLong:
      return "trailing input";
    case DateFault::kBadFormat:
      return "bad or unsupported format string";
  }
  return "input contains invalid characters";
}

Error rules_json_error_custom(std::string_view message) {
  return text_error(std::string(message));
}

Error rules_json_error_text(std::string text) {
  return text_error(std::move(text));
}

Error rules_json_error_invalid_word(const model::InvalidWord& word) {
  return text_error(word.message());
}

Error rules_json_error_from_date_parse(DateFault fault) {
  return text_error(std::string(date_fault_text(fault)));
}

Error rules_json_error_from_nested(const Error& nested) {
  return text_error(nested.text());
}

Error rules_json_error_from_nested(const model::JsonError& nested) {
  return text_error(nested.text());
}

Error rules_json_error_invalid_type(const model::JsonValue& found, std::string_view expectation) {
  return text_error(model::invalid_type_message(model::found_text(found), expectation));
}

Error rules_json_error_invalid_type_owned(model::JsonValue found, std::string_view expectation) {
  return rules_json_error_invalid_type(found, expectation);
}

Error rules_json_error_unknown_field(std::string_view key,
                                     std::span<const std::string_view> accepted) {
  return text_error(model::unknown_field_message(key, model::name_list(accepted)));
}

Error rules_json_error_invalid_length(std::size_t count, std::string_view length_text) {
  return text_error(model::invalid_length_message(count, length_text));
}

Error rules_json_error_unknown_scope(std::string_view word) {
  static constexpr std::array<std::string_view, 3> kScopes{"module", "folder", "project"};
  return text_error(model::unknown_variant_message(word, model::name_list(kScopes)));
}

Error rules_json_error_missing_field(std::string_view key) {
  return text_error(model::missing_field_message(key));
}

Error rules_json_error_duplicate_field(std::string_view key) {
  return text_error(model::duplicate_field_message(key));
}

std::string record_expectation(std::string_view name) {
  return fmt::format("struct {}", name);
}

std::string record_length_text(std::string_view name, std::size_t key_count) {
  return fmt::format("struct {} with {} element{}", name, key_count, key_count == 1 ? "" : "s");
}

}  // namespace aw::rules
