// The conformance request reader.
#include "report/read/conformance_request.h"

namespace aw::report {

// Parses a request using the fields `Request::describe` lists, and words the answer for text that
// fails.
Result<Request> report_read_conformance_request_from_str(std::string_view text) {
  return model::read_json_text<Request>(text);
}

std::string not_a_request_text(const Error& error) { return "not a request: " + error.message; }

}  // namespace aw::report
