// The conformance bridge's request read from JSON text: the one `Request` record of the bridge
// (module, export, path, constructor arguments, calls), and the answer to a text that is not one.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "rules/bridge_request.h"

namespace aw::report {

using rules::Request;

// Reads one request; only blanks may follow it. Errors end " at line L column C".
Result<Request> report_read_conformance_request_from_str(std::string_view text);

// The bridge's answer to a text that is not a request: "not a request: {}" with the error shown
// with its position.
std::string not_a_request_text(const Error& error);

}  // namespace aw::report
