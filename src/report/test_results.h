// The test-result and SARIF outputs of a result tree: JUnit XML, Visual Studio TRX and SARIF
// 2.1.0. Each is a pure function of the tree and one setting; none fails.
#pragma once

#include <string>
#include <string_view>

#include "report/js_value.h"
#include "report/report_options.h"

namespace aw::report {

// One test suite with one test case per catalogue case; `timestamp` may be empty.
std::string render_junit_report(const JsonValue& tree, std::string_view timestamp);

// A TRX test run whose ids all derive from fixed texts: the same tree and timestamp give the
// same bytes.
std::string render_trx_report(const JsonValue& tree, std::string_view timestamp);
// A name-based UUID (version 5 layout) over the SHA-256 of the text, lower-case 8-4-4-4-12.
std::string trx_id_from_text(std::string_view text);

// One SARIF log with one run; `path_prefix` goes before every artifact path.
std::string render_sarif_report(const JsonValue& tree, std::string_view path_prefix);
// The same written to `put` as it is made, a window of text at a time.
void stream_sarif_report(const JsonValue& tree,
                         std::string_view path_prefix,
                         const ReportSink& put);
// Backslashes to "/", then every byte outside letters, digits and -._~!$&'()*+,;=@/ as %XX.
std::string escape_sarif_uri(std::string_view path);
// error -> error, warn -> warning, info -> note, anything else -> none.
std::string_view sarif_level(std::string_view severity);

}  // namespace aw::report
