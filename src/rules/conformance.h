// The conformance harness of the hidden `validate` command: one request names a reference
// function by module specifier, export and member, with its constructor and call arguments as
// JSON; the harness runs the engine operation that does the same job and answers with its result
// as JSON. Nothing outlives a request.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rules/bridge_request.h"
#include "rules/graph/view.h"

namespace aw::rules {

struct ConformanceError {
  // No row of the dispatch table names the request's function.
  struct NotPorted {
    std::string module;
    std::string export_name;
    std::vector<std::string> path;
  };
  // An argument (or the request text, as argument 0) that does not read.
  struct BadArgument {
    std::size_t argument = 0;
    std::string message;
  };
  std::variant<NotPorted, BadArgument> variant;
};

// "{module} {export}{.segment...}: not ported", or "argument {n}: {message}".
std::string display_conformance_error(const ConformanceError& error);

// An operation's result; nothing stands for JavaScript's undefined.
using ConformanceResult = std::variant<std::optional<JsonValue>, ConformanceError>;

// Runs one request: the response text ({"result": ...}, or {} for undefined), compact.
std::variant<std::string, ConformanceError> run_conformance_request(std::string_view text);

// Runs the function that the request names.
ConformanceResult dispatch_conformance_call(const Request& request);

// The first forbidden, else required, rule object whose "name" is the string name: a copy.
std::optional<JsonValue> findRuleByName(const JsonValue& rule_set, std::string_view name);

}  // namespace aw::rules
