// Run errors and their texts.
#include "cli/run/run_error.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace aw::cli::run {

// Turns the failure of a run stage into a RunError, and that into standard error text and an exit
// code. The factories fix the kind and json_error, and those two alone decide the code; the text
// is never read for it. None of them fills the warnings, so a caller that has some must add them
// before run_error_output.
RunError RunError::configuration(std::string text) {
  return RunError{Kind::kConfiguration, std::move(text), false};
}
RunError RunError::invalid_configuration(std::string_view message) {
  return configuration(fmt::format("invalid configuration: {}", message));
}
RunError RunError::extraction(const model::ExtractError& error) {
  return RunError{Kind::kExtraction, model::extract_error_text(error), false};
}
RunError RunError::rule(std::string text) {
  return RunError{Kind::kEvaluation, std::move(text), false};
}
RunError RunError::invalid_document(std::string_view json_error_text) {
  return RunError{Kind::kEvaluation,
                  fmt::format("the annotated graph is not a valid document: {}", json_error_text),
                  true};
}
RunError RunError::message(std::string text) {
  return RunError{Kind::kMessage, std::move(text), false};
}
RunError RunError::plugin(std::string text) {
  return RunError{Kind::kPlugin, std::move(text), false};
}
RunError RunError::invalid_exit_code(std::string_view name, double exit_code) {
  // Goes through plugin(), so the exit code is 3. The number is laid out without an exponent: 2.5
  // shows as 2.5, and NaN or an infinity shows by name.
  return plugin(fmt::format(
      "plugin:{} returned exitCode {}, which is not a whole number of zero or more; fix the "
      "plugin to return the count it gates on",
      name, plain_decimal_text(exit_code)));
}

std::string display_run_error(const RunError& error) {
  return error.text;
}

std::uint8_t run_error_exit_code(const RunError& error) {
  switch (error.kind) {
    case RunError::Kind::kConfiguration:
    case RunError::Kind::kPlugin:
      return 3;
    case RunError::Kind::kEvaluation:
      // The one kind with two codes: a document that did not convert gives 2, a rule error 3.
      return error.json_error ? 2 : 3;
    case RunError::Kind::kExtraction:
    case RunError::Kind::kMessage:
      return 2;
  }
  return 2;
}

CommandOutput run_error_output(std::string_view prefix, const RunError& error) {
  CommandOutput out;
  std::string err(prefix);
  for (const std::string& w : error.warnings) {
    err += fmt::format("warning: {}\n", w);
  }
  out.stderr_text = fmt::format("{}archwarden cruise: {}\n", err, display_run_error(error));
  out.exit_code = run_error_exit_code(error);
  return out;
}

std::string plain_decimal_text(double value) {
  // NaN and the infinities must leave here, since their text has no exponent for the steps below
  // to split at.
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "inf" : "-inf";
  }
  // The shortest digits that read back, then laid out without an exponent.
  char buf[64];
  // With no precision given, to_chars writes the shortest digits that read back, at most 17, so
  // the buffer is ample.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, end);
  bool negative = !sci.empty() && sci[0] == '-';
  if (negative) {
    sci.erase(0, 1);
  }
  std::size_t e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  int exponent = 0;
  const char* exponent_text = sci.data() + e + 1;
  if (*exponent_text == '+') {
    ++exponent_text;  // from_chars takes no plus sign
  }
  std::from_chars(exponent_text, sci.data() + sci.size(), exponent);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') {
      digits.push_back(c);
    }
  }
  // value = 0.digits * 10^(exponent + 1)
  int point = exponent + 1;
  std::string out;
  // For 0.05 the digits are 5 and point is -1, so one zero goes between "0." and the 5.
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // For 1e21 the digit 1 has point 22, so 21 zeros follow it.
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // For 2.5 the digits 25 are split at point 1.
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
          digits.substr(static_cast<std::size_t>(point));
  }
  // Negative zero keeps its sign, as "-0".
  if (out == "0" || (value == 0)) {
    return negative ? "-0" : "0";
  }
  return negative ? "-" + out : out;
}

RunError configuration_run_error(const Error& error) {
  return RunError::configuration(error.message);
}

}  // namespace aw::cli::run
