// The conformance bridge's request: the function to call (by module and export), its
// constructor arguments, the path to follow and the calls to make, read from JSON text.
//
//   request := {"module": text, "export": text, "constructorArgs"?: [text],
//               "path"?: null | [json], "calls"?: [[json]]}   (other keys skipped)
//            | [module, export, constructorArgs?, path?, calls?]
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/json_value.h"
#include "model/record.h"

namespace aw::report {

struct Request {
  std::string module;
  std::string export_;
  std::vector<std::string> constructor_args;
  std::optional<std::vector<model::JsonValue>> path;
  std::vector<std::vector<model::JsonValue>> calls;

  static constexpr std::string_view kName = "Request";
  static constexpr model::UnknownKeys kUnknownKeys = model::UnknownKeys::kSkip;
  template <class Self, class V>
  static void describe(Self& self, V& v) {
    v.field("module", self.module);
    v.field("export", self.export_);
    v.defaulted("constructorArgs", self.constructor_args);
    v.optional("path", self.path);
    v.defaulted("calls", self.calls);
  }
  friend bool operator==(const Request&, const Request&) = default;
};

// Reads one request; only blanks may follow it. Errors end " at line L column C".
Result<Request> report_read_conformance_request_from_str(std::string_view text);

// The bridge's answer to a text that is not a request: "not a request: {}" with the error shown
// with its position.
std::string not_a_request_text(const Error& error);

}  // namespace aw::report
