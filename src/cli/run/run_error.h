// The error of the run pipeline that the cruise and the commands built on it share: it wraps the
// error of the stage that failed, keeps that stage's own text, and knows its exit code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/run_context.h"
#include "model/extract_error.h"

namespace aw::cli::run {

struct RunError {
  enum class Kind : std::uint8_t { kConfiguration, kExtraction, kEvaluation, kMessage, kPlugin };
  Kind kind = Kind::kMessage;
  std::string text;         // the wrapped error's own text, as the user sees it
  bool json_error = false;  // evaluation only: the annotated document did not convert
  // The warnings met before the error that may explain it, told before it.
  std::vector<std::string> warnings = {};

  // A configuration error (its whole sentence, such as "invalid configuration: ...").
  static RunError configuration(std::string text);
  // "invalid configuration: {message}".
  static RunError invalid_configuration(std::string_view message);
  static RunError extraction(const model::ExtractError& error);
  // A rule engine error, shown unchanged.
  static RunError rule(std::string text);
  // "the annotated graph is not a valid document: {}" around the JSON error's text.
  static RunError invalid_document(std::string_view json_error_text);
  static RunError message(std::string text);
  // A plugin error, shown unchanged.
  static RunError plugin(std::string text);
  // "plugin:{} returned exitCode {}, which is not a whole number of zero or more; ...".
  static RunError invalid_exit_code(std::string_view name, double exit_code);
};

// The error's text.
std::string display_run_error(const RunError& error);

// 3 for configuration, rule and plugin errors; 2 for the others.
std::uint8_t run_error_exit_code(const RunError& error);

// Empty standard output; standard error `prefix`, a "warning: {}\n" line for each of the
// error's warnings, then "archwarden cruise: {}\n".
CommandOutput run_error_output(std::string_view prefix, const RunError& error);

// A double as a plain decimal without exponent, with the fewest digits that read back the same
// value ("2.5", "-1", 1e21 as 22 digits), and "NaN", "inf" or "-inf".
std::string plain_decimal_text(double value);

// An aw::Error of a configuration step as a RunError (its message is the whole sentence).
RunError configuration_run_error(const Error& error);

}  // namespace aw::cli::run
