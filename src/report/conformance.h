// The reporters' side of the conformance requests of the hidden `validate` command: a request
// names a reference reporter module and one of its exports, gives the call arguments as JSON,
// and is answered with the result of this program's function that does the same job, as the
// compact JSON {"result": ...}. Pure: nothing outlives a request.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "report/js_value.h"
#include "rules/bridge_request.h"
#include "rules/conformance.h"

namespace aw::report {

using rules::ConformanceError;

// The answer text, or the bad-request (argument 0) or not-ported error.
std::variant<std::string, ConformanceError> answer_conformance_request(std::string_view text);

// The result of the function the request names, or not ported.
std::variant<JsonValue, ConformanceError> dispatch_reporter_conformance_call(
    const rules::Request& request);

// A copy of an object; an empty object for anything else or nothing.
JsonObject object_or_empty(const JsonValue* value);

// The words and the cache the two path-masking exports work on.
struct AnonymizerState {
  std::deque<std::string> word_list;
  std::map<std::string, std::string, std::less<>> cache;
};
AnonymizerState read_anonymizer_state(const JsonValue* word_list, const JsonValue* cache);
// {"value": result, "wordList": [words left], "cache": [[key, replacement], ...]}.
JsonValue anonymizer_answer(std::string_view result, const AnonymizerState& state);

}  // namespace aw::report
